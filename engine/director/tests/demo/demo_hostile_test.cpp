// The demo's own data pushed to the extremes: every rectangle of a standing
// picture out of range, and every number of the story's effect columns at
// the 32-bit bounds. Files are refused with their line, nothing larger than
// the picture policy is allocated, effects play to their end, and no
// sanitizer speaks.
#include <atomic>
#include <cctype>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>

#include "engine/core/glib_helpers.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_stx_sprite.h"
#include "engine/director/tests/demo/demo_stage.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "engine/surface/glib_picture_limits.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "platform/message_box.h"
#include "tools/demo_data/generator.h"

#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_ALLOCATION_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_ALLOCATION_HOOK 1
#endif
#endif

#ifdef PETALLAMP_ALLOCATION_HOOK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

using namespace director_test;
using namespace demo_stage;

namespace {

// The largest single allocation since the last reset (0 without the
// sanitizer's allocator to watch).
std::atomic<size_t> g_largest{0};

#ifdef PETALLAMP_ALLOCATION_HOOK
void NoteAllocation(const volatile void*, size_t size) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
#endif

bool WatchAllocations() {
#ifdef PETALLAMP_ALLOCATION_HOOK
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, nullptr) != 0;
  return installed;
#else
  return false;
#endif
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The members of an archive held in memory.
std::map<std::string, Bytes> Members(const Bytes& archive) {
  std::map<std::string, Bytes> out;
  ref_ptr<IGArchive> reader(new GLibArchive2());
  ref_ptr<GLibMemStream> in(new GLibMemStream());
  in->Write(archive.data(), static_cast<uint32_t>(archive.size()));
  in->Seek(0);
  ref_ptr<IGCDBNode> index;
  if (FAILED(reader->Open(in.Get())) || FAILED(reader->GetIndex(index.PutRef())) || !index) return out;
  GLibCDBIter* it = index->BeginData();
  while (IGCDBData* d = index->NextData(it)) {
    ref_ptr<IGStream> member;
    // The index keeps names in capitals.
    std::string name = d->GetName();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (SUCCEEDED(reader->OpenFile(d->GetName(), member.PutRef())) && member) out[name] = ReadAllOf(member.Get());
  }
  index->EndData(it);
  return out;
}

Bytes ArchiveOf(const std::map<std::string, Bytes>& members) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<IGArchive> writer(new GLibArchive2());
  writer->BeginCreate(out.Get());
  for (const auto& [name, bytes] : members) {
    writer->AddFileFromMemory(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  writer->EndCreate();
  return ReadAllOf(out.Get());
}

ref_ptr<IGCDBNode> TreeOf(const Bytes& bytes) {
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  ref_ptr<GLibMemStream> in(new GLibMemStream());
  in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  in->Seek(0);
  tree->Load(in.Get());
  return tree;
}

Bytes BytesOf(IGCDBNode* tree) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  tree->Save(out.Get());
  return ReadAllOf(out.Get());
}

// The paths of every "rect" of the tree, the "%%set" one included.
std::vector<std::string> RectPaths(IGCDBNode* tree) {
  std::vector<std::string> paths = {"StxInfo/rect", "LayerInfo/%%set/0/rect"};
  IGCDBNode* layers = tree->GetNode("LayerInfo");
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = layers->NextChild(it)) {
    if (std::string(layer->GetName()) != "%%set") paths.push_back(std::string("LayerInfo/") + layer->GetName() + "/0/rect");
  }
  layers->EndChild(it);
  return paths;
}

// The director over memory files and a fake player's tables.
class DemoStxTest : public DirectorTest {};

TEST_F(DemoStxTest, StandingPictureWithARectangleOutOfRangeIsRefusedWithItsLine) {
  const Bytes stx = ReadFile(std::filesystem::path(PETALLAMP_DEMO_DATA_DIR) / "loose/pic/st/st_ena.stx");
  ASSERT_FALSE(stx.empty());
  const std::map<std::string, Bytes> members = Members(stx);
  ASSERT_TRUE(members.count("info"));
  const ref_ptr<IGCDBNode> info = TreeOf(members.at("info"));
  const std::vector<std::string> paths = RectPaths(info.Get());
  ASSERT_GE(paths.size(), 9u);  // the character, "%%set", two bodies and five faces
  SetStr(player->table.Get(), "stand/ena/stx", "st/st_ena.stx");
  BeginDirector();

  // The file as it is shows her.
  Files()["pic/st/st_ena.stx"] = stx;
  ref_ptr<GLibStxSprite> sprite;
  ASSERT_EQ(director->CreateStandSprite(sprite, "ena", "a", 1, false, 0), S_OK);
  ASSERT_TRUE(sprite);
  int32_t w = 0, h = 0;
  sprite->GetSize(&w, &h);
  EXPECT_EQ(w, 800);

  const bool watching = WatchAllocations();
  const int32_t values[] = {INT32_MIN, INT32_MAX, 1000000};
  for (const std::string& path : paths) {
    for (int32_t k = 0; k < 4; ++k) {
      for (int32_t v : values) {
        ref_ptr<IGCDBNode> bad = GLibNewCDBNode();
        bad->CopyFrom(info.Get());
        IGCDBDataLongArray* rect = bad->GetLongArray(path.c_str());
        for (int32_t i = 0; i < 4; ++i) rect->SetValue(rect->GetValue(i), i);
        rect->SetValue(v, k);
        std::map<std::string, Bytes> edited = members;
        edited["info"] = BytesOf(bad.Get());
        Files()["pic/st/st_ena.stx"] = ArchiveOf(edited);
        platform::ClearHeadlessMessageBoxes();
        const uint64_t reports = GLibGetBadDataReports().count;
        g_largest = 0;
        EXPECT_EQ(director->CreateStandSprite(sprite, "ena", "a", 1, false, 0), E_FAIL) << path << "[" << k << "] " << v;
        EXPECT_FALSE(sprite) << path;
        const auto boxes = platform::HeadlessMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << path << "[" << k << "] " << v;
        EXPECT_EQ(boxes[0].text, "STX\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
                                 "(pic/st/st_ena.stx)");
        EXPECT_EQ(GLibGetBadDataReports().count, reports + 1) << path;
        EXPECT_NE(std::string(GLibGetBadDataReports().last).find("out of range"), std::string::npos);
        if (watching) {
          EXPECT_LE(g_largest.load(), GLibGetPictureLimits().maxPixelBytes) << path;
        }
      }
    }
  }
}

// Limits of the picture policy for the time of a test.
class ScopedPictureLimits {
 public:
  explicit ScopedPictureLimits(const GLibPictureLimits& limits) : m_saved(GLibGetPictureLimits()) {
    GLibSetPictureLimits(limits);
  }
  ~ScopedPictureLimits() { GLibSetPictureLimits(m_saved); }
  ScopedPictureLimits(const ScopedPictureLimits&) = delete;
  ScopedPictureLimits& operator=(const ScopedPictureLimits&) = delete;

 private:
  GLibPictureLimits m_saved;
};

// Every layer one picture as large as the whole budget (which is small
// here): the page's set-up, read ahead of it, refuses her pose at its
// first face layer with the pose's line, once, and decodes none of it;
// nothing near the layers' sum is ever held.
TEST_F(DemoStxTest, APoseOfHugeLayersIsRefusedAheadOfItsPageWithinTheBudget) {
  constexpr uint64_t kBudget = uint64_t(16) << 20;
  const ScopedPictureLimits limits(GLibPictureLimits{2048, kBudget});
  const Bytes stx = ReadFile(std::filesystem::path(PETALLAMP_DEMO_DATA_DIR) / "loose/pic/st/st_ena.stx");
  ASSERT_FALSE(stx.empty());
  std::string error;
  Files()["pic/st/st_ena.stx"] = demo_data::HugeLayerStx(stx, 2048, 2048, &error);
  ASSERT_FALSE(Files()["pic/st/st_ena.stx"].empty()) << error;
  IGCDBNode* table = player->table.Get();
  SetStr(table, "stand/ena/stx", "st/st_ena.stx");
  SetLong(table, "stand/ena/face_map/a/1", 1);
  BeginDirector();
  IGCDBNode* page = player->NextPage();
  SetStr(page, "plane/stand/0/name", "ena");
  SetStr(page, "plane/stand/0/cloth", "a");
  SetLong(page, "plane/stand/0/face", 1);

  const uint64_t lines = GLibGetBadDataReports().count;
  GLibTakePixelBytesInUsePeak();
  const size_t before = GLibPixelBytesInUse();
  director->PlayPage();
  const size_t peak = GLibTakePixelBytesInUsePeak();
  EXPECT_EQ(GLibGetBadDataReports().count, lines + 1);
  EXPECT_NE(std::string(GLibGetBadDataReports().last)
                .find("face layer of 2048 x 2048 takes the pose past the picture budget"),
            std::string::npos)
      << GLibGetBadDataReports().last;
  // Four layers of 16 MiB were read ahead before; the stage's own surfaces
  // (the frozen scene and the fade's) are a few screens.
  EXPECT_LE(peak - std::min(peak, before), kBudget);
}

// The tags of the story's effect columns, in order.
std::vector<std::string> DemoEffectTags() {
  const Bytes story = ReadFile(std::filesystem::path(PETALLAMP_DEMO_DATA_DIR) / "loose/scenario/t01.csv");
  ref_ptr<GLibCsvRead> table(new GLibCsvRead());
  ref_ptr<GLibMemStream> in(new GLibMemStream());
  in->Write(story.data(), static_cast<uint32_t>(story.size()));
  in->Seek(0);
  std::vector<std::string> tags;
  if (!table->Load(in.Get())) return tags;
  int32_t column = -1;
  for (int32_t c = 0; c < table->GetColumnCount(0); ++c) {
    if (std::string(table->GetString(c, 0)) == "%effect%") column = c;
  }
  const std::regex tag("<[^>]*>");
  for (int32_t r = 1; column >= 0 && r < table->GetRowCount(); ++r) {
    const std::string cell = table->GetString(column, r);
    for (std::sregex_iterator it(cell.begin(), cell.end(), tag), end; it != end; ++it) tags.push_back(it->str());
  }
  return tags;
}

// The tag with every number in it (attribute values, the numbers of a
// fade's "param" and of lists) set to v.
std::string AtExtreme(const std::string& tag, int64_t v) {
  static const std::regex number("[-+]?[0-9]+");
  return std::regex_replace(tag, number, std::to_string(v));
}

std::string Quoted(const std::string& cell) {
  std::string out = "\"";
  for (char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Plays one page per tag of the story's effect columns that `pick` takes and
// per bound; the background changes on each, so that each page runs its
// scene fade, and a character stands for the moves. Tags without numbers
// have no extremes and are left out.
class DemoHostileStageTest : public DemoStageTest {
 protected:
  void PlayAtExtremes(const std::function<bool(const std::string&)>& pick) {
    ASSERT_TRUE(StartPlayer());
    std::string script = "%line%,%seq%,%effect%,%bg%,%st0_name%,%st0_face%,%text%\r\n1,@extremes,,,,,\r\n";
    int32_t line = 1;
    for (const std::string& tag : DemoEffectTags()) {
      if (!pick(tag) || AtExtreme(tag, 0) == tag) continue;
      for (int64_t v : {int64_t(INT32_MIN), int64_t(INT32_MAX)}) {
        ++line;
        script += std::to_string(line) + ",," + Quoted(AtExtreme(tag, v)) + "," + (line % 2 == 0 ? "1" : "9") +
                  ",\"ena,a\",1,\"\"\r\n";
      }
    }
    ASSERT_GE(line, 10);
    script += std::to_string(++line) + ",$exit,,,,,\r\n";
    ref_ptr<GLibMemStream> in(new GLibMemStream());
    in->Write(script.data(), static_cast<uint32_t>(script.size()));
    in->Seek(0);
    ASSERT_EQ(scenario->AppendFile(in.Get(), "extremes"), S_OK);

    // Frames of ten minutes: an hour, the longest any effect lasts, is six.
    app->mixAudio = false;
    app->SetFrameInterval(600000);
    GLibPageRunner::Options o;
    Clicks(o, 600000, 2000000000, 1200000);
    o.outDir = ArtifactDir("extremes");
    o.stopAtMs = 2000000000;
    // The line of every page shown; the script ends by itself at "$exit".
    std::set<int32_t> shown;
    eachFrame.push_back([&] { shown.insert(GLibScReadLong(scenario->GetPageCDB(), "exec_ptr/lineno")); });
    EXPECT_TRUE(Play("extremes", o));
    for (int32_t l = 2; l < line; ++l) EXPECT_TRUE(shown.count(l)) << "the page of line " << l << " never showed";
  }
  static bool IsSceneFade(const std::string& tag) { return tag.rfind("<s_fade", 0) == 0; }
};

TEST_F(DemoHostileStageTest, SceneFadesOfTheStoryPlayWithTheirNumbersAtThe32BitBounds) {
  PlayAtExtremes(&IsSceneFade);
}

TEST_F(DemoHostileStageTest, OtherEffectsOfTheStoryPlayWithTheirNumbersAtThe32BitBounds) {
  PlayAtExtremes([](const std::string& tag) { return !IsSceneFade(tag); });
}

}  // namespace
