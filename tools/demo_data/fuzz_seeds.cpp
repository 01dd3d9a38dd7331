// demo_seeds <folder>: writes the seed corpus of the fuzz programs from
// the demo data, one folder per program, named as the program without its
// "<library>_fuzz_" part. The demo is built in memory and written once to a
// temporary folder; the scenario player plays its story there without a
// director, which leaves a save and "gsave.dat" written as the game writes
// them. Every seed is something the game reads: scripts, the nine tables,
// standing pictures, archives, saves, the global save, messages of the
// debug link, page texts with their markup, pictures and sounds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"
#include "engine/sprite/glib_font.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "game/assets/game_assets.h"
#include "platform/random.h"
#include "tools/demo_data/generator.h"

namespace fs = std::filesystem;
using demo_data::Bytes;
using demo_data::FileMap;

namespace {

// The application name the game gives the player (saves and "gsave.dat"
// carry it).
constexpr char kAppName[] = "Petal Lamp - a visual novel";
// Larger files make slow seeds: pictures and sounds above this are left out.
constexpr size_t kSmallFile = 64 * 1024;

class Seeds {
 public:
  explicit Seeds(std::string root) : m_root(std::move(root)) {}
  void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    if (bytes.empty()) return;
    const fs::path dir = fs::path(m_root) / target;
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    std::string file = name;
    for (char& c : file) {
      if (c == '/' || c == '\\') c = '_';
    }
    std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), file.c_str());
      m_failed = true;
    }
    ++m_count;
  }
  // The same bytes with one byte in front (a target's own selector).
  void Put(const std::string& target, const std::string& name, uint8_t lead, const Bytes& bytes) {
    Bytes b{lead};
    b.insert(b.end(), bytes.begin(), bytes.end());
    Put(target, name, b);
  }
  bool Failed() const { return m_failed; }
  int Count() const { return m_count; }

 private:
  std::string m_root;
  bool m_failed = false;
  int m_count = 0;
};

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes StreamBytes(IGStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

ref_ptr<GLibMemStream> MemOf(const Bytes& b) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  if (!b.empty()) s->Write(b.data(), static_cast<uint32_t>(b.size()));
  s->Seek(0);
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// An archive of the engine's own form holding the given members.
Bytes Archive(const FileMap& members) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<IGArchive> writer;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, writer)) || !writer || FAILED(writer->BeginCreate(out.Get()))) {
    return {};
  }
  for (const auto& [name, bytes] : members) {
    writer->AddFileFromMemory(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (FAILED(writer->EndCreate())) return {};
  return StreamBytes(out.Get());
}

// A member of an archive held in memory.
Bytes Member(const Bytes& archive, const char* name) {
  ref_ptr<IGArchive> reader;
  ref_ptr<IGStream> member;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, reader)) || !reader || FAILED(reader->Open(MemOf(archive).Get())) ||
      FAILED(reader->OpenFile(name, member.PutRef())) || !member) {
    return {};
  }
  return StreamBytes(member.Get());
}

// A standing picture of the same description with every rectangle a
// sixteenth of its size and pictures to match: a quick seed.
Bytes MiniatureStx(const Bytes& stx) {
  ref_ptr<IGArchive> reader;
  ref_ptr<IGCDBNode> index;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, reader)) || !reader || FAILED(reader->Open(MemOf(stx).Get())) ||
      FAILED(reader->GetIndex(index.PutRef())) || !index) {
    return {};
  }
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  info->Load(MemOf(Member(stx, "info")).Get());
  FileMap members;
  auto shrink = [](IGCDBDataLongArray* r) {
    for (int32_t i = 0; i < 4; ++i) r->SetValue(r->GetValue(i) / 16, i);
  };
  if (IGCDBData* d = info->GetData("StxInfo/rect"); d != nullptr && d->GetType() == GLIB_CDB_LONGARRAY) {
    shrink(static_cast<IGCDBDataLongArray*>(d));
  }
  IGCDBNode* layers = info->GetNode("LayerInfo");
  if (layers == nullptr) return {};
  ref_ptr<GLibPGXSaver> saver(new GLibPGXSaver());
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = layers->NextChild(it)) {
    IGCDBData* r = layer->GetData("0/rect");
    IGCDBData* f = layer->GetData("0/filename");
    if (r == nullptr || r->GetType() != GLIB_CDB_LONGARRAY || f == nullptr || f->GetType() != GLIB_CDB_STRING) continue;
    auto* rect = static_cast<IGCDBDataLongArray*>(r);
    shrink(rect);
    const int32_t w = std::max(1, rect->GetValue(2) - rect->GetValue(0));
    const int32_t h = std::max(1, rect->GetValue(3) - rect->GetValue(1));
    ref_ptr<GLibBg> picture(new GLibBg());
    picture->Create(w, h, true, false);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) picture->GetLines()[y][x] = 0x80000000u | uint32_t(x * 40) << 16 | uint32_t(y * 30);
    }
    ref_ptr<GLibMemStream> out(new GLibMemStream());
    saver->Save(out.Get(), picture.Get());
    members[static_cast<IGCDBDataString*>(f)->GetString()] = StreamBytes(out.Get());
  }
  layers->EndChild(it);
  ref_ptr<GLibMemStream> tree(new GLibMemStream());
  info->Save(tree.Get());
  members["info"] = StreamBytes(tree.Get());
  return Archive(members);
}

// The standing picture `stx` with every face layer's rectangle side x side:
// a face of several frames (a blinking one) then takes its pose past the fuzz
// program's small picture budget at its second frame, so the pose is refused
// where its layers are read ahead of a page, its pictures small and quick.
Bytes WideFramesStx(const Bytes& stx, int32_t side) {
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  info->Load(MemOf(Member(stx, "info")).Get());
  std::set<std::string> bodies;
  if (IGCDBNode* base = info->GetNode("StxInfo/base")) {
    GLibCDBIter* it = base->BeginChild();
    while (IGCDBNode* b = base->NextChild(it)) {
      if (IGCDBNode* cloths = b->GetNode("cloth")) {
        GLibCDBIter* c = cloths->BeginData();
        while (IGCDBData* d = cloths->NextData(c)) {
          if (d->GetType() != GLIB_CDB_STRINGARRAY) continue;
          auto* names = static_cast<IGCDBDataStringArray*>(d);
          for (int32_t i = 0; i < names->GetCount(); ++i) bodies.insert(names->GetString(i));
        }
        cloths->EndData(c);
      }
    }
    base->EndChild(it);
  }
  IGCDBNode* layers = info->GetNode("LayerInfo");
  if (layers == nullptr) return {};
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = layers->NextChild(it)) {
    IGCDBData* r = layer->GetData("0/rect");
    if (bodies.count(layer->GetName()) != 0 || r == nullptr || r->GetType() != GLIB_CDB_LONGARRAY) continue;
    auto* rect = static_cast<IGCDBDataLongArray*>(r);
    const int32_t wide[4] = {0, 0, side, side};
    for (int32_t i = 0; i < 4; ++i) rect->SetValue(wide[i], i);
  }
  layers->EndChild(it);
  FileMap members;
  ref_ptr<IGArchive> reader;
  ref_ptr<IGCDBNode> index;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, reader)) || !reader || FAILED(reader->Open(MemOf(stx).Get())) ||
      FAILED(reader->GetIndex(index.PutRef())) || !index) {
    return {};
  }
  GLibCDBIter* files = index->BeginData();
  while (IGCDBData* d = index->NextData(files)) {
    std::string name = d->GetName();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name != "info") members[name] = Member(stx, d->GetName());
  }
  index->EndData(files);
  ref_ptr<GLibMemStream> tree(new GLibMemStream());
  info->Save(tree.Get());
  members["info"] = StreamBytes(tree.Get());
  return Archive(members);
}

// The rows of a CSV table (cells split as the table reader splits them).
std::vector<std::vector<std::string>> Rows(const Bytes& csv) {
  std::vector<std::vector<std::string>> rows;
  ref_ptr<GLibCsvRead> table(new GLibCsvRead());
  if (!table->Load(MemOf(csv).Get())) return rows;
  for (int32_t r = 0; r < table->GetRowCount(); ++r) {
    std::vector<std::string> cells;
    for (int32_t c = 0; c < table->GetColumnCount(r); ++c) cells.push_back(table->GetString(c, r));
    rows.push_back(cells);
  }
  return rows;
}

// A row as CSV (every cell quoted, quotes doubled).
std::string CsvRow(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) line += ',';
    line += '"';
    for (char c : cells[i]) line += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += '"';
  }
  return line + "\r\n";
}

// The cells of a column, by its header key, of every row that has one.
std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows, const char* key) {
  std::vector<std::string> cells;
  if (rows.empty()) return cells;
  for (size_t c = 0; c < rows[0].size(); ++c) {
    if (rows[0][c] != key) continue;
    for (size_t r = 1; r < rows.size(); ++r) {
      if (c < rows[r].size() && !rows[r][c].empty()) cells.push_back(rows[r][c]);
    }
  }
  return cells;
}

// The story played without a director (commands act, pages pass at once):
// its save and "gsave.dat" as the player writes them.
bool PlayStory(const fs::path& demo, Bytes* save, Bytes* gsave, Bytes* plainGlobal, Bytes* stateTree) {
  GLibRegisterScenarioFactory();
  ref_ptr<IGScPlayer> made;
  GLibCreateInstance(CLSID_GLibScenario, made);
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (player == nullptr || !system) return false;
  const fs::path globalPath = demo / "gsave.dat";
  system->GetString("app/name")->SetString(kAppName);
  system->GetString("global_savedata/filename")->SetString(globalPath.c_str());
  system->GetString("folder/scenario")->SetString((demo / "loose" / "scenario").c_str());
  player->SetLogStream(nullptr, false);
  if (FAILED(player->Initialize(system.Get(), true)) || FAILED(player->ResetGame(game_assets::kStartLabel))) {
    return false;
  }
  player->Run(nullptr);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  if (FAILED(player->Save(out.Get(), "seed"))) return false;
  *save = StreamBytes(out.Get());
  ref_ptr<IGCDBNode> tree;
  SaveFileHeader header;
  if (SUCCEEDED(player->ReadSaveData(MemOf(*save).Get(), &header, tree.PutRef())) && tree) {
    ref_ptr<GLibMemStream> s(new GLibMemStream());
    tree->Save(s.Get());
    *stateTree = StreamBytes(s.Get());
  }
  player->SaveGlobalData();
  // The file is queued on the writer thread: read it once it is on disk.
  GLibFlushFileWrites();
  *gsave = ReadFile(globalPath);
  ref_ptr<GLibMemStream> plain(new GLibMemStream());
  player->GetGlobalCDB()->Save(plain.Get());
  *plainGlobal = StreamBytes(plain.Get());
  player->Terminate();
  return !save->empty() && !gsave->empty();
}

// A save of the save target's own script, taken on its third page with two
// pages in the backlog: it restores whole there.
Bytes ScriptSave() {
  ref_ptr<IGScPlayer> made;
  GLibCreateInstance(CLSID_GLibScenario, made);
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (player == nullptr || !system) return {};
  system->GetString("app/name")->SetString("fuzz");
  player->SetLogStream(nullptr, false);
  player->Initialize(system.Get(), false);
  const Bytes script(kScenarioFuzzSaveScript, kScenarioFuzzSaveScript + sizeof(kScenarioFuzzSaveScript) - 1);
  if (FAILED(player->AppendFile(MemOf(script).Get(), "fuzz")) || FAILED(player->ResetGame("fuzz"))) return {};
  player->Run(nullptr);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  if (FAILED(player->Save(out.Get(), "fuzz"))) return {};
  player->Terminate();
  return StreamBytes(out.Get());
}

// The save with a small JPEG thumbnail put in (the header's thumbnail size
// is not part of its checksum).
Bytes WithThumbnail(const Bytes& save) {
  if (save.size() < sizeof(SaveFileHeader) + 4) return {};
  SaveFileHeader h;
  std::memcpy(&h, save.data(), sizeof(h));
  const size_t block = sizeof(h) + size_t(std::max(h.infoSize, 0));
  if (block + 4 > save.size()) return {};
  ref_ptr<GLibBg> picture(new GLibBg());
  picture->Create(80, 60, false, false);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) picture->GetLines()[y][x] = 0xFF000000u | uint32_t(x * 3) << 16 | uint32_t(y * 4) << 8;
  }
  ref_ptr<GLibJPEGSaver> saver(new GLibJPEGSaver());
  saver->SetOption("<jpeg quality=50 baseline=enable method=fast>");
  ref_ptr<GLibMemStream> jpeg(new GLibMemStream());
  if (saver->Save(jpeg.Get(), picture.Get()) != 1) return {};
  const Bytes j = StreamBytes(jpeg.Get());
  h.thumbnailWidth = 80;
  h.thumbnailHeight = 60;
  Bytes out(save.begin(), save.begin() + long(block));
  std::memcpy(out.data(), &h, sizeof(h));
  const uint32_t n = static_cast<uint32_t>(j.size());
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  out.insert(out.end(), j.begin(), j.end());
  out.insert(out.end(), save.begin() + long(block) + 4, save.end());
  return out;
}

// The save with its body replaced by the plain state tree, marked "P" for
// the save target, which packs and scrambles it itself.
Bytes WithPlainBody(const Bytes& save, const Bytes& tree) {
  if (save.size() < sizeof(SaveFileHeader) + 4 || tree.empty()) return {};
  SaveFileHeader h;
  std::memcpy(&h, save.data(), sizeof(h));
  const size_t block = sizeof(h) + size_t(std::max(h.infoSize, 0));
  uint32_t n = 0;
  std::memcpy(&n, save.data() + block, 4);
  const size_t body = block + 4 + n;
  if (body > save.size()) return {};
  Bytes out(save.begin(), save.begin() + long(body));
  out[0] = 'P';
  out.insert(out.end(), tree.begin(), tree.end());
  return out;
}

std::string DebugPayload(const std::string& body) {
  return "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\n" + body + "###AVG_DEBUG_EXCEL_DATA_END###\r\n";
}

// A small font file written by the engine: three glyphs of a 12-pixel face.
Bytes FontFile(const fs::path& dir) {
  ref_ptr<GLibFont> font(new GLibFont());
  if (FAILED(font->CreateFromFace(12, nullptr, 1))) return {};
  for (uint16_t code : {uint16_t(0x41), uint16_t(0x82A0), uint16_t(0x8ABF)}) {
    ref_ptr<GLibBg> glyph(new GLibBg());
    glyph->Create(6 + code % 5, 12, true, false);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < glyph->GetSizeV()->cx; ++x) glyph->GetLines()[y][x] = uint32_t((x * 40 + y * 20) & 0xFF) << 24;
    }
    font->SetGlyph(code, glyph.Get(), nullptr);
  }
  const fs::path path = dir / "seed.fnt";
  if (font->SaveFontFile(path.c_str(), 0, 0) != 1) return {};
  return ReadFile(path);
}

int MakeSeeds(const std::string& root) {
  std::string error;
  demo_data::DemoData data;
  if (!demo_data::BuildDemoData(&data, &error)) {
    std::fprintf(stderr, "demo data: %s\n", error.c_str());
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "petallamp_seeds_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path demo = tmpl;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{demo};
  if (!demo_data::WriteDemoData(data, demo.string(), &error)) {
    std::fprintf(stderr, "demo data: %s\n", error.c_str());
    return 1;
  }
  Seeds seeds(root);
  const FileMap& scenario = data.groups["scenario"];
  const FileMap& bcs = data.groups["bcs"];
  const FileMap& pic = data.groups["pic"];

  // Scripts, tables and the table reader.
  static const char* const kTables[9] = {"_cg",       "_bg",     "_stand",   "_music",  "_event",
                                         "_variable", "_define", "_project", "_chapter"};
  for (const auto& [name, bytes] : scenario) {
    const bool table = name[0] == '_';
    if (!table) seeds.Put("script", name, bytes);
    seeds.Put(EndsWith(name, ".bcs") ? "bcs" : "table", name, bytes);
  }
  for (const auto& [name, bytes] : bcs) {
    seeds.Put("bcs", name, bytes);
    seeds.Put("table", name, bytes);
    if (name[0] != '_') seeds.Put("script", name, bytes);
  }
  for (int i = 0; i < 9; ++i) {
    const std::string name = kTables[i];
    if (scenario.count(name + ".csv")) seeds.Put("tables", name + ".csv", uint8_t(i), scenario.at(name + ".csv"));
    if (bcs.count(name + ".bcs")) seeds.Put("tables", name + ".bcs", uint8_t(0x80 | i), bcs.at(name + ".bcs"));
  }

  // The stage: the whole story, and each of its pages alone below a label
  // (quick inputs that each reach one effect column).
  const Bytes story = scenario.at("t01.csv");
  seeds.Put("stage", "t01.csv", story);
  const auto rows = Rows(story);
  if (!rows.empty()) {
    for (size_t r = 1; r < rows.size(); ++r) {
      std::vector<std::string> label(rows[0].size());
      label[0] = "1";
      if (rows[0].size() > 1) label[1] = "@seed";
      std::vector<std::string> page = rows[r];
      if (!page.empty()) page[0] = "2";
      const std::string text = CsvRow(rows[0]) + CsvRow(label) + CsvRow(page);
      seeds.Put("stage", "t01_row" + std::to_string(r) + ".csv", TextBytes(text));
      seeds.Put("script", "t01_row" + std::to_string(r) + ".csv", TextBytes(text));
    }
  }

  // Page texts, with the shape byte of the markup targets in front.
  std::vector<std::string> texts = Column(rows, "%text%");
  texts.push_back("<#ff0000>\x8A\xBF\x8E\x9A=\x82\xA9\x82\xF1\x82\xB6<#ffffff>ab\ncd");
  texts.push_back("\x81\x83\x8A\xBF\x8E\x9A\x81\x81\x82\xA9\x82\xF1\x82\xB6\x81\x84\x81\xE1\x82\xA0\x81\xE2");
  for (size_t i = 0; i < texts.size(); ++i) {
    seeds.Put("text_markup", "text" + std::to_string(i), uint8_t(0x40 + i * 7), TextBytes(texts[i]));
    seeds.Put("message_markup", "text" + std::to_string(i), uint8_t(0x21 + i * 6), TextBytes(texts[i]));
  }

  // Messages of the debug link: rows of the story to play, a place in it,
  // and the forms that are refused.
  std::string block;
  for (size_t r = 0; r < rows.size() && r < 6; ++r) block += CsvRow(rows[r]);
  seeds.Put("debug_link", "exec_this", TextBytes(DebugPayload("exec_this\r\nbegin\r\n" + block + "end\r\n")));
  seeds.Put("debug_link", "exec_from", TextBytes(DebugPayload("exec_from,main,4,x\r\n")));
  seeds.Put("debug_link", "bad_command", TextBytes(DebugPayload("bogus\r\n")));
  seeds.Put("debug_link", "no_begin", TextBytes(DebugPayload("exec_this\r\n1,,x\r\nend\r\n")));

  // Standing pictures: the STX files, their archives and description trees.
  FileMap small;
  for (const auto& [name, bytes] : pic) {
    if (EndsWith(name, ".stx")) {
      // The reader's seeds: each file in miniature (quick), and the smallest whole.
      if (name == "st/st_mina.stx") seeds.Put("stx", name, bytes);
      seeds.Put("stx", name + ".small", MiniatureStx(bytes));
      if (name == "st/st_ena.stx") seeds.Put("stx", name + ".wide_frames", WideFramesStx(MiniatureStx(bytes), 800));
      seeds.Put("archive", name, bytes);
      seeds.Put("cdb", name + ".info", Member(bytes, "info"));
    }
    if (bytes.size() > kSmallFile) continue;
    if (EndsWith(name, ".pgx")) seeds.Put("pgx", name, bytes);
    if (EndsWith(name, ".jgx")) seeds.Put("jgx", name, bytes);
    if (EndsWith(name, ".jpg")) seeds.Put("jpeg", name, bytes);
    if (EndsWith(name, ".png")) seeds.Put("png", name, bytes);
    if (EndsWith(name, ".bmp")) seeds.Put("bmp", name, bytes);
    if (EndsWith(name, ".amp")) seeds.Put("amap", name, bytes);
    if (small.size() < 6) small["pic/" + name] = bytes;
  }
  for (const char* group : {"se", "voice"}) {
    for (const auto& [name, bytes] : data.groups[group]) {
      if (bytes.size() <= kSmallFile * 2) seeds.Put("wav", name, bytes);
    }
  }

  // Archives as the game mounts them: the patch, and a small one of the
  // game's layout (tables, a script, a standing picture, a few pictures).
  const Bytes patch = ReadFile(demo / game_assets::kPatchArchive);
  seeds.Put("mount", "patch.dat", patch);
  seeds.Put("archive", "patch.dat", patch);
  for (const char* name : {"_project.csv", "_stand.csv", "t01.csv"}) small[std::string("scenario/") + name] = scenario.at(name);
  small["pic/st/st_mina.stx"] = pic.at("st/st_mina.stx");
  small[game_assets::kAliasMember] = TextBytes("pic");
  const Bytes smallArchive = Archive(small);
  seeds.Put("mount", "small.dat", smallArchive);
  seeds.Put("archive", "small.dat", smallArchive);
  seeds.Put("config", "demo_config.cfg", ReadFile(demo / "config.cfg"));
  seeds.Put("config", "demo_data_config.cfg", ReadFile(demo / "data" / "config.cfg"));

  // The save, "gsave.dat", and what they are made of.
  Bytes save, gsave, plainGlobal, stateTree;
  if (!PlayStory(demo, &save, &gsave, &plainGlobal, &stateTree)) {
    std::fprintf(stderr, "the story did not leave a save\n");
    return 1;
  }
  seeds.Put("save", "story.sav", save);
  seeds.Put("save", "thumbnail.sav", WithThumbnail(save));
  seeds.Put("save", "plain_body.sav", WithPlainBody(save, stateTree));
  seeds.Put("save", "fuzz_script.sav", ScriptSave());
  seeds.Put("gsave", "gsave.dat", 1, gsave);
  seeds.Put("gsave", "global_tree", 0, plainGlobal);
  seeds.Put("seal_stream", "gsave.dat", gsave);
  seeds.Put("cdb", "global_tree", plainGlobal);
  seeds.Put("cdb", "state_tree", stateTree);
  for (const Bytes* b : {&stateTree, &plainGlobal}) {
    ref_ptr<IGBuffer> packed = GLibLZSSCompressToBuffer(b->data(), static_cast<uint32_t>(b->size()));
    if (packed) {
      seeds.Put("lzss", b == &stateTree ? "state_tree.lzss" : "global_tree.lzss",
                Bytes(packed->GetData(), packed->GetData() + packed->GetSize()));
    }
  }
  ref_ptr<IGBuffer> packedStory = GLibLZSSCompressToBuffer(story.data(), static_cast<uint32_t>(story.size()));
  if (packedStory) {
    seeds.Put("lzss", "t01.lzss", Bytes(packedStory->GetData(), packedStory->GetData() + packedStory->GetSize()));
  }
  seeds.Put("font_file", "seed.fnt", FontFile(demo));

  std::printf("%d seeds in %s\n", seeds.Count(), root.c_str());
  return seeds.Failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const int result = MakeSeeds(argv[1]);
  GLibReleaseInterfaceMng();
  return result;
}
