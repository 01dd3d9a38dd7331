#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/tests/storage_env.h"

namespace {

ref_ptr<IGCDBNode> NewTree() {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  EXPECT_TRUE(n.IsValid());
  return n;
}

std::vector<std::string> ChildNames(IGCDBNode* n) {
  std::vector<std::string> names;
  GLibCDBIter* it = n->BeginChild();
  while (IGCDBNode* c = n->NextChild(it)) names.push_back(c->GetName());
  EXPECT_EQ(n->EndChild(it), S_OK);
  return names;
}

std::vector<std::string> DataNames(IGCDBNode* n) {
  std::vector<std::string> names;
  GLibCDBIter* it = n->BeginData();
  while (IGCDBData* d = n->NextData(it)) names.push_back(d->GetName());
  n->EndData(it);
  return names;
}

uint32_t Hash(const std::string& s) { return GLibCDBKeyHash(s.data(), s.size()); }

TEST(CdbKeys, HashAndOrderValues) {
  EXPECT_EQ(Hash(""), 0x4DBA7A9u);
  EXPECT_EQ(Hash("a") - Hash("0"), 49u);
  EXPECT_EQ(GLibCDBOrderValue(Hash("0")), 660490853);
  EXPECT_EQ(GLibCDBOrderValue(Hash("1")), 660474046);
  EXPECT_EQ(GLibCDBOrderValue(Hash("2")), 660457239);
  EXPECT_EQ(GLibCDBOrderValue(Hash("a")), 659129486);
  // Bytes count as signed: a high byte lowers the hash.
  EXPECT_EQ(Hash("\x95"), 0x4DBA7A9u * 97u + static_cast<uint32_t>(-107) - 32u);

  // Bucket masks: 2^k - 1 covering B - 1, folded back below B.
  EXPECT_EQ(GLibCDBBucket(7, 1), 0u);
  EXPECT_EQ(GLibCDBBucket(7, 2), 1u);
  EXPECT_EQ(GLibCDBBucket(6, 3), 2u);
  EXPECT_EQ(GLibCDBBucket(7, 3), 1u);  // 3 & 3 = 3 >= 3 -> 3 - 2
  EXPECT_EQ(GLibCDBBucket(13, 5), 1u);  // 13 & 7 = 5 >= 5 -> 5 - 4
}

TEST(CdbNode, ChildrenIterateInHashOrder) {
  auto root = NewTree();
  for (const char* n : {"2", "0", "3", "1"}) ASSERT_NE(root->AddChild(n), nullptr);
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<std::string>{"0", "1", "2", "3"}));
  auto* node = static_cast<GLibCDBNode*>(root.Get());
  EXPECT_EQ(node->ChildBuckets(), 1u);
  root->AddChild("4");
  EXPECT_EQ(node->ChildBuckets(), 2u);
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<std::string>{"1", "3", "0", "2", "4"}));

  // Within one bucket: a before ab, B before a. Data follow the same rule.
  auto t = NewTree();
  for (const char* n : {"ab", "a", "B"}) t->GetLong(n);
  EXPECT_EQ(DataNames(t.Get()), (std::vector<std::string>{"B", "a", "ab"}));

  // Removing keys never lowers the bucket count.
  for (const char* n : {"0", "1", "2", "3"}) root->RemoveChild(n);
  EXPECT_EQ(node->ChildBuckets(), 2u);
  EXPECT_EQ(ChildNames(root.Get()), (std::vector<std::string>{"4"}));
}

// A table past a few dozen keys is indexed: every key stays found through
// additions and removals in any order, and the order stays the hash order.
TEST(CdbNode, LargeTablesFindEveryKeyThroughRemovals) {
  auto root = NewTree();
  std::vector<std::string> present;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "k" + std::to_string(i * 7919 % 1000);
    ASSERT_NE(root->AddChild(name.c_str()), nullptr);
    root->GetLong(name.c_str())->SetValue(i);
    present.push_back(name);
  }
  // Every third key goes, from the end first and then from the front.
  std::vector<std::string> removed;
  for (size_t i = present.size(); i-- > 0;) {
    if (i % 3 == 0) removed.push_back(present[i]);
  }
  for (size_t i = 0; i < removed.size(); ++i) {
    const std::string& name = removed[i % 2 == 0 ? i / 2 : removed.size() - 1 - i / 2];
    EXPECT_EQ(root->RemoveChild(name.c_str()), S_OK);
    EXPECT_EQ(root->RemoveData(name.c_str()), S_OK);
  }
  for (size_t i = 0; i < present.size(); ++i) {
    const bool kept = i % 3 != 0;
    EXPECT_EQ(root->GetChild(present[i].c_str()) != nullptr, kept) << present[i];
    IGCDBDataLong* d = GLibFindCDBLong(root.Get(), present[i].c_str());
    EXPECT_EQ(d != nullptr, kept) << present[i];
    if (d != nullptr) {
      EXPECT_EQ(d->GetValue(), static_cast<int32_t>(i));
    }
  }
  const std::vector<std::string> names = ChildNames(root.Get());
  EXPECT_EQ(names.size(), 400u);
  auto* node = static_cast<GLibCDBNode*>(root.Get());
  EXPECT_EQ(node->ChildBuckets(), 150u);  // grown by the 600 and kept
  for (size_t i = 1; i < names.size(); ++i) {
    const uint32_t a = GLibCDBBucket(GLibCDBOrderValue(Hash(names[i - 1])), 150);
    const uint32_t b = GLibCDBBucket(GLibCDBOrderValue(Hash(names[i])), 150);
    EXPECT_TRUE(a < b || (a == b && names[i - 1] < names[i])) << names[i - 1] << " " << names[i];
  }
  // Removed keys can come back.
  EXPECT_NE(root->AddChild(removed.front().c_str()), nullptr);
  EXPECT_EQ(ChildNames(root.Get()).size(), 401u);

  // Down to a few keys and up again: each added key is found, once.
  for (const std::string& name : ChildNames(root.Get())) root->RemoveChild(name.c_str());
  for (int i = 0; i < 3; ++i) {
    const std::string name = "again" + std::to_string(i);
    ASSERT_NE(root->AddChild(name.c_str()), nullptr);
    EXPECT_NE(root->GetChild(name.c_str()), nullptr);
    EXPECT_EQ(root->AddChild(name.c_str()), nullptr);
    EXPECT_EQ(root->RemoveChild(name.c_str()), S_OK);
    EXPECT_EQ(root->GetChild(name.c_str()), nullptr);
  }
}

TEST(CdbNode, PathWalking) {
  auto root = NewTree();
  IGCDBNode* b = root->CreateNode("a/b");
  ASSERT_NE(b, nullptr);
  IGCDBNode* a = root->GetNode("a");
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_STREQ(b->GetName(), "b");
  EXPECT_EQ(root->GetNode("a\\b"), b);
  EXPECT_EQ(root->GetNode("a/b/"), b);
  EXPECT_EQ(a->GetNode(""), a);
  EXPECT_EQ(b->GetNode("/"), root.Get());
  EXPECT_EQ(b->GetRoot(), root.Get());
  EXPECT_EQ(b->GetNode("/a"), a);
  EXPECT_EQ(root->GetNode("a/c"), nullptr);  // GetNode creates nothing
  EXPECT_EQ(root->GetNode("a/c"), nullptr);

  // a//b: the empty component goes back to the root, so this is b of the root.
  IGCDBNode* rootB = root->CreateNode("b");
  EXPECT_EQ(root->GetNode("a//b"), rootB);

  // A trail byte 0x5C is part of the name, not a separator.
  const char sjis[] = "\x95\x5C";
  IGCDBNode* k = root->CreateNode((std::string("x/") + sjis + "/y").c_str());
  ASSERT_NE(k, nullptr);
  IGCDBNode* mid = root->GetNode((std::string("x/") + sjis).c_str());
  ASSERT_NE(mid, nullptr);
  EXPECT_STREQ(mid->GetName(), sjis);
  EXPECT_EQ(k->GetParent(), mid);
  EXPECT_NE(root->GetChild("x")->GetChild(sjis), nullptr);

  // A path that ends in a lone lead byte leads nowhere.
  EXPECT_EQ(root->CreateNode("x/\x95"), nullptr);
  EXPECT_EQ(root->GetData("x/\x95"), nullptr);
  // The typed accessors still hand out a datum for it (callers write to what
  // they get), one that belongs to no tree.
  IGCDBDataString* loose = root->GetString("x/\x95");
  ASSERT_NE(loose, nullptr);
  loose->SetString("gone");
  ASSERT_NE(root->GetLong("\x95"), nullptr);
  EXPECT_EQ(root->GetData("x/\x95"), nullptr);
  EXPECT_EQ(root->GetData("\x95"), nullptr);
}

TEST(CdbNode, TypedAccessorsReplaceOtherTypes) {
  auto root = NewTree();
  IGCDBDataLong* v = root->GetLong("x/y/v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetValue(), 0);
  EXPECT_STREQ(v->GetName(), "v");
  ASSERT_NE(root->GetNode("x/y"), nullptr);
  v->SetValue(-5);
  EXPECT_EQ(root->GetLong("x/y/v"), v);  // same type: the same datum
  EXPECT_EQ(root->GetNode("x")->GetLong("y/v")->GetValue(), -5);

  IGCDBDataString* s = root->GetString("x/y/v");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->GetString(), "");
  EXPECT_EQ(root->GetData("x/y/v"), static_cast<IGCDBData*>(s));
  EXPECT_EQ(root->GetData("x/y/v")->GetType(), static_cast<uint32_t>(GLIB_CDB_STRING));
  EXPECT_EQ(DataNames(root->GetNode("x/y")), (std::vector<std::string>{"v"}));

  // "/c" names c of the root; "c" names c of this node.
  IGCDBNode* y = root->GetNode("x/y");
  y->GetLong("/c")->SetValue(3);
  EXPECT_EQ(root->GetLong("c")->GetValue(), 3);
  EXPECT_EQ(y->GetData("c"), nullptr);

  EXPECT_EQ(GLibFindCDBLong(root.Get(), "x/y/v"), nullptr);  // a string now
  EXPECT_EQ(GLibFindCDBLong(root.Get(), "c"), root->GetData("c"));
  EXPECT_EQ(GLibFindCDBLong(root.Get(), "nothing"), nullptr);

  EXPECT_EQ(root->RemoveData("x/y/v"), S_OK);
  EXPECT_EQ(root->GetData("x/y/v"), nullptr);
  EXPECT_EQ(root->RemoveData("nothing/here"), S_OK);
}

TEST(CdbNode, ArraysGrowOnAccess) {
  auto root = NewTree();
  IGCDBDataLongArray* a = root->GetLongArray("a");
  EXPECT_EQ(a->GetCount(), 0);
  EXPECT_EQ(a->GetValue(5), 0);
  EXPECT_EQ(a->GetCount(), 6);
  a->SetValue(9, 7);
  EXPECT_EQ(a->GetCount(), 8);
  EXPECT_EQ(a->GetValue(7), 9);
  EXPECT_EQ(a->GetValue(-1), 0);  // a negative index touches nothing
  EXPECT_EQ(a->GetCount(), 8);

  IGCDBDataStringArray* s = root->GetStringArray("s");
  s->SetString("two", 2);
  EXPECT_EQ(s->GetCount(), 3);
  EXPECT_STREQ(s->GetString(0), "");
  EXPECT_STREQ(s->GetString(2), "two");
  std::string copied = "temp";
  s->SetString(copied.c_str(), 0);
  copied = "changed";
  EXPECT_STREQ(s->GetString(0), "temp");
}

TEST(CdbNode, BinaryDatum) {
  auto root = NewTree();
  IGCDBDataBinary* b = root->GetBinary("bin");
  IGBuffer* out = reinterpret_cast<IGBuffer*>(1);
  EXPECT_EQ(b->GetBuffer(&out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 1;
  EXPECT_EQ(b->GetData(&data, &size), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(b->GetSize(), 0u);

  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(b->SetData(bytes, 3), S_OK);
  EXPECT_EQ(b->GetSize(), 3u);
  EXPECT_EQ(b->GetDataPointer()[2], 3);
  ASSERT_EQ(b->GetBuffer(&out), S_OK);
  ref_ptr<IGBuffer> held(out);
  out->Release();  // the holder keeps its own reference

  // SetBuffer shares the caller's buffer.
  ref_ptr<IGBuffer> mine(new GLibBuffer());
  mine->Alloc(2);
  b->SetBuffer(mine.Get());
  EXPECT_EQ(b->GetDataPointer(), mine->GetData());
  b->SetBuffer(nullptr);
  EXPECT_EQ(b->GetSize(), 0u);
}

TEST(CdbNode, ChildrenAddRemoveAndNames) {
  auto root = NewTree();
  IGCDBNode* c = root->AddChild("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(root->AddChild("c"), nullptr);  // present: the old child stays
  EXPECT_EQ(root->GetChild("c"), c);

  EXPECT_EQ(root->RemoveNode("missing/path"), E_FAIL);
  root->CreateNode("c/d/e");
  EXPECT_EQ(root->RemoveNode("c/d"), S_OK);
  EXPECT_EQ(root->GetNode("c/d"), nullptr);
  EXPECT_NE(root->GetNode("c"), nullptr);
  EXPECT_EQ(root->RemoveNode(""), S_OK);
  EXPECT_EQ(root->RemoveNode("/"), S_OK);  // ends at the root: nothing removed
  EXPECT_EQ(root->GetNode("c"), c);

  // A removed child that someone still holds lives on, detached.
  c->AddRef();
  root->RemoveChild("c");
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_EQ(root->GetChild("c"), nullptr);
  c->Release();

  // A datum's name is a key: separators outside a double-byte character are refused.
  IGCDBDataLong* v = root->GetLong("v");
  EXPECT_EQ(v->SetName("w/x"), E_FAIL);
  EXPECT_STREQ(v->GetName(), "v");
  EXPECT_EQ(v->SetName("\x95\x5C"), S_OK);
  EXPECT_EQ(root->AddChild("a/b"), nullptr);
  EXPECT_EQ(root->GetChild("a\\b"), nullptr);
}

TEST(CdbNode, DestroyingAParentDetachesHeldChildren) {
  IGCDBNode* kept = nullptr;
  {
    auto root = NewTree();
    kept = root->CreateNode("k");
    kept->AddRef();
  }
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(kept->GetRoot(), kept);
  kept->Release();
}

}  // namespace
