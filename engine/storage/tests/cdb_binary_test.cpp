#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/tests/storage_env.h"

using storage_test::Bytes;

namespace {

Bytes SaveBytes(IGCDBNode* n) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  const uint32_t written = n->Save(s.Get());
  EXPECT_EQ(written, s->GetSize());
  EXPECT_EQ(s->GetPosition(), written);
  return storage_test::ReadAll(s.Get());
}

uint32_t LoadBytes(IGCDBNode* n, const Bytes& image) {
  auto s = storage_test::MemStreamOf(image);
  return n->Load(s.Get());
}

std::string DumpText(IGCDBNode* n, int level = 0) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  n->Dump(s.Get(), level);
  const Bytes b = storage_test::ReadAll(s.Get());
  return std::string(b.begin(), b.end());
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A tree with every kind of datum and a few levels.
ref_ptr<IGCDBNode> SampleTree() {
  ref_ptr<IGCDBNode> root = GLibNewCDBNode();
  root->GetLong("n")->SetValue(-7);
  root->GetString("s")->SetString("text \x82\xa0");
  root->GetString("empty");
  IGCDBDataLongArray* la = root->GetLongArray("sub/la");
  for (int i = 0; i < 5; ++i) la->SetValue(i * 1000 - 2, i);
  IGCDBDataStringArray* sa = root->GetStringArray("sub/deeper/sa");
  sa->SetString("x", 0);
  sa->SetString("yy", 2);
  const uint8_t bytes[] = {0, 1, 2, 0xFF};
  root->GetBinary("sub/bin")->SetData(bytes, 4);
  root->GetBinary("nobuf");
  for (int i = 0; i < 12; ++i) root->GetLong(("many/" + std::to_string(i)).c_str())->SetValue(i);
  return root;
}

TEST(CdbBinary, EmptyNodeImage) {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  Bytes expected = {'C', 'D', 'B', 'D'};
  Put32(expected, 1);
  Put32(expected, 25);
  Put32(expected, 0);
  for (uint32_t v : {0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}) Put32(expected, v);
  expected.push_back(0);
  EXPECT_EQ(SaveBytes(n.Get()), expected);
  EXPECT_EQ(expected.size(), 41u);
}

TEST(CdbBinary, OneLongImage) {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  n->GetLong("a")->SetValue(5);
  Bytes expected = {'C', 'D', 'B', 'D'};
  Put32(expected, 2);
  Put32(expected, 48 + 3);
  Put32(expected, 4);
  for (uint32_t v : {0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}) Put32(expected, v);
  for (uint32_t v : {1u, 0u, 0u, 1u, 0u, 4u}) Put32(expected, v);
  expected.insert(expected.end(), {0, 'a', 0, 5, 0, 0, 0});
  EXPECT_EQ(SaveBytes(n.Get()), expected);
}

TEST(CdbBinary, EntriesComeInPreOrderOfTheTreeOrder) {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  for (const char* c : {"0", "1", "2", "3", "4"}) n->AddChild(c);
  n->GetLong("3/v");
  n->GetLong("z");
  const Bytes image = SaveBytes(n.Get());
  // Names are laid out in entry order: root, its datum, then each child
  // subtree in the children's hash order.
  const size_t pool = 16 + 24 * 8;
  const std::string names(image.begin() + pool, image.begin() + pool + 15);
  EXPECT_EQ(names, std::string("\0z\0" "1\0" "3\0v\0" "0\0" "2\0" "4\0", 15));
  // The datum v (entry 4) names child 3 (entry 3) as its parent.
  EXPECT_EQ(image[16 + 24 * 4 + 8], 3);
}

TEST(CdbBinary, RoundTripIntoANodeWithAnotherName) {
  auto src = SampleTree();
  const Bytes image = SaveBytes(src.Get());
  ref_ptr<IGCDBNode> dst(new GLibCDBNode("other"));
  dst->GetLong("stale")->SetValue(1);  // replaced by the load
  EXPECT_EQ(LoadBytes(dst.Get(), image), image.size());
  EXPECT_STREQ(dst->GetName(), "other");
  EXPECT_EQ(dst->GetData("stale"), nullptr);
  EXPECT_EQ(dst->GetLong("n")->GetValue(), -7);
  EXPECT_STREQ(dst->GetString("s")->GetString(), "text \x82\xa0");
  EXPECT_EQ(dst->GetLongArray("sub/la")->GetValue(4), 3998);
  EXPECT_EQ(dst->GetStringArray("sub/deeper/sa")->GetCount(), 3);
  EXPECT_EQ(dst->GetBinary("sub/bin")->GetSize(), 4u);
  EXPECT_EQ(dst->GetBinary("nobuf")->GetSize(), 0u);
  // Same content gives the same dump, and the same image once the name matches.
  EXPECT_EQ(DumpText(dst.Get()), DumpText(src.Get()).replace(2, 0, "other"));
  ref_ptr<IGCDBNode> again = GLibNewCDBNode();
  EXPECT_EQ(LoadBytes(again.Get(), SaveBytes(dst.Get())), image.size() + 5);
  EXPECT_EQ(SaveBytes(again.Get()), image);

  ref_ptr<IGCDBNode> copy = GLibNewCDBNode();
  EXPECT_EQ(copy->CopyFrom(src.Get()), S_OK);
  EXPECT_EQ(SaveBytes(copy.Get()), image);
  EXPECT_EQ(copy->CopyFrom(nullptr), E_FAIL);
}

TEST(CdbBinary, CopiedTreeIsItsOwn) {
  auto src = SampleTree();
  const Bytes image = SaveBytes(src.Get());
  ref_ptr<IGCDBNode> copy = GLibCopyCDBTree(src.Get());
  ASSERT_TRUE(copy);
  // Same data, same children, same order: the same image.
  EXPECT_EQ(SaveBytes(copy.Get()), image);
  EXPECT_EQ(copy->GetNode("sub/deeper")->GetParent(), copy->GetNode("sub"));
  EXPECT_EQ(copy->GetNode("sub")->GetRoot(), copy.Get());

  // Every kind of datum changed in the copy leaves the source as it was, and
  // the other way round.
  copy->GetLong("n")->SetValue(1);
  copy->GetString("s")->SetString("other");
  copy->GetLongArray("sub/la")->SetValue(1, 4);
  copy->GetStringArray("sub/deeper/sa")->SetString("changed", 0);
  copy->GetBinary("sub/bin")->GetDataPointer()[0] = 0x55;
  copy->RemoveNode("many");
  EXPECT_EQ(SaveBytes(src.Get()), image);
  src->GetLong("sub/added")->SetValue(3);
  EXPECT_EQ(copy->GetData("sub/added"), nullptr);

  EXPECT_FALSE(GLibCopyCDBTree(nullptr));
}

// The sample tree after its tables grew and shrank: bucket counts past
// what the tables hold, so that its order is not a copy's.
ref_ptr<IGCDBNode> WornTree() {
  auto root = SampleTree();
  for (int i = 0; i < 40; ++i) {
    const std::string name = "gone" + std::to_string(i);
    root->CreateNode(("many/" + name).c_str());
    root->GetLong(("many/" + name).c_str());
    root->CreateNode(name.c_str());
  }
  for (int i = 0; i < 40; ++i) {
    const std::string name = "gone" + std::to_string(i);
    root->RemoveNode(("many/" + name).c_str());
    root->RemoveData(("many/" + name).c_str());
    root->RemoveNode(name.c_str());
  }
  root->CreateNode("x/y")->GetLong("v")->SetValue(5);
  return root;
}

// Keys added after the tree was copied (the order of what grows next).
void Grow(IGCDBNode* root) {
  for (int i = 0; i < 9; ++i) {
    const std::string name = "new" + std::to_string(i);
    root->CreateNode(name.c_str());
    root->GetLong(("many/" + name).c_str());
  }
}

TEST(CdbBinary, CopiesWithoutNodesAndInACopysOrder) {
  ASSERT_NE(SaveBytes(WornTree().Get()), SaveBytes(GLibCopyCDBTree(WornTree().Get()).Get()));

  // Leaving nodes out of a copy: the source as it would be with them removed.
  auto expected = WornTree();
  for (const char* path : {"sub/deeper", "x", "missing/path", "many/3"}) expected->RemoveNode(path);
  auto source = WornTree();
  ref_ptr<IGCDBNode> copy = GLibCopyCDBTreeWithout(source.Get(), {"sub/deeper", "x", "missing/path", "many/3"});
  EXPECT_EQ(SaveBytes(copy.Get()), SaveBytes(expected.Get()));
  Grow(copy.Get());
  Grow(expected.Get());
  EXPECT_EQ(SaveBytes(copy.Get()), SaveBytes(expected.Get()));
  EXPECT_EQ(SaveBytes(source.Get()), SaveBytes(WornTree().Get()));  // the source as it was
  EXPECT_EQ(copy->GetNode("sub")->GetRoot(), copy.Get());

  // A renewed tree is ordered as its copy, now and as it grows.
  auto renewed = WornTree();
  GLibRenewCDBOrder(renewed.Get());
  ref_ptr<IGCDBNode> plain = GLibCopyCDBTree(WornTree().Get());
  EXPECT_EQ(SaveBytes(renewed.Get()), SaveBytes(plain.Get()));
  Grow(renewed.Get());
  Grow(plain.Get());
  EXPECT_EQ(SaveBytes(renewed.Get()), SaveBytes(plain.Get()));
}

// A copy made over a spare tree: the same bytes as a fresh copy whatever the
// spare held (other types under the source's names, more or fewer keys, worn
// tables), and what someone else holds in the spare is left alone.
TEST(CdbBinary, CopiesOverASpareTreeAsAFreshOne) {
  const std::initializer_list<const char*> without = {"sub/deeper", "x", "many/3"};
  auto source = WornTree();
  const Bytes fresh = SaveBytes(GLibCopyCDBTreeWithout(source.Get(), without).Get());
  auto retyped = [] {
    ref_ptr<IGCDBNode> t = GLibNewCDBNode();
    t->GetString("n")->SetString("was a number");
    t->GetLong("s")->SetValue(3);
    t->GetLongArray("sub/bin")->SetValue(1, 4);
    t->GetLong("sub/la/inside")->SetValue(1);  // a node where the source has a datum
    t->CreateNode("nobuf");
    t->GetLong("extra/deep/v")->SetValue(9);
    return t;
  };
  for (const auto& make : std::vector<std::function<ref_ptr<IGCDBNode>()>>{
           [] { return GLibNewCDBNode(); }, [] { return WornTree(); }, [] { return SampleTree(); }, retyped}) {
    ref_ptr<IGCDBNode> spare = make();
    IGCDBNode* const spareTree = spare.Get();
    ref_ptr<IGCDBNode> copy = GLibCopyCDBTreeWithout(source.Get(), without, std::move(spare));
    EXPECT_EQ(copy.Get(), spareTree);
    EXPECT_EQ(SaveBytes(copy.Get()), fresh);
    ref_ptr<IGCDBNode> expected = GLibCopyCDBTreeWithout(source.Get(), without);
    Grow(copy.Get());
    Grow(expected.Get());
    EXPECT_EQ(SaveBytes(copy.Get()), SaveBytes(expected.Get()));
    EXPECT_EQ(copy->GetNode("sub")->GetRoot(), copy.Get());
  }
  EXPECT_EQ(SaveBytes(source.Get()), SaveBytes(WornTree().Get()));

  // A node and a datum held by a caller keep what they had, out of the copy.
  ref_ptr<IGCDBNode> spare = SampleTree();
  ref_ptr<IGCDBNode> sub(spare->GetNode("sub"));
  ref_ptr<IGCDBDataLong> n(spare->GetLong("n"));
  const Bytes subBefore = SaveBytes(sub.Get());
  n->SetValue(41);
  ref_ptr<IGCDBNode> copy = GLibCopyCDBTreeWithout(source.Get(), without, std::move(spare));
  EXPECT_EQ(SaveBytes(copy.Get()), fresh);
  EXPECT_EQ(sub->GetParent(), nullptr);
  EXPECT_EQ(SaveBytes(sub.Get()), subBefore);
  EXPECT_EQ(n->GetValue(), 41);
  EXPECT_NE(copy->GetLong("n"), n.Get());

  // A spare that another pointer shares is not touched.
  ref_ptr<IGCDBNode> shared = SampleTree();
  ref_ptr<IGCDBNode> other = shared;
  const Bytes sharedBefore = SaveBytes(shared.Get());
  EXPECT_EQ(SaveBytes(GLibCopyCDBTreeWithout(source.Get(), without, shared).Get()), fresh);
  EXPECT_EQ(SaveBytes(other.Get()), sharedBefore);
}

// Released nodes and data are kept for the thread's next trees: one made
// from them is the tree a thread without any makes, whatever they held.
// Taking a tree leaves the target as a copy would, whether the source gives
// up its nodes (a worn one too) or is copied because someone holds a part.
TEST(CdbBinary, TakesATreeAsACopyWouldLeaveIt) {
  struct Case {
    ref_ptr<IGCDBNode> (*make)();
    const char* held;  // a node or datum someone else holds, or null
  };
  for (const Case& c : {Case{SampleTree, nullptr}, Case{WornTree, nullptr}, Case{WornTree, "sub/deeper"},
                        Case{SampleTree, "sub/la"}}) {
    ref_ptr<IGCDBNode> expected = SampleTree();
    expected->GetNode("sub")->CopyFrom(c.make().Get());
    ref_ptr<IGCDBNode> target = SampleTree();
    ref_ptr<IGCDBNode> source = c.make();
    IUnknown* held = nullptr;
    if (c.held != nullptr) {
      held = source->GetNode(c.held) != nullptr ? static_cast<IUnknown*>(source->GetNode(c.held))
                                                : static_cast<IUnknown*>(source->GetData(c.held));
      held->AddRef();
    }
    const Bytes sourceBefore = SaveBytes(source.Get());
    ASSERT_EQ(GLibTakeCDBTree(target->GetNode("sub"), source.Get()), S_OK);
    EXPECT_EQ(SaveBytes(target.Get()), SaveBytes(expected.Get()));
    EXPECT_EQ(target->GetNode("sub/sub/deeper")->GetRoot(), target.Get());
    // What was held stays the source's, as it was.
    if (held != nullptr) {
      EXPECT_EQ(SaveBytes(source.Get()), sourceBefore);
    }
    Grow(target.Get());
    Grow(expected.Get());
    EXPECT_EQ(SaveBytes(target.Get()), SaveBytes(expected.Get()));
    if (held != nullptr) held->Release();
  }
}

TEST(CdbBinary, TreesMadeFromReleasedOnesAreFreshOnes) {
  auto build = [] {
    ref_ptr<IGCDBNode> root = GLibNewCDBNode();
    // Data read before they are written, of every type.
    root->GetLong("page/n");
    root->GetString("page/s");
    root->GetLongArray("page/la");
    root->GetStringArray("page/sa");
    root->GetBinary("page/bin");
    root->GetLongArray("pos")->SetValue(3, 1);
    root->GetString("text/text")->SetString("short");
    for (int i = 0; i < 6; ++i) root->GetLong(("few/" + std::to_string(i)).c_str())->SetValue(i);
    root->CreateNode("copy")->CopyFrom(SampleTree().Get());
    LoadBytes(root->CreateNode("loaded"), SaveBytes(SampleTree().Get()));
    ref_ptr<IGCDBNode> over = GLibCopyCDBTreeWithout(root.Get(), {"copy/sub"}, SampleTree());
    return std::make_pair(SaveBytes(root.Get()), SaveBytes(over.Get()));
  };
  // What the released objects held: long texts and arrays, large tables.
  auto wear = [] {
    for (int round = 0; round < 3; ++round) {
      ref_ptr<IGCDBNode> t = SampleTree();
      for (int i = 0; i < 40; ++i) {
        const std::string key = "page/" + std::to_string(i);
        t->GetString((key + "/s").c_str())->SetString(std::string(300 + i, 'x').c_str());
        t->GetLongArray((key + "/la").c_str())->SetValue(i, 99);
        t->GetStringArray((key + "/sa").c_str())->SetString("held", 70);
        t->GetLong((key + "/n").c_str())->SetValue(-i);
        t->GetBinary((key + "/bin").c_str())->SetData(key.data(), static_cast<uint32_t>(key.size()));
      }
      for (int i = 0; i < 30; ++i) t->GetLong(("few/" + std::to_string(i)).c_str())->SetValue(i);
    }
  };
  std::pair<Bytes, Bytes> fresh;
  std::thread([&] { fresh = build(); }).join();
  ASSERT_FALSE(fresh.first.empty());
  wear();
  EXPECT_EQ(build(), fresh);
  wear();
  EXPECT_EQ(build(), fresh);

  // A datum kept past its tree is caught as it would be had it been freed.
#if defined(__SANITIZE_ADDRESS__)
#define CDB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CDB_TEST_ASAN 1
#endif
#endif
#ifdef CDB_TEST_ASAN
  EXPECT_DEATH(
      {
        ref_ptr<IGCDBNode> t = GLibNewCDBNode();
        IGCDBDataLong* kept = t->GetLong("x");
        t.Reset();
        kept->SetValue(1);
      },
      "use-after-poison");
#endif
}

// Moving a child under another name: the tree a copy into the new name and
// the removal of the old one would leave, the moved tables ordered as a copy.
TEST(CdbBinary, MovesAChildAsACopyAndARemovalWould) {
  auto byCopy = [](IGCDBNode* parent, const char* from, const char* to) {
    parent->RemoveNode(to);
    IGCDBNode* made = parent->CreateNode(to);
    if (IGCDBNode* source = parent->GetNode(from)) made->CopyFrom(source);
    parent->RemoveNode(from);
  };
  for (const char* from : {"many", "x", "absent"}) {
    auto moved = WornTree();
    auto copied = WornTree();
    GLibMoveCDBChild(moved.Get(), from, "sub");
    byCopy(copied.Get(), from, "sub");
    EXPECT_EQ(SaveBytes(moved.Get()), SaveBytes(copied.Get())) << from;
    Grow(moved->GetNode("sub"));
    Grow(copied->GetNode("sub"));
    EXPECT_EQ(SaveBytes(moved.Get()), SaveBytes(copied.Get())) << from;
    EXPECT_EQ(moved->GetNode("sub")->GetParent(), moved.Get());
  }
  // A child someone holds is copied: theirs leaves the tree as it was.
  auto tree = WornTree();
  ref_ptr<IGCDBNode> held(tree->GetNode("many"));
  const Bytes before = SaveBytes(held.Get());
  auto copied = WornTree();
  GLibMoveCDBChild(tree.Get(), "many", "sub");
  byCopy(copied.Get(), "many", "sub");
  EXPECT_EQ(SaveBytes(tree.Get()), SaveBytes(copied.Get()));
  EXPECT_EQ(held->GetParent(), nullptr);
  EXPECT_EQ(SaveBytes(held.Get()), before);
}

// Copying within one tree, a node above the target or below it: as from a
// copy made first.
TEST(CdbBinary, CopiesWithinOneTree) {
  auto up = SampleTree();
  auto upExpected = SampleTree();
  ref_ptr<IGCDBNode> before = GLibCopyCDBTree(upExpected.Get());
  EXPECT_EQ(up->GetNode("sub/deeper")->CopyFrom(up.Get()), S_OK);
  EXPECT_EQ(upExpected->GetNode("sub/deeper")->CopyFrom(before.Get()), S_OK);
  EXPECT_EQ(SaveBytes(up.Get()), SaveBytes(upExpected.Get()));
  ASSERT_NE(up->GetNode("sub/deeper/sub/deeper"), nullptr);
  EXPECT_EQ(up->GetNode("sub/deeper/sub/deeper")->GetParent(), up->GetNode("sub/deeper/sub"));

  auto down = SampleTree();
  IGCDBNode* sub = down->GetNode("sub");
  sub->AddRef();  // held, as a caller's pointer may be: detached by the copy
  EXPECT_EQ(down->CopyFrom(sub), S_OK);
  EXPECT_EQ(sub->GetParent(), nullptr);
  sub->Release();
  auto downExpected = GLibCopyCDBTree(SampleTree()->GetNode("sub"));
  EXPECT_EQ(SaveBytes(down.Get()), SaveBytes(downExpected.Get()));
  EXPECT_EQ(down->GetNode("deeper")->GetRoot(), down.Get());

  auto self = SampleTree();
  EXPECT_EQ(self->CopyFrom(self.Get()), S_OK);
  EXPECT_EQ(SaveBytes(self.Get()), SaveBytes(GLibCopyCDBTree(SampleTree().Get()).Get()));
}

TEST(CdbBinary, BufferOperations) {
  auto src = SampleTree();
  IGBuffer* buf = nullptr;
  const uint32_t n = src->SaveToBuffer(&buf);
  ASSERT_NE(buf, nullptr);
  ref_ptr<IGBuffer> held(buf);
  buf->Release();
  EXPECT_EQ(buf->GetSize(), n);
  ref_ptr<IGCDBNode> dst = GLibNewCDBNode();
  EXPECT_EQ(dst->LoadFromBuffer(buf), n);
  EXPECT_EQ(dst->GetLong("many/11")->GetValue(), 11);
}

TEST(CdbBinary, EmptyNamedChildLoadsIntoItsParent) {
  ref_ptr<IGCDBNode> src = GLibNewCDBNode();
  src->CreateNode("p");
  static_cast<GLibCDBNode*>(src->GetNode("p"))->AddChild("")->GetLong("v")->SetValue(4);
  ref_ptr<IGCDBNode> dst = GLibNewCDBNode();
  ASSERT_GT(LoadBytes(dst.Get(), SaveBytes(src.Get())), 0u);
  EXPECT_EQ(dst->GetLong("p/v")->GetValue(), 4);
}

TEST(CdbBinary, DumpListing) {
  ref_ptr<IGCDBNode> root = GLibNewCDBNode();
  root->GetLong("b")->SetValue(-3);
  root->GetLong("a")->SetValue(7);
  IGCDBDataLongArray* v = root->GetLongArray("c/v");
  for (int i = 0; i < 3; ++i) v->SetValue(i + 1, i);
  EXPECT_EQ(DumpText(root.Get()),
            "+/\n"
            "      - a=7\n"
            "      - b=-3\n"
            "      +/c\n"
            "            - v=1,2,3\n");

  ref_ptr<IGCDBNode> other = GLibNewCDBNode();
  const uint8_t bytes[] = {0xAB, 0x01};
  other->GetBinary("bin")->SetData(bytes, 2);
  other->GetBinary("none");
  other->GetString("s")->SetString("q");
  IGCDBDataStringArray* sa = other->GetStringArray("sa");
  sa->SetString("x", 0);
  sa->SetString("", 1);
  EXPECT_EQ(DumpText(other.Get(), 2),
            "      +/\n"
            "            - bin=ab 01 \n"
            "            - none=\n"
            "            - s=\"q\"\n"
            "            - sa=\"x\",\"\"\n");
}

// Images that Save never writes: each must fail and leave the node empty.
TEST(CdbBinary, BadImagesFailAndEmptyTheNode) {
  const Bytes good = SaveBytes(SampleTree().Get());
  auto patch32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  const size_t entry1 = 16 + 24;  // the second entry (a datum of the root)
  struct Case {
    const char* what;
    Bytes image;
  };
  const Case cases[] = {
      {"empty", {}},
      {"short header", Bytes(good.begin(), good.begin() + 15)},
      {"magic", patch32(0, 0x44424343)},
      {"truncated table", Bytes(good.begin(), good.begin() + 60)},
      {"image cut short", Bytes(good.begin(), good.end() - 1)},
      {"count beyond table", patch32(4, 0x10000000)},
      {"huge table size", patch32(8, 0xFFFFFFF0)},
      {"huge data size", patch32(12, 0x7FFFFFFF)},
      {"name offset", patch32(entry1 + 0, 0x00FFFFFF)},
      {"parent out of range", patch32(entry1 + 8, 5000)},
      {"parent is a datum", patch32(entry1 + 8, 1)},
      {"unknown type", patch32(entry1 + 12, 7)},
      {"data offset", patch32(entry1 + 16, 0xFFFFFFF0)},
      {"data size", patch32(entry1 + 20, 3)},
  };
  for (const Case& c : cases) {
    ref_ptr<IGCDBNode> n = GLibNewCDBNode();
    n->GetLong("old")->SetValue(1);
    n->CreateNode("oldnode");
    EXPECT_EQ(LoadBytes(n.Get(), c.image), 0u) << c.what;
    EXPECT_EQ(n->GetData("old"), nullptr) << c.what;
    EXPECT_EQ(n->GetNode("oldnode"), nullptr) << c.what;
  }
}

TEST(CdbBinary, ParentCyclesAndDeepChainsAreRefused) {
  // Two node entries naming each other as parent.
  Bytes img = {'C', 'D', 'B', 'D'};
  Put32(img, 3);
  Put32(img, 72 + 4);
  Put32(img, 0);
  for (uint32_t v : {0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}) Put32(img, v);
  for (uint32_t v : {1u, 0u, 2u, 0xFFFFFFFFu, 0u, 0u}) Put32(img, v);
  for (uint32_t v : {1u, 0u, 1u, 0xFFFFFFFFu, 0u, 0u}) Put32(img, v);
  img.insert(img.end(), {0, 'x', 0, 0});
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  EXPECT_EQ(LoadBytes(n.Get(), img), 0u);

  // One name that walks thousands of levels down.
  ref_ptr<IGCDBNode> deep = GLibNewCDBNode();
  std::string path;
  for (int i = 0; i < 3000; ++i) path += "d/";
  deep->GetLong((path + "v").c_str());
  const Bytes image = SaveBytes(deep.Get());
  ref_ptr<IGCDBNode> m = GLibNewCDBNode();
  EXPECT_EQ(LoadBytes(m.Get(), image), 0u);
  std::string flat = path;
  flat.pop_back();
  Bytes one = {'C', 'D', 'B', 'D'};
  Put32(one, 2);
  Put32(one, 48 + 1 + static_cast<uint32_t>(flat.size()) + 1);
  Put32(one, 0);
  for (uint32_t v : {0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}) Put32(one, v);
  for (uint32_t v : {1u, 0u, 0u, 0xFFFFFFFFu, 0u, 0u}) Put32(one, v);
  one.push_back(0);
  one.insert(one.end(), flat.begin(), flat.end());
  one.push_back(0);
  EXPECT_EQ(LoadBytes(m.Get(), one), 0u);
}

TEST(CdbBinary, StringsAreCutAtAZeroByte) {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  n->GetString("s")->SetString("abcd");
  Bytes image = SaveBytes(n.Get());
  image[image.size() - 2] = 0;  // "ab\0d"
  ref_ptr<IGCDBNode> m = GLibNewCDBNode();
  ASSERT_EQ(LoadBytes(m.Get(), image), image.size());
  EXPECT_STREQ(m->GetString("s")->GetString(), "ab");
}

}  // namespace
