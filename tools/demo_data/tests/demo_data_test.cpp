// The demo data as the game meets it: every fixed name of the shared table
// and every name the tables and scripts derive opens in all three layouts,
// pictures with their cells and layers, sounds in their formats; the BCS
// twins match their tables; the archives equal their golden hashes; and the
// writer is repeatable and leaves earlier archives whole when it fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/glib_config.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/sound/glib_wav_stream.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_alpha_map.h"
#include "game/assets/game_assets.h"
#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/glyph.h"
#include "platform/message_box.h"
#include "platform/random.h"
#include "tools/demo_data/generator.h"
#include "tools/demo_data/scenario.h"
#include "tools/demo_data/tests/sha256.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using demo_data::Bytes;

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    GLibInstallEngineFactories();
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    std::string error;
    ASSERT_TRUE(demo_data::EnsureEngine(&error)) << error;
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};
[[maybe_unused]] ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment());

const std::string kRoot = DEMO_DATA_DIR;
// "＠" in CP932: the separator of voice lists.
const std::string kPairMark = "\x81\x97";

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes out(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

Bytes ReadStream(IGStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

IGStreamMng* StreamMng() { return GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng); }

// Mounts a layout's folders as the game's start-up does, from its
// config.cfg, with the layout's folder as the working directory.
void Mount(const fs::path& root) {
  fs::current_path(root);
  ConfigInfo config;
  config.SetPath((root / "config.cfg").string());
  auto abs = [&](const std::string& v) { return v; };
  const std::string data = config.GetString("archive/data");
  IGStreamMng* mng = StreamMng();
  ASSERT_NE(mng, nullptr);
  for (const char* g : game_assets::kGroups) {
    const std::string dir = data.empty() ? config.GetString((std::string("archive/") + g).c_str()) : data;
    ASSERT_FALSE(dir.empty()) << g;
    mng->SetPath(g, abs(dir).c_str());
  }
  const std::string pic = data.empty() ? config.GetString("archive/pic") : data;
  mng->SetPath("parts", (abs(pic) + "/parts/").c_str());
  std::string list = config.GetString("archive/add");
  ASSERT_FALSE(list.empty());
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry = list.substr(0, comma);
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
    ref_ptr<IGStream> alias = GLibOpenStream((abs(entry) + "/" + game_assets::kAliasMember).c_str());
    ASSERT_TRUE(alias) << entry;
    const Bytes text = ReadStream(alias.Get());
    mng->AddPath(std::string(text.begin(), text.end()).c_str(), abs(entry).c_str());
  }
}

Bytes Open(const std::string& path) {
  ref_ptr<IGStream> s = GLibOpenStream(path.c_str());
  EXPECT_TRUE(s) << path;
  return s ? ReadStream(s.Get()) : Bytes();
}

// The cells of a column found by its header key (case-insensitive).
struct Table {
  ref_ptr<GLibCsvRead> csv{new GLibCsvRead()};
  int Column(const char* key) const {
    int found = -1;
    for (int c = 0; c < csv->GetColumnCount(0); ++c)
      if (strcasecmp(csv->GetString(c, 0).c_str(), key) == 0) found = c;
    return found;
  }
  std::vector<std::string> Cells(const char* key) const {
    std::vector<std::string> out;
    const int c = Column(key);
    for (int r = 1; c >= 0 && r < csv->GetRowCount(); ++r) out.push_back(csv->GetString(c, r));
    return out;
  }
};

Table LoadTable(const std::string& path) {
  Table t;
  ref_ptr<IGStream> s = GLibOpenStream((path + ".csv").c_str());
  if (!s) s = GLibOpenStream((path + ".bcs").c_str());
  EXPECT_TRUE(s) << path;
  if (s) t.csv->Load(s.Get());
  return t;
}

// The value of `key=` inside a text, up to a blank, quote, ampersand or ">".
std::vector<std::string> Attributes(const std::string& text, const std::string& key) {
  std::vector<std::string> out;
  for (size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t start = at + key.size() + 1;
    size_t end = text.find_first_of(" \"'&>", start);
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, const std::string& mark) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // The mark is a whole double-byte character; a plain find is enough for
    // these ASCII file names.
    const size_t at = text.find(mark, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + mark.size();
  }
}

struct Names {
  std::set<std::string> pictures;  // through the picture manager
  std::set<std::string> rules;     // alpha map or picture
  std::set<std::string> sounds;
  std::set<std::string> stx;  // character files
};

// Every name the tables and scripts derive.
Names DerivedNames() {
  Names n;
  for (const auto& f : LoadTable("scenario/_bg").Cells("%filename%"))
    if (!f.empty()) n.pictures.insert("pic/" + f);
  Table cg = LoadTable("scenario/_cg");
  for (const char* key : {"%filename%", "%thumbnail%", "%conceal%"})
    for (const auto& f : cg.Cells(key))
      if (!f.empty()) n.pictures.insert("pic/" + f);
  for (const auto& f : LoadTable("scenario/_music").Cells("%filename%"))
    if (!f.empty()) n.sounds.insert("music/" + f);
  for (const auto& stx : LoadTable("scenario/_stand").Cells("%stx%"))
    if (!stx.empty()) n.stx.insert("pic/" + stx);
  for (const auto& file : LoadTable("scenario/_project").Cells("%filename%")) {
    if (file.empty()) continue;
    Table script = LoadTable("scenario/" + file);
    EXPECT_GT(script.csv->GetRowCount(), 1) << file;
    for (const auto& v : script.Cells("%voice%")) {
      if (v.empty()) continue;
      const std::string list = v.substr(0, v.find(','));
      for (const auto& item : Split(list, kPairMark)) n.sounds.insert("voice/" + item);
    }
    for (const auto& o : script.Cells("%ov%")) {
      if (!o.empty() && o[0] != '#') n.pictures.insert("pic/" + o.substr(0, o.find(',')));
    }
    for (const auto& e : script.Cells("%effect%")) {
      for (const auto& f : Attributes(e, "file")) {
        // A scene fade's rule stands inside its "param" text.
        if (e.find("param=\"file=" + f) != std::string::npos)
          n.rules.insert("pic/" + f);
        else
          n.sounds.insert("se/" + f);
      }
    }
  }
  return n;
}

void CheckPicture(IGBgMng* mng, const std::string& path, const game_assets::PictureDef* pic) {
  ref_ptr<IGBg> bg;
  ASSERT_EQ(mng->Load(path.c_str(), bg.PutRef(), 5), S_OK) << path;
  ASSERT_TRUE(bg) << path;
  if (pic == nullptr) return;
  int w = 0, h = 0;
  bg->GetSize(&w, &h);
  EXPECT_EQ(w, pic->width) << path;
  EXPECT_EQ(h, pic->height) << path;
  if (pic->cells == 0) return;
  GLibBgInfo info(bg.Get());
  EXPECT_EQ(info.GetPatternNum(), pic->cells) << path;
  RECT cell{};
  info.GetPatternRect(pic->cells - 1, &cell);
  EXPECT_EQ(cell.right - cell.left, pic->width / pic->cells) << path;
  for (const auto& l : pic->layers) {
    RECT r{};
    ASSERT_EQ(info.GetLayerRect(l.layer, l.index, &r), S_OK) << path << " " << l.layer << l.index;
    EXPECT_EQ(r.left, l.left);
    EXPECT_EQ(r.top, l.top);
    EXPECT_EQ(r.right, l.right);
    EXPECT_EQ(r.bottom, l.bottom);
    if (l.option != nullptr) {
      EXPECT_STREQ(info.GetLayerOption(l.layer, l.index), l.option) << path;
    }
  }
}

uint16_t FormatTag(const GLibWavStream& wav) {
  const auto& f = wav.GetFormatBlock();
  return f.size() >= 2 ? static_cast<uint16_t>(f[0] | (f[1] << 8)) : 0;
}

void CheckSound(const std::string& path, int expectTag, int expectLoopFrame) {
  ref_ptr<IGStream> s = GLibOpenStream(path.c_str());
  ASSERT_TRUE(s) << path;
  ref_ptr<GLibWavStream> wav(new GLibWavStream());
  ASSERT_EQ(wav->Parse(s.Get()), 1) << path;
  const uint16_t tag = FormatTag(*wav);
  if (expectTag >= 0) {
    EXPECT_EQ(tag, expectTag) << path;
  }
  EXPECT_TRUE(tag == 0x0001 || tag == 0x0011 || tag == 0x674F) << path;
  if (tag == 0x0011) {
    EXPECT_TRUE(wav->HasFact()) << path;
  }
  if (expectLoopFrame >= 0) {
    EXPECT_EQ(wav->FindLabel("loop"), expectLoopFrame) << path;
  }
  // It also decodes: the first few PCM bytes come out.
  ref_ptr<GLibPcmDecorder> decoder(new GLibPcmDecorder());
  ref_ptr<IGStream> again = GLibOpenStream(path.c_str());
  ASSERT_TRUE(SUCCEEDED(decoder->Open(again.Get()))) << path;
  uint8_t pcm[4096];
  EXPECT_EQ(decoder->Decode(pcm, sizeof pcm), static_cast<int32_t>(sizeof pcm)) << path;
}

// A character file: an archive with an "info" tree whose layers decode.
void CheckStx(IGBgMng* mng, const std::string& path) {
  ref_ptr<IGStream> s = GLibOpenStream(path.c_str());
  ASSERT_TRUE(s) << path;
  ref_ptr<IGArchive> archive(new GLibArchive2());
  ASSERT_EQ(archive->Open(s.Get()), S_OK) << path;
  ref_ptr<IGStream> infoStream;
  ASSERT_EQ(archive->OpenFile("info", infoStream.PutRef()), S_OK) << path;
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  ASSERT_GT(info->Load(infoStream.Get()), 0u) << path;
  ASSERT_NE(info->GetNode("StxInfo"), nullptr) << path;
  // The stage places the character's rectangle, not its figure: a figure
  // off the rectangle's middle stands off the place the script gives.
  auto rectOf = [&](const std::string& node) {
    std::vector<int32_t> r;
    if (auto* a = dynamic_cast<IGCDBDataLongArray*>(info->GetData(node.c_str())))
      for (int i = 0; i < 4; ++i) r.push_back(a->GetValue(i));
    return r;
  };
  const std::vector<int32_t> whole = rectOf("StxInfo/rect");
  ASSERT_EQ(whole, (std::vector<int32_t>{0, 0, 800, 600})) << path;
  const bool large = path.find("/l_") != std::string::npos;
  IGCDBNode* layers = info->GetNode("LayerInfo");
  ASSERT_NE(layers, nullptr) << path;
  int count = 0;
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = layers->NextChild(it)) {
    IGCDBDataString* file = dynamic_cast<IGCDBDataString*>(layer->GetData("0/filename"));
    ASSERT_NE(file, nullptr) << path << " " << layer->GetName();
    if (std::string(layer->GetName()).rfind("body_", 0) == 0) {
      const std::vector<int32_t> body = rectOf(std::string("LayerInfo/") + layer->GetName() + "/0/rect");
      ASSERT_EQ(body.size(), 4u) << path;
      EXPECT_EQ(body[0] + body[2], 800) << path << " " << layer->GetName();
      if (!large) {
        EXPECT_EQ(body[3], 600) << path << " " << layer->GetName();
      }
    }
    ref_ptr<IGStream> member;
    ASSERT_EQ(archive->OpenFile(file->GetString(), member.PutRef()), S_OK) << path << " " << file->GetString();
    ref_ptr<IGBg> bg;
    EXPECT_EQ(mng->Decode(member.Get(), bg.PutRef()), S_OK);
    EXPECT_TRUE(bg) << path << " " << file->GetString();
    ++count;
  }
  layers->EndChild(it);
  EXPECT_GT(count, 1) << path;
}

int TagOf(int format) { return format == 1 ? 0x0011 : format == 2 ? 0x674F : 0x0001; }

void CheckLayout(const fs::path& root) {
  SCOPED_TRACE(root.string());
  platform::ClearHeadlessMessageBoxes();
  platform::SetDebugOutputRecording(true);
  platform::TakeRecordedDebugOutput();
  Mount(root);
  ref_ptr<IGBgMng> pictures(new GLibBgMng());
  pictures->ClearCache();

  for (const auto& pic : game_assets::FixedPictures()) {
    CheckPicture(pictures.Get(), pic.path, &pic);
    const std::string path = pic.path;
    // A part opens the same under "pic/parts/" and "parts/".
    if (path.rfind("pic/parts/", 0) == 0) {
      EXPECT_EQ(Open(path), Open(path.substr(4))) << path;
    } else if (path.rfind("parts/", 0) == 0) {
      EXPECT_EQ(Open(path), Open("pic/" + path)) << path;
    }
  }
  const Names derived = DerivedNames();
  EXPECT_FALSE(derived.pictures.empty());
  for (const auto& p : derived.pictures) CheckPicture(pictures.Get(), p, nullptr);
  for (const auto& r : derived.rules) {
    ref_ptr<IGStream> s = GLibOpenStream(r.c_str());
    ASSERT_TRUE(s) << r;
    ref_ptr<GLibAlphaMap> map(new GLibAlphaMap());
    if (map->CanLoad(s.Get())) {
      EXPECT_EQ(map->Load(s.Get()), S_OK) << r;
    } else {
      CheckPicture(pictures.Get(), r, nullptr);
    }
  }

  EXPECT_GE(derived.stx.size(), 2u);
  int large = 0;
  for (const auto& p : derived.stx) {
    CheckStx(pictures.Get(), p);
    std::string twin = p;
    twin.insert(twin.rfind('/') + 1, "l_");
    if (GLibOpenStream(twin.c_str())) {
      CheckStx(pictures.Get(), twin);
      ++large;
    }
  }
  EXPECT_GE(large, 1);

  std::map<std::string, demo_data::StorySound> story;
  for (const auto& s : demo_data::StorySounds()) story.emplace(s.path, s);
  for (const auto& snd : game_assets::FixedSounds()) {
    const int tag = snd.format == game_assets::SoundFormat::kImaAdpcm ? 0x11
                    : snd.format == game_assets::SoundFormat::kVorbis ? 0x674F
                                                                       : 1;
    CheckSound(snd.path, tag, snd.loopStartMs < 0 ? -1 : snd.loopStartMs * snd.rate / 1000);
  }
  EXPECT_FALSE(derived.sounds.empty());
  for (const auto& path : derived.sounds) {
    auto it = story.find(path);
    int tag = -1, loop = -1;
    if (it != story.end()) {
      tag = TagOf(it->second.format);
      const int rate = it->second.kind == demo_data::StorySoundKind::kMusic ? 44100 : 22050;
      if (it->second.loopStartMs >= 0) loop = it->second.loopStartMs * rate / 1000;
    }
    CheckSound(path, tag, loop);
  }
  // The one music file answers to both spellings; a voice's variant is there.
  EXPECT_EQ(Open("music/BGM01.wav"), Open("music/bgm01.wav"));
  EXPECT_FALSE(Open("voice/t01_0004b.wav").empty());

  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "");
  platform::SetDebugOutputRecording(false);
  pictures->ClearCache();
}

// The shared table is self-consistent: cells divide the width, every layer
// rectangle lies inside one cell, and every path belongs to a group.
TEST(AssetTable, PicturesAreConsistent) {
  std::set<std::string> paths;
  for (const auto& p : game_assets::FixedPictures()) {
    SCOPED_TRACE(p.path);
    EXPECT_TRUE(paths.insert(p.path).second);
    std::string group, member;
    EXPECT_TRUE(game_assets::SplitAssetPath(p.path, &group, &member));
    EXPECT_EQ(group, "pic");
    if (p.cells == 0) {
      EXPECT_TRUE(p.layers.empty());
      continue;
    }
    EXPECT_EQ(p.width % p.cells, 0);
    const int cw = p.width / p.cells;
    for (const auto& l : p.layers) {
      EXPECT_TRUE(l.left >= 0 && l.top >= 0 && l.left < l.right && l.top < l.bottom) << l.layer << l.index;
      EXPECT_TRUE(l.right <= cw && l.bottom <= p.height) << l.layer << l.index;
    }
  }
}

// The screens' layout rectangles keep their parts apart on the 800 x 600
// screen: what a player must read or click is never under something else.
TEST(AssetTable, ScreensKeepTheirPartsApart) {
  auto rect = [](const char* path, const char* layer, int index = 0) {
    for (const auto& p : game_assets::FixedPictures()) {
      if (std::string(p.path) != path) continue;
      for (const auto& l : p.layers)
        if (std::string(l.layer) == layer && l.index == index) return RECT{l.left, l.top, l.right, l.bottom};
    }
    ADD_FAILURE() << path << " " << layer << index;
    return RECT{0, 0, 0, 0};
  };
  auto apart = [](const RECT& a, const RECT& b) {
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
  };
  auto onScreen = [](const RECT& r) { return r.left >= 0 && r.top >= 0 && r.right <= 800 && r.bottom <= 600; };

  // Title: the logo, the six buttons and the focus lantern beside them stay
  // clear of the petals, the branch and the ripple.
  const char* title = "pic/parts/title/title.pgx";
  const RECT first = rect(title, "%btn", 0), second = rect(title, "%btn", 1);
  const RECT cursor = rect(title, "%cursor");
  const RECT buttons{std::min(first.left, cursor.left), first.top, first.right, first.bottom + 5 * (second.top - first.top)};
  const RECT logo = rect(title, "%logo");
  EXPECT_TRUE(apart(logo, buttons));
  EXPECT_TRUE(onScreen(buttons));
  for (const char* art : {"%hana1", "%hana2", "%hana3", "%hana4", "%sakura", "%hamon"}) {
    RECT r = rect(title, art);
    // The layout gives their corners; their pictures give their sizes.
    const std::string file = std::string("pic/parts/title/") + (art + 1) + ".pgx";
    for (const auto& p : game_assets::FixedPictures())
      if (file == p.path) r = RECT{r.left, r.top, r.left + p.width, r.top + p.height};
    EXPECT_TRUE(apart(r, logo)) << art;
    EXPECT_TRUE(apart(r, buttons)) << art;
  }

  // Save and load: two columns of slots beside the pane, inside the screen;
  // "back" below the strip at the top right where notes slide in.
  const char* save = "pic/parts/save/load.pgx";
  const RECT list = rect(save, "%list"), grid = rect(save, "%grid"), info = rect(save, "%info");
  const RECT slots{list.left, list.top, list.left + 2 * (grid.right - grid.left), list.top + 5 * (grid.bottom - grid.top)};
  EXPECT_TRUE(apart(slots, info));
  EXPECT_TRUE(onScreen(slots) && onScreen(info));
  for (const char* part : {"%info_num", "%info_thumb", "%info_title", "%info_text", "%exec"}) {
    const RECT r = rect(save, part);
    EXPECT_TRUE(r.left >= info.left && r.right <= info.right && r.top >= info.top && r.bottom <= info.bottom) << part;
  }
  const RECT close = rect(save, "%close");
  EXPECT_TRUE(onScreen(close));
  EXPECT_TRUE(apart(close, RECT{500, 0, 800, 110}));
  EXPECT_TRUE(apart(close, slots) && apart(close, info));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(apart(rect(save, "%page", i), slots)) << i;

  // Gallery: page buttons, grid, completion plate and "back" apart.
  const char* memory = "pic/parts/memory/memory.pgx";
  const RECT grid2 = rect(memory, "%list"), plate = rect(memory, "%comp_win"), back = rect(memory, "%btn_close");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(apart(rect(memory, "%btn_common", i), grid2)) << i;
  EXPECT_TRUE(apart(grid2, plate) && apart(grid2, back) && apart(plate, back));
  const RECT percent = rect(memory, "%percent");
  EXPECT_TRUE(percent.left >= plate.left && percent.right <= plate.right);
}

// The reserved names are the intended CP932 texts.
TEST(AssetTable, ReservedNames) {
  const char* given[] = {"エナ", "ミナ", "花灯", "管理者", "神様", "バグ", "テスト", "運営"};
  const char* surnames[] = {"花灯", "管理", "運営", "公式", "神様"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(game_assets::kReservedGivenNames[i], platform::Utf8ToCp932(given[i]));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(game_assets::kReservedSurnames[i], platform::Utf8ToCp932(surnames[i]));
}

// Captions are drawn with the engine's fonts: the brand logo carries dark
// letters on its white ground.
TEST(DemoData, CaptionsAreDrawn) {
  const fs::path cwd = fs::current_path();
  Mount(kRoot);
  ref_ptr<IGBgMng> pictures(new GLibBgMng());
  ref_ptr<IGBg> logo;
  ASSERT_EQ(pictures->Load(game_assets::kBrandLogo, logo.PutRef(), 5), S_OK);
  int dark = 0;
  const auto* bits = reinterpret_cast<const uint8_t*>(logo->GetBitsConst());
  for (int y = 240; y < 300; ++y)
    for (int x = 0; x < 800; ++x) dark += bits[y * logo->GetPitch() + x * 4 + 2] < 128;
  EXPECT_GT(dark, 200);
  pictures->ClearCache();
  fs::current_path(cwd);
}

// The built pictures as the game loads them.
class BuiltPictures {
 public:
  BuiltPictures() : m_cwd(fs::current_path()) { Mount(kRoot); }
  ~BuiltPictures() {
    m_mng->ClearCache();
    fs::current_path(m_cwd);
  }
  ref_ptr<IGBg> Load(const std::string& path) {
    ref_ptr<IGBg> bg;
    EXPECT_EQ(m_mng->Load(path.c_str(), bg.PutRef(), 5), S_OK) << path;
    return bg;
  }

 private:
  fs::path m_cwd;
  ref_ptr<IGBgMng> m_mng{new GLibBgMng()};
};

uint32_t Pixel(IGBg* bg, int x, int y) {
  const auto* row = reinterpret_cast<const uint8_t*>(bg->GetBitsConst()) + y * bg->GetPitch();
  return reinterpret_cast<const uint32_t*>(row)[x];
}

int ChannelOf(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 255); }

// How many pixels of two equal rectangles differ by more than a few levels.
int Differing(IGBg* bg, const RECT& a, const RECT& b) {
  int n = 0;
  for (int y = 0; y < a.bottom - a.top; ++y)
    for (int x = 0; x < a.right - a.left; ++x) {
      const uint32_t p = Pixel(bg, a.left + x, a.top + y), q = Pixel(bg, b.left + x, b.top + y);
      int most = 0;
      for (int shift = 0; shift < 32; shift += 8) most = std::max(most, std::abs(ChannelOf(p, shift) - ChannelOf(q, shift)));
      n += most > 24 ? 1 : 0;
    }
  return n;
}

// The "%parts" regions of a picture, or its whole first cell.
std::vector<RECT> PartRegions(const game_assets::PictureDef& pic) {
  std::vector<RECT> out;
  for (const auto& l : pic.layers)
    if (std::string(l.layer) == "%parts") out.push_back(RECT{l.left, l.top, l.right, l.bottom});
  if (out.empty()) out.push_back(RECT{0, 0, pic.width / pic.cells, pic.height});
  return out;
}

RECT Shifted(RECT r, int dx) { return RECT{r.left + dx, r.top, r.right + dx, r.bottom}; }

// Every button picture's state cells look different from each other (normal,
// pressed, hover, disabled or pressed under the pointer), region by region;
// the title's two (enabled, disabled) too.
TEST(DemoPictures, ButtonStateCellsDiffer) {
  BuiltPictures pictures;
  int buttons = 0;
  for (const auto& pic : game_assets::FixedPictures()) {
    const bool title = std::string(pic.path) == "pic/parts/title/btn.pgx";
    if (pic.cells != 4 && !title) continue;
    SCOPED_TRACE(pic.path);
    ref_ptr<IGBg> bg = pictures.Load(pic.path);
    ASSERT_TRUE(bg);
    const int cw = pic.width / pic.cells;
    for (const RECT& r : PartRegions(pic)) {
      const int area = (r.right - r.left) * (r.bottom - r.top);
      for (int i = 0; i < pic.cells; ++i)
        for (int j = i + 1; j < pic.cells; ++j)
          EXPECT_GT(Differing(bg.Get(), Shifted(r, i * cw), Shifted(r, j * cw)), area / 20)
              << "cells " << i << " and " << j << " of region at " << r.top;
    }
    ++buttons;
  }
  EXPECT_GE(buttons, 20);
}

// The marks the pictures once carried for the tests (a frame around every
// layer, a bar per cell, a bar code of the path) are gone from where they
// stood, in every fixed picture and every story picture.
TEST(DemoPictures, NoTestMarksWhereTheyStood) {
  BuiltPictures pictures;
  const uint32_t kLayerFrame = 0xFFFFDC78u, kCellBar = 0xFFFFF0C8u, kBarcode = 0xC828283Cu, kStoryBarcode = 0xA014141Eu;
  auto count = [](IGBg* bg, RECT r, uint32_t colour) {
    int w = 0, h = 0, n = 0;
    bg->GetSize(&w, &h);
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, h); ++y)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, w); ++x) n += Pixel(bg, x, y) == colour;
    return n;
  };
  for (const auto& pic : game_assets::FixedPictures()) {
    SCOPED_TRACE(pic.path);
    ref_ptr<IGBg> bg = pictures.Load(pic.path);
    ASSERT_TRUE(bg);
    const int h = pic.height, cells = std::max(pic.cells, 1), cw = pic.width / cells;
    int marks = count(bg.Get(), RECT{8, h - 20, std::min(pic.width - 8, 208), h - 8}, kBarcode);
    for (int i = 0; i < cells; ++i) marks += count(bg.Get(), RECT{i * cw + 4, 4, i * cw + 8 + 4 * i, 8}, kCellBar);
    for (const auto& l : pic.layers) {
      marks += count(bg.Get(), RECT{l.left, l.top, l.right, l.top + 1}, kLayerFrame);
      marks += count(bg.Get(), RECT{l.left, l.top, l.left + 1, l.bottom}, kLayerFrame);
    }
    EXPECT_EQ(marks, 0);
  }
  for (const auto& p : demo_data::StoryPictures()) {
    if (p.style == 4) continue;  // rules are never shown
    SCOPED_TRACE(p.path);
    ref_ptr<IGBg> bg = pictures.Load("pic/" + p.path);
    ASSERT_TRUE(bg);
    EXPECT_EQ(count(bg.Get(), RECT{16, p.height - 24, std::min(p.width - 16, 216), p.height - 8}, kStoryBarcode), 0);
  }
}

// Picture glyphs are drawn through their coverage (alpha): no two share a
// shape, and the emphasis dot fits the 10-pixel ruby line.
TEST(DemoPictures, GlyphsDifferFromEachOther) {
  BuiltPictures pictures;
  std::vector<std::pair<std::string, ref_ptr<IGBg>>> glyphs;
  for (const auto& pic : game_assets::FixedPictures())
    if (std::string(pic.path).rfind("parts/gaiji/", 0) == 0) glyphs.emplace_back(pic.path, pictures.Load(pic.path));
  ASSERT_EQ(glyphs.size(), 12u);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    for (size_t j = i + 1; j < glyphs.size(); ++j) {
      IGBg* a = glyphs[i].second.Get();
      IGBg* b = glyphs[j].second.Get();
      int aw = 0, ah = 0, bw = 0, bh = 0;
      a->GetSize(&aw, &ah);
      b->GetSize(&bw, &bh);
      if (aw != bw || ah != bh) continue;
      int differ = 0;
      for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) differ += std::abs(ChannelOf(Pixel(a, x, y), 24) - ChannelOf(Pixel(b, x, y), 24)) > 96;
      EXPECT_GT(differ, aw * ah / 20) << glyphs[i].first << " and " << glyphs[j].first;
    }
  }
  for (const auto& [path, bg] : glyphs) {
    int w = 0, h = 0;
    bg->GetSize(&w, &h);
    if (path.find("dot") != std::string::npos) {
      EXPECT_LE(h, 10);
    }
  }
}

// The long dash is one thin line two ems long through the middle of the
// line; the emphasis dot keeps clear of the baseline it stands on (two
// pixels above the cell's bottom), where the marked kanji begin.
TEST(DemoPictures, DashAndDotSitWhereTheyRead) {
  BuiltPictures pictures;
  struct Case {
    const char* path;
    int width, height;
    int inkTop, inkBottom;  // rows that may hold ink
    int minRowSpan;         // columns an inked row spans at least
  } cases[] = {
      {game_assets::kGaijiMarks[game_assets::kGaijiMarkCount - 1], 48, 24, 11, 12, 46},
      {game_assets::kGaijiDot, 10, 10, 0, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ref_ptr<IGBg> bg = pictures.Load(c.path);
    ASSERT_TRUE(bg);
    int w = 0, h = 0;
    bg->GetSize(&w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    int widest = 0;
    for (int y = 0; y < h; ++y) {
      int span = 0;
      for (int x = 0; x < w; ++x) span += ChannelOf(Pixel(bg.Get(), x, y), 24) > 64;
      if (y < c.inkTop || y > c.inkBottom) {
        EXPECT_EQ(span, 0) << "row " << y;
      }
      widest = std::max(widest, span);
    }
    EXPECT_GE(widest, c.minRowSpan);
  }
}

// Every button's caption keeps clear of the button's sides.
TEST(DemoPictures, ButtonCaptionsFitTheirButtons) {
  BuiltPictures pictures;
  for (const char* path : {"pic/parts/save/btn_page.pgx", "pic/parts/memory/btn_memories.pgx",
                           "pic/parts/common/cmn_buttons.pgx", "pic/parts/save/btn_exec.pgx"}) {
    const game_assets::PictureDef* pic = nullptr;
    for (const auto& p : game_assets::FixedPictures())
      if (std::string(p.path) == path) pic = &p;
    ASSERT_NE(pic, nullptr) << path;
    ref_ptr<IGBg> bg = pictures.Load(path);
    ASSERT_TRUE(bg);
    const std::vector<RECT> regions = PartRegions(*pic);
    for (size_t i = 0; i < regions.size(); ++i) {
      const RECT& r = regions[i];
      // The normal look: cream letters on a dark panel inside a thin border.
      int first = r.right, last = r.left - 1;
      for (int y = r.top + 6; y < r.bottom - 6; ++y)
        for (int x = r.left + 4; x < r.right - 4; ++x) {
          const uint32_t p = Pixel(bg.Get(), x, y);
          if (ChannelOf(p, 16) > 160 && ChannelOf(p, 8) > 160) {
            first = std::min(first, x);
            last = std::max(last, x);
          }
        }
      if (last < first) continue;  // no caption
      EXPECT_GE(first - r.left, 8) << path << " " << i;
      EXPECT_GE(r.right - 1 - last, 8) << path << " " << i;
    }
  }
}

// Every number picture holds the ten digits, each cell inked and unlike the others.
TEST(DemoPictures, DigitPicturesHoldTenDistinctCells) {
  BuiltPictures pictures;
  int found = 0;
  for (const auto& pic : game_assets::FixedPictures()) {
    if (pic.cells != 10) continue;
    SCOPED_TRACE(pic.path);
    ref_ptr<IGBg> bg = pictures.Load(pic.path);
    ASSERT_TRUE(bg);
    const int cw = pic.width / 10;
    const RECT first{0, 0, cw, pic.height};
    for (int i = 0; i < 10; ++i) {
      int ink = 0;
      for (int y = 0; y < pic.height; ++y)
        for (int x = i * cw; x < (i + 1) * cw; ++x) ink += ChannelOf(Pixel(bg.Get(), x, y), 24) > 128;
      EXPECT_GT(ink, 4) << "digit " << i;
      for (int j = i + 1; j < 10; ++j)
        EXPECT_GT(Differing(bg.Get(), Shifted(first, i * cw), Shifted(first, j * cw)), 4) << i << " and " << j;
    }
    ++found;
  }
  EXPECT_EQ(found, 5);
}

// The gallery draws the CG's "conceal" picture over every thumbnail: it is a
// frame, so the thumbnail under its middle shows through nearly whole.
TEST(DemoPictures, GalleryFrameShowsTheThumbnailThrough) {
  BuiltPictures pictures;
  std::set<std::string> frames;
  for (const auto& f : LoadTable("scenario/_cg").Cells("%conceal%"))
    if (!f.empty()) frames.insert("pic/" + f);
  ASSERT_FALSE(frames.empty());
  for (const auto& path : frames) {
    SCOPED_TRACE(path);
    ref_ptr<IGBg> bg = pictures.Load(path);
    ASSERT_TRUE(bg);
    int w = 0, h = 0;
    bg->GetSize(&w, &h);
    // Over white and over black the composed middle differs by (255 - alpha).
    double change = 0;
    int n = 0;
    for (int y = h / 4; y < h * 3 / 4; ++y)
      for (int x = w / 4; x < w * 3 / 4; ++x, ++n) change += 255 - ChannelOf(Pixel(bg.Get(), x, y), 24);
    EXPECT_GT(change / n, 0.8 * 255);
    // And it is a frame: its edge is drawn.
    int edge = 0;
    for (int x = 0; x < w; ++x) edge += ChannelOf(Pixel(bg.Get(), x, 2), 24) > 128;
    EXPECT_GT(edge, w / 2);
  }
}

TEST(DemoData, EveryNameOpensInEachLayout) {
  const fs::path cwd = fs::current_path();
  for (const char* layout : {"", "data", "loose"}) CheckLayout(fs::path(kRoot) / layout);
  fs::current_path(cwd);
}

// The scripts keep the row rules the player checks when it loads them, and
// every label a command, menu, table or the game names exists.
TEST(DemoData, ScriptsFollowTheRowRulesAndLabelsResolve) {
  const fs::path cwd = fs::current_path();
  Mount(kRoot);
  const std::string down = "\x81\xAB";  // "↓"
  std::set<std::string> labels;
  struct Jump {
    std::string main, target, where;
  };
  std::vector<Jump> jumps;
  for (const auto& file : LoadTable("scenario/_project").Cells("%filename%")) {
    if (file.empty()) continue;
    SCOPED_TRACE(file);
    Table t = LoadTable("scenario/" + file);
    const int seq = t.Column("%seq%"), line = t.Column("%line%");
    ASSERT_GE(seq, 0);
    ASSERT_GE(line, 0);
    std::string main;
    for (int r = 1; r < t.csv->GetRowCount(); ++r) {
      const std::string cell = t.csv->GetString(seq, r);
      const std::string no = t.csv->GetString(line, r);
      bool any = false;
      for (int c = 0; c < t.csv->GetColumnCount(r); ++c) any = any || !t.csv->GetString(c, r).empty();
      if (any) {
        EXPECT_FALSE(no.empty()) << "row " << r;
      }
      if (cell.empty()) continue;
      const char kind = cell[0];
      EXPECT_NE(std::string("#@&*$").find(kind), std::string::npos) << cell;
      if (kind == '@' || kind == '&' || kind == '*') {
        EXPECT_TRUE(!no.empty() && no != down) << cell;
        if (kind != '*') main = cell.substr(1);
        const std::string full = kind == '*' ? main + "." + cell.substr(1) : cell.substr(1);
        EXPECT_TRUE(labels.insert(full).second) << "twice: " << full;
      }
      if (kind != '$') continue;
      std::vector<std::string> p =
          Split(cell.substr(cell.find(' ') == std::string::npos ? cell.size() : cell.find(' ') + 1), ",");
      const std::string word = cell.substr(0, cell.find(' '));
      if (word == "$go") jumps.push_back({main, p[0], cell});
      if (word == "$gosub" || word == "$macro") {
        jumps.push_back({main, p[0], cell});
        jumps.push_back({main, p.at(1), cell});
      }
      if (word == "$menu_item") {
        jumps.push_back({main, p.at(2), cell});
        EXPECT_EQ(no, down) << cell;
      }
      if (word == "$menu_begin") {
        EXPECT_NE(no, down) << cell;
      }
    }
  }
  for (const Jump& j : jumps) EXPECT_TRUE(labels.count(j.main + "." + j.target) || labels.count(j.target)) << j.where;
  EXPECT_TRUE(labels.count(game_assets::kStartLabel));
  for (const char* table : {"scenario/_event", "scenario/_chapter"}) {
    for (const auto& l : LoadTable(table).Cells("%label%")) {
      if (!l.empty()) {
        EXPECT_TRUE(labels.count(l)) << table << " " << l;
      }
    }
  }
  fs::current_path(cwd);
}

// Each table's BCS twin loads to the same cells.
TEST(DemoData, BcsTwinsMatchTheirTables) {
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(kRoot) / "loose" / "scenario")) {
    const fs::path csvPath = entry.path();
    if (csvPath.extension() != ".csv" || csvPath.filename().string()[0] != '_') continue;
    const fs::path bcsPath = fs::path(kRoot) / "bcs" / "scenario" / (csvPath.stem().string() + ".bcs");
    SCOPED_TRACE(csvPath.filename().string());
    const Bytes csvBytes = ReadFile(csvPath);
    const Bytes bcsBytes = ReadFile(bcsPath);
    ASSERT_FALSE(bcsBytes.empty());
    GLibCsvRead csv, bcs;
    ref_ptr<GLibMemStream> a(new GLibMemStream(const_cast<uint8_t*>(csvBytes.data()), csvBytes.size()));
    ref_ptr<GLibMemStream> b(new GLibMemStream(const_cast<uint8_t*>(bcsBytes.data()), bcsBytes.size()));
    ASSERT_TRUE(csv.Load(a.Get()));
    ASSERT_TRUE(bcs.LoadBcs(bcsBytes.data(), static_cast<uint32_t>(bcsBytes.size())));
    // The compact form keeps the end record as one more row without cells.
    ASSERT_EQ(csv.GetRowCount() + 1, bcs.GetRowCount());
    EXPECT_EQ(bcs.GetColumnCount(bcs.GetRowCount() - 1), 0);
    EXPECT_EQ(csv.GetCellCount(), bcs.GetCellCount());
    for (int r = 0; r < csv.GetRowCount(); ++r) {
      ASSERT_EQ(csv.GetColumnCount(r), bcs.GetColumnCount(r)) << r;
      for (int c = 0; c < csv.GetColumnCount(r); ++c) {
        EXPECT_EQ(csv.GetCellType(c, r), bcs.GetCellType(c, r)) << r << "," << c;
        EXPECT_EQ(csv.GetString(c, r), bcs.GetString(c, r)) << r << "," << c;
      }
    }
    // Tables are CP932 text with CR LF line ends.
    const std::string text(csvBytes.begin(), csvBytes.end());
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    ++tables;
  }
  EXPECT_EQ(tables, 9);
}

// The archives the build wrote equal the golden hashes (Debian 12 libraries),
// so two runs give the same bytes.
TEST(DemoData, ArchivesEqualTheirGoldenHashes) {
  std::ifstream golden(DEMO_DATA_GOLDEN);
  ASSERT_TRUE(golden) << DEMO_DATA_GOLDEN;
  std::string hash, name, actual;
  int count = 0;
  bool same = true;
  std::set<std::string> listed;
  while (golden >> hash >> name) {
    const std::string got = demo_test::Sha256Hex(ReadFile(fs::path(kRoot) / name));
    actual += got + "  " + name + "\n";
    same = same && got == hash;
    listed.insert(name);
    ++count;
  }
  // After a change of the data, refresh the file from a second run:
  // demo_data_gen <folder>, then sha256sum of these archives in <folder>.
  EXPECT_TRUE(same) << "actual values:\n" << actual;
  for (const auto& a : demo_data::ArchiveNames()) EXPECT_TRUE(listed.count(a)) << a;
  EXPECT_TRUE(listed.count("data/data.dat"));
  // The game's archives together stay small.
  uint64_t total = 0;
  for (const auto& a : demo_data::ArchiveNames()) total += fs::file_size(fs::path(kRoot) / a);
  EXPECT_LT(total, 20u * 1024 * 1024);
  EXPECT_GT(count, 0);
}

std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  return out;
}

fs::path TempDir(const std::string& name) {
  const fs::path dir = fs::path(test_support::TestHome()) / "demo_data_tests" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

demo_data::DemoData SmallData() {
  demo_data::DemoData d;
  for (const char* g : game_assets::kGroups) d.groups[g][std::string(g) + "_file.bin"] = Bytes(300000, uint8_t(g[0]));
  d.groups["pic"]["bg/a.pgx"] = Bytes{1, 2, 3};
  d.groups["patch"]["alias"] = Bytes{'p', 'i', 'c'};
  d.groups["bcs"]["_cg.bcs"] = Bytes{4, 5};
  return d;
}

// Captions need the IPA Gothic face through FreeType: without it the
// generator stops before writing anything and says why.
TEST(DemoData, WithoutTheFontServiceTheGeneratorStops) {
  platform::SetGlyphDriver(platform::BoxGlyphDriver());
  demo_data::DemoData d;
  std::string error;
  EXPECT_FALSE(demo_data::BuildDemoData(&d, &error));
  EXPECT_NE(error.find("FreeType"), std::string::npos) << error;
  EXPECT_TRUE(d.groups.empty());
  platform::SetGlyphDriver(nullptr);
}

// Writing the same data twice into different folders gives the same bytes,
// whatever the generator drew in between.
TEST(DemoData, WritingTwiceGivesTheSameBytes) {
  const demo_data::DemoData d = SmallData();
  const fs::path a = TempDir("a"), b = TempDir("b");
  std::string error;
  ASSERT_TRUE(demo_data::WriteDemoData(d, a.string(), &error)) << error;
  platform::SeedRandom(12345);
  ASSERT_TRUE(demo_data::WriteDemoData(d, b.string(), &error)) << error;
  const auto ta = Tree(a), tb = Tree(b);
  EXPECT_EQ(ta.size(), tb.size());
  for (const auto& [name, bytes] : ta) EXPECT_TRUE(tb.count(name) && tb.at(name) == bytes) << name;
  EXPECT_TRUE(ta.count("loose/patch/alias"));
  EXPECT_TRUE(ta.count("data/data.dat"));
  for (const auto& [name, bytes] : ta) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A write that fails names its cause, and the archives written before stay whole.
TEST(DemoData, FailedWriteNamesTheCauseAndKeepsEarlierArchives) {
  const demo_data::DemoData d = SmallData();
  const fs::path out = TempDir("fail");
  std::string error;
  ASSERT_TRUE(demo_data::WriteDemoData(d, out.string(), &error)) << error;
  const Bytes pic = ReadFile(out / "pic.dat");
  const Bytes se = ReadFile(out / "se.dat");
  // A folder where "voice.dat" must go makes that archive fail.
  fs::remove(out / "voice.dat");
  fs::create_directories(out / "voice.dat");
  EXPECT_FALSE(demo_data::WriteDemoData(d, out.string(), &error));
  EXPECT_NE(error.find("voice.dat"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(out / "pic.dat"), pic);
  EXPECT_EQ(ReadFile(out / "se.dat"), se);

  // Two groups that name the same member cannot share one archive.
  demo_data::DemoData clash = d;
  clash.groups["se"]["pic_file.bin"] = Bytes{1};
  const fs::path out2 = TempDir("clash");
  EXPECT_FALSE(demo_data::WriteDemoData(clash, out2.string(), &error));
  EXPECT_NE(error.find("pic_file.bin"), std::string::npos) << error;
}

}  // namespace
