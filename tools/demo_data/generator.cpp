/*
 * Builds a fixed set of demo game data in memory and writes it to disk in several layouts.
 * BuildDemoData fills DemoData::groups, a map from group name to member files, with pictures,
 * character archives, sounds and scenario sheets. WriteDemoData then writes it four ways: one
 * archive per group with a config, one merged archive with its own config, loose folders, and
 * loose BCS files. Both call EnsureEngine first, because the archive, tree and CSV objects come
 * from the engine. The random generator is reseeded from a name before each picture, character
 * file, BCS form and archive, so each output's bytes depend on its name rather than on what was
 * generated before it.
 */
#include "tools/demo_data/generator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_stream.h"
#include "game/assets/game_assets.h"
#include "platform/random.h"
#include "tools/demo_data/images.h"
#include "tools/demo_data/scenario.h"
#include "tools/demo_data/scenery.h"
#include "tools/demo_data/text.h"
#include "tools/demo_data/theme.h"
#include "tools/demo_data/wav_writer.h"

namespace fs = std::filesystem;

namespace demo_data {
namespace {

// Hashes the bytes of the name FNV-1a style, then mixes in kDemoSeed, so the same name always
// yields the same seed from run to run.
uint32_t NameSeed(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return kDemoSeed ^ h;
}

// The cast to unsigned char keeps tolower defined for bytes above 127; WriteDemoData uses the
// result to find member names that differ only in case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the whole stream from its start, since writing leaves the position at the end; the buffer
// shrinks to what Read actually returns, and an empty stream gives empty bytes without calling
// Read.
Bytes MemBytes(GLibMemStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- pictures ----

// The robe of a character's cloth.
Argb RobeColour(const std::string& id, const std::string& cloth) {
  // A substring match on the id picks the palette; cloth "b" takes the second colour of each pair,
  // and any other cloth takes the first.
  const bool mina = id.find("mina") != std::string::npos;
  if (cloth == "b") return mina ? Rgba(58, 132, 136) : Rgba(184, 92, 116);
  return mina ? Rgba(226, 140, 90) : Rgba(70, 84, 160);
}

// Writes only row 0, 256 pixels wide: a grey ramp, or a warm ramp where i=0 gives (15,10,0) and
// i=255 gives (255,210,150), with the red clamped at 255.
void DrawColourTable(Canvas& c, bool sepia) {
  for (int i = 0; i < 256; ++i) {
    c.Set(i, 0, sepia ? Rgba(std::min(255, i * 240 / 255 + 15), i * 200 / 255 + 10, i * 150 / 255) : Rgba(i, i, i));
  }
}

// ---- sounds ----

Bytes EncodeSound(const Pcm& pcm, int format, int loopMs, std::string* error) {
  // Converts the loop start from milliseconds to frames in 64 bits; for example, 500 ms at 22050
  // Hz gives frame 11025, and a negative time becomes -1. Code 1 picks IMA ADPCM, 2 Vorbis and
  // anything else plain PCM; only the Vorbis encoder receives the error string.
  const int loopFrame = loopMs < 0 ? -1 : static_cast<int>(int64_t(loopMs) * pcm.rate / 1000);
  switch (format) {
    case 1:
      return WavImaAdpcm(pcm, loopFrame);
    case 2:
      return WavVorbis(pcm, loopFrame, error);
    default:
      return WavPcm(pcm, loopFrame);
  }
}

// Empty bytes count as a failed encode; an error the encoder already set is kept, and otherwise a
// generic one is written. A later sound with the same path replaces the earlier one.
bool AddSound(DemoData* data, const std::string& path, const Bytes& bytes, std::string* error) {
  std::string group, member;
  if (bytes.empty()) {
    if (error->empty()) *error = "could not encode " + path;
    return false;
  }
  if (!game_assets::SplitAssetPath(path, &group, &member)) {
    *error = "no group for " + path;
    return false;
  }
  data->groups[group][member] = bytes;
  return true;
}

// The "jgx" encoder is used only when format is exactly "jgx"; otherwise the member name chooses
// the encoder. On failure the member name is put in front of the encoder's message.
bool AddPicture(FileMap& group, const std::string& member, const Canvas& c, std::string* error,
                const char* format = nullptr) {
  // Each file's bytes depend on its own name only, not on what came before.
  platform::SeedRandom(NameSeed(member));
  Bytes bytes =
      format != nullptr && std::string(format) == "jgx" ? EncodeJgx(c, error) : EncodeByName(member, c, error);
  if (bytes.empty()) {
    *error = member + ": " + *error;
    return false;
  }
  group[member] = std::move(bytes);
  return true;
}

// ---- standing pictures ----

// One layer of a character file: member picture, rectangle, option.
struct StxLayer {
  std::string name;
  // Screen coordinates of the layer; its picture is (right-left) by (bottom-top) pixels.
  int left, top, right, bottom;
  // Null means no option node; BuildStx sets "eye" only on the first layer of a face with several
  // layers.
  const char* option;
};

// A character file: an archive whose "info" tree names bodies and faces.
// Faces map to base 0; each face lists its layers (more than one: blinking).
// The character's rectangle is the whole screen with the figure in its
// middle: the stage lays characters out by moving that rectangle (0 is the
// centre) and stands its bottom on the screen's bottom edge. The close-up
// figure is twice as large, so its legs run below the screen.
Bytes BuildStx(const std::string& id, bool large, const std::vector<std::string>& cloths,
               const std::vector<std::vector<std::string>>& faces, std::string* error) {
  // Small figure: 240x420 with left=(800-240)/2=280 and top=600-420=180, so its bottom meets the
  // screen's bottom at 600. Large figure: 480x840 with left=160 and top=40, so its bottom lies at
  // 880.
  const int scale = large ? 2 : 1;
  const int w = 240 * scale, h = 420 * scale;
  const int sw = 800, sh = 600;
  const int left = (sw - w) / 2, top = large ? 40 : sh - h;
  std::vector<StxLayer> layers;
  for (const auto& c : cloths) layers.push_back({"body_" + c, left, top, left + w, top + h, nullptr});
  for (const auto& face : faces) {
    for (size_t i = 0; i < face.size(); ++i) {
      const bool eye = face.size() > 1;
      // The face layer sits at a fixed offset in the figure; for the small figure that is x
      // 360..440 and y 240..300.
      layers.push_back({face[i], left + 80 * scale, top + 60 * scale, left + 160 * scale, top + 120 * scale,
                        eye && i == 0 ? "eye" : nullptr});
    }
  }
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (!info.IsValid()) {
    *error = "no tree for " + id;
    return {};
  }
  IGCDBDataLongArray* rect = info->GetLongArray("StxInfo/rect");
  // SetValue takes the value first and the index second; the character rectangle is 0,0,800,600.
  rect->SetValue(0, 0);
  rect->SetValue(0, 1);
  rect->SetValue(sw, 2);
  rect->SetValue(sh, 3);
  for (const auto& c : cloths)
    info->GetStringArray(("StxInfo/base/0/cloth/" + c).c_str())->SetString(("body_" + c).c_str(), 0);
  for (size_t f = 0; f < faces.size(); ++f) {
    const std::string n = std::to_string(f + 1);
    // Faces are numbered from 1, and each face's value 0 ties it to base 0.
    info->GetLong(("StxInfo/face/" + n).c_str())->SetValue(0);
    IGCDBDataStringArray* list = info->GetStringArray(("StxInfo/base/0/face/" + n).c_str());
    for (size_t i = 0; i < faces[f].size(); ++i) list->SetString(faces[f][i].c_str(), static_cast<int32_t>(i));
  }
  FileMap members;
  for (const StxLayer& l : layers) {
    // Each layer gets a node LayerInfo/<name>/0 holding its picture file name, its rectangle and,
    // when set, its option; the loop paints that picture in the same pass.
    const std::string node = "LayerInfo/" + l.name + "/0";
    info->GetString((node + "/filename").c_str())->SetString((l.name + ".pgx").c_str());
    IGCDBDataLongArray* r = info->GetLongArray((node + "/rect").c_str());
    r->SetValue(l.left, 0);
    r->SetValue(l.top, 1);
    r->SetValue(l.right, 2);
    r->SetValue(l.bottom, 3);
    if (l.option != nullptr) info->GetString((node + "/option").c_str())->SetString(l.option);
    Canvas c(l.right - l.left, l.bottom - l.top, true);
    c.Fill(0);
    // A "body_" prefix marks a body layer, and the text after its five characters is the cloth
    // that picks the robe colour.
    if (l.name.rfind("body_", 0) == 0) {
      const Figure figure{id.find("mina") != std::string::npos ? 1 : 0, RobeColour(id, l.name.substr(5)),
                          static_cast<float>(scale), false};
      PaintFigureBody(c, 0, 0, figure);
    } else {
      // Eyes open, half and shut by the layer's name; the face number picks the mouth.
      const int lid = l.name.find("_half") != std::string::npos ? 1 : l.name.find("_shut") != std::string::npos ? 2 : 0;
      // The fifth character gives the face number: "face2" gives '2'-'1'=1, "face1_half" gives
      // face 0 with lid 1, and names of four characters or fewer use 0; the clamp keeps the value
      // within 0..2.
      const int face = l.name.size() > 4 ? l.name[4] - '1' : 0;
      PaintFigureFace(c, 0, 0, static_cast<float>(scale), lid, std::clamp(face, 0, 2));
    }
    // The ".pgx" suffix is part of the member name, so it takes part both in choosing the encoder
    // and in the picture's seed.
    if (!AddPicture(members, l.name + ".pgx", c, error)) return {};
  }
  ref_ptr<IGBuffer> tree;
  // A zero return or an empty buffer from SaveToBuffer is treated as failure.
  if (info->SaveToBuffer(tree.PutRef()) == 0 || !tree.IsValid()) {
    *error = "cannot save the tree of " + id;
    return {};
  }
  members["info"] = Bytes(static_cast<const uint8_t*>(tree->GetData()),
                          static_cast<const uint8_t*>(tree->GetData()) + tree->GetSize());
  // Reseeded after all layers are painted, so the archive's bytes depend only on the id and the
  // size flag, whatever the layers consumed.
  platform::SeedRandom(NameSeed(id + (large ? "/large" : "")));
  // The archive is built in a memory stream, and members go in name order because FileMap is
  // iterated in order, so "info" lands among the .pgx files by sort order.
  ref_ptr<IGArchive> archive(new GLibArchive2());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  if (FAILED(archive->BeginCreate(out.Get()))) {
    *error = "cannot start the character file " + id;
    return {};
  }
  for (const auto& [name, bytes] : members) {
    if (FAILED(archive->AddFileFromMemory(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())))) {
      *error = "cannot add " + name + " to the character file " + id;
      return {};
    }
  }
  if (FAILED(archive->EndCreate())) {
    *error = "cannot finish the character file " + id;
    return {};
  }
  return MemBytes(out.Get());
}

// ---- files ----

bool WriteFileAtomic(const fs::path& path, const Bytes& bytes, std::string* error) {
  // Writes to "<path>.tmp" and then renames it over the target, so readers never see a
  // half-written file; a create_directories error is ignored here and shows up when the open
  // fails.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // When the open fails the stream stays failed, so the single check below catches both open and
    // write failures, and the temporary file is then removed.
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      *error = "cannot write " + temp.string();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    *error = "cannot rename " + temp.string() + " to " + path.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool WriteArchive(const fs::path& path, const FileMap& files, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Seeded from the file name alone, not its folder, so two archives with the same name and the
  // same members come out the same wherever they are written.
  platform::SeedRandom(NameSeed(path.filename().string()));
  ref_ptr<IGArchive> archive(new GLibArchive2());
  // Create writes straight to the final path; on a failed add or finish, whatever it wrote stays
  // in place.
  if (FAILED(archive->Create(path.string().c_str()))) {
    *error = "cannot create the archive " + path.string();
    return false;
  }
  for (const auto& [name, bytes] : files) {
    if (FAILED(archive->AddFileFromMemory(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())))) {
      *error = "cannot add " + name + " to " + path.string();
      return false;  // the unfinished archive is dropped with the object
    }
  }
  if (FAILED(archive->EndCreate())) {
    *error = "cannot finish the archive " + path.string();
    return false;
  }
  return true;
}

// Fixed sections come first, then one archive line per key in the fixed order data, pic, scenario,
// se, voice, music, add; keys missing from the map are skipped, and map keys outside that list are
// ignored.
std::string ConfigText(const std::map<std::string, std::string>& archive) {
  std::string t =
      "[system]\n"
      "module=./module/\n"
      "[setting]\n"
      "screen=window\n"
      "pos=0,0\n"
      "[config]\n"
      "enable_d3d=true\n"
      "enable_no_resolution_change=true\n"
      "savedest=\n"
      "[archive]\n";
  for (const char* key : {"data", "pic", "scenario", "se", "voice", "music", "add"}) {
    auto it = archive.find(key);
    if (it != archive.end()) t += std::string(key) + "=" + it->second + "\n";
  }
  return t;
}

}  // namespace

// Lists the same root archive names that WriteDemoData writes: each group in kGroups order with
// ".dat", then the patch archive.
std::vector<std::string> ArchiveNames() {
  std::vector<std::string> names;
  for (const char* g : game_assets::kGroups) names.push_back(std::string(g) + ".dat");
  names.push_back(game_assets::kPatchArchive);
  return names;
}

bool EnsureEngine(std::string* error) {
  // The interface manager is created only once; later calls skip straight to the scrambler
  // manager, which is created on every call.
  if (GLibGetInterfaceMng() == nullptr) {
    GLibInstallEngineFactories();
    if (FAILED(GLibCreateInterfaceMng()) || GLibGetInterfaceMng() == nullptr) {
      *error = "the interface manager could not be created";
      return false;
    }
  }
  // The scrambler manager seeds the generator when it is made: make it first.
  ref_ptr<IGSecureMng> secure;
  if (FAILED(GLibCreateInstance(CLSID_GLibSecureMng, secure)) || !secure.IsValid()) {
    *error = "the scrambler manager is not available";
    return false;
  }
  return true;
}

// On failure the groups may be partly filled and error holds the first failing step. Generation
// order: fixed pictures, story pictures, characters, patch, sounds, then scenario.
bool BuildDemoData(DemoData* data, std::string* error) {
  error->clear();
  if (!EnsureEngine(error)) return false;
  data->groups.clear();
  if (!CheckFonts(error)) return false;
  platform::SeedRandom(kDemoSeed);

  // Fixed-name pictures of the shared table.
  for (const game_assets::PictureDef& pic : game_assets::FixedPictures()) {
    std::string group, member;
    if (!game_assets::SplitAssetPath(pic.path, &group, &member)) {
      *error = std::string("no group for ") + pic.path;
      return false;
    }
    Canvas c(pic.width, pic.height, true);
    if (!c.Valid()) {
      *error = std::string("cannot make a surface for ") + pic.path;
      return false;
    }
    // Only the two colour tables are drawn as ramps, and sepia is chosen by which of the two paths
    // matched; every other fixed picture is drawn from the theme.
    if (pic.path == std::string(game_assets::kSepiaTable) || pic.path == std::string(game_assets::kMonoTable)) {
      DrawColourTable(c, pic.path == std::string(game_assets::kSepiaTable));
    } else {
      DrawThemedPicture(c, pic);
    }
    // A layout is attached only when the picture declares cells.
    if (pic.cells > 0 && !c.SetLayout(pic.cells, pic.layers)) {
      *error = std::string("cannot attach the layout of ") + pic.path;
      return false;
    }
    if (!AddPicture(data->groups[group], member, c, error)) return false;
  }

  // Story pictures named by the tables.
  for (const StoryPicture& p : StoryPictures()) {
    Canvas c(p.width, p.height, p.alpha);
    DrawStoryPicture(c, p);
    // Every story picture goes into the "pic" group under its own path, and its format may pick
    // the "jgx" encoder.
    if (!AddPicture(data->groups["pic"], p.path, c, error, p.format)) return false;
  }
  // Standing characters, with the large twin of the first.
  struct Character {
    const char* id;
    std::vector<std::string> cloths;
    std::vector<std::vector<std::string>> faces;
    bool large;
  };
  const Character characters[] = {
      {"st/st_ena.stx", {"a", "b"}, {{"face1", "face1_half", "face1_shut"}, {"face2"}, {"face3"}}, true},
      {"st/st_mina.stx", {"a", "b"}, {{"face1"}, {"face2"}}, false},
  };
  for (const Character& ch : characters) {
    Bytes stx = BuildStx(ch.id, false, ch.cloths, ch.faces, error);
    if (stx.empty()) return false;
    data->groups["pic"][ch.id] = std::move(stx);
    if (ch.large) {
      std::string large = ch.id;
      // The large id gets "l_" after the last slash, so "st/st_ena.stx" becomes "st/l_st_ena.stx";
      // with no slash, rfind gives npos, npos+1 is 0, and the prefix goes at the start.
      large.insert(large.rfind('/') + 1, "l_");
      Bytes big = BuildStx(large, true, ch.cloths, ch.faces, error);
      if (big.empty()) return false;
      data->groups["pic"][large] = std::move(big);
    }
  }

  FileMap& patch = data->groups["patch"];
  // The patch group's alias member holds the plain text "pic".
  patch[game_assets::kAliasMember] = TextBytes("pic");
  for (const StoryPicture& p : PatchPictures()) {
    Canvas c(p.width, p.height, p.alpha);
    DrawStoryPicture(c, p);
    if (!AddPicture(patch, p.path, c, error)) return false;
  }

  // Sounds: the fixed ones, then the story's.
  uint32_t seed = 1;
  for (const game_assets::SoundDef& s : game_assets::FixedSounds()) {
    const std::string path = s.path;
    // The path picks the voice: a "music/" or "voice/" prefix, then "chime" anywhere, otherwise a
    // beep.
    Voice kind = Voice::kBeep;
    if (path.rfind("music/", 0) == 0)
      kind = Voice::kMusic;
    else if (path.rfind("voice/", 0) == 0)
      kind = Voice::kSpeech;
    else if (path.find("chime") != std::string::npos)
      kind = Voice::kChime;
    const Pcm pcm = Synthesize(kind, s.rate, s.channels, s.lengthMs, seed++);
    // Maps the table's format onto EncodeSound's codes.
    const int format = s.format == game_assets::SoundFormat::kImaAdpcm ? 1
                       : s.format == game_assets::SoundFormat::kVorbis ? 2
                                                                       : 0;
    if (!AddSound(data, path, EncodeSound(pcm, format, s.loopStartMs, error), error)) return false;
  }
  for (const StorySound& s : StorySounds()) {
    Voice kind = s.kind == StorySoundKind::kMusic   ? Voice::kMusic
                 : s.kind == StorySoundKind::kVoice ? Voice::kSpeech
                                                    : Voice::kNoise;
    // Story music is 44100 Hz stereo; voices and the rest are 22050 Hz mono.
    const int rate = s.kind == StorySoundKind::kMusic ? 44100 : 22050;
    const int channels = s.kind == StorySoundKind::kMusic ? 2 : 1;
    const Pcm pcm = Synthesize(kind, rate, channels, s.lengthMs, seed++);
    if (!AddSound(data, s.path, EncodeSound(pcm, s.format, s.loopStartMs, error), error)) return false;
  }

  // Scenario: tables as CSV with their BCS twins aside, scripts as CSV or BCS.
  FileMap& scenario = data->groups["scenario"];
  FileMap& bcs = data->groups["bcs"];
  // Parses the CSV text back through the engine reader and saves its BCS form; a sheet with no
  // rows counts as failure. The map entry passed in as out already exists when this fails, but the
  // whole build then returns false.
  auto toBcs = [&](const std::string& csv, const std::string& name, Bytes* out) {
    platform::SeedRandom(NameSeed(name));
    ref_ptr<GLibMemStream> in(new GLibMemStream());
    in->Write(csv.data(), static_cast<uint32_t>(csv.size()));
    in->Seek(0);
    ref_ptr<GLibCsvRead> table(new GLibCsvRead());
    ref_ptr<GLibMemStream> outStream(new GLibMemStream());
    if (!table->Load(in.Get()) || table->GetRowCount() == 0 || !table->SaveBcs(outStream.Get())) {
      *error = "cannot build the BCS form of " + name;
      return false;
    }
    *out = MemBytes(outStream.Get());
    return true;
  };
  // Each table is kept twice: as CSV in "scenario" and as BCS in the "bcs" group.
  for (const Sheet& sheet : ScenarioTables()) {
    std::string csv;
    if (!SheetToCsv(sheet, &csv, error)) return false;
    scenario[sheet.name + ".csv"] = TextBytes(csv);
    if (!toBcs(csv, sheet.name, &bcs[sheet.name + ".bcs"])) return false;
  }
  for (const Sheet& sheet : ScenarioScripts()) {
    std::string csv;
    if (!SheetToCsv(sheet, &csv, error)) return false;
    // A script is kept in one form only: BCS when bcsOnly is set, otherwise CSV.
    if (sheet.bcsOnly) {
      if (!toBcs(csv, sheet.name, &scenario[sheet.name + ".bcs"])) return false;
    } else {
      scenario[sheet.name + ".csv"] = TextBytes(csv);
    }
  }
  std::string check;
  if (!SheetToCsv(CheckScript(), &check, error)) return false;
  scenario[CheckScript().name + ".csv"] = TextBytes(check);
  return true;
}

// A group that does not exist reads as the shared empty map, so its archive or folder is still
// written, just with no members.
bool WriteDemoData(const DemoData& data, const std::string& outDir, std::string* error) {
  error->clear();
  if (!EnsureEngine(error)) return false;
  const fs::path root(outDir);
  auto group = [&](const std::string& name) -> const FileMap& {
    static const FileMap kEmpty;
    auto it = data.groups.find(name);
    return it == data.groups.end() ? kEmpty : it->second;
  };

  // One archive per group, and the patch.
  std::map<std::string, std::string> keys;
  // Maps each group to its archive file name, which becomes that group's key in the root config.
  for (const char* g : game_assets::kGroups) {
    const std::string file = std::string(g) + ".dat";
    if (!WriteArchive(root / file, group(g), error)) return false;
    keys[g] = file;
  }
  if (!WriteArchive(root / game_assets::kPatchArchive, group("patch"), error)) return false;
  keys["add"] = game_assets::kPatchArchive;
  if (!WriteFileAtomic(root / "config.cfg", TextBytes(ConfigText(keys)), error)) return false;

  // One archive for everything: member names must not meet across groups.
  FileMap all;
  // Names are compared lower-cased, so "A.pgx" and "a.pgx" in two groups stop the write; only
  // kGroups are merged, and the patch keeps its own archive beside the merged one.
  std::set<std::string> seen;
  for (const char* g : game_assets::kGroups) {
    for (const auto& [name, bytes] : group(g)) {
      if (!seen.insert(Lower(name)).second) {
        *error = "the name " + name + " stands in two groups";
        return false;
      }
      all[name] = bytes;
    }
  }
  const fs::path dataDir = root / "data";
  if (!WriteArchive(dataDir / game_assets::kDataArchive, all, error)) return false;
  if (!WriteArchive(dataDir / game_assets::kPatchArchive, group("patch"), error)) return false;
  // The merged layout's config names only the data and add archives.
  if (!WriteFileAtomic(
          dataDir / "config.cfg",
          TextBytes(ConfigText({{"data", game_assets::kDataArchive}, {"add", game_assets::kPatchArchive}})), error))
    return false;

  // Loose folders.
  const fs::path loose = root / "loose";
  std::map<std::string, std::string> looseKeys;
  // Each group's folder is named after the group, and the config keys point at those folder names.
  for (const char* g : game_assets::kGroups) {
    for (const auto& [name, bytes] : group(g))
      if (!WriteFileAtomic(loose / g / name, bytes, error)) return false;
    looseKeys[g] = g;
  }
  for (const auto& [name, bytes] : group("patch"))
    if (!WriteFileAtomic(loose / "patch" / name, bytes, error)) return false;
  looseKeys["add"] = "patch";
  if (!WriteFileAtomic(loose / "config.cfg", TextBytes(ConfigText(looseKeys)), error)) return false;

  // BCS forms are written only as loose files under bcs/scenario.
  for (const auto& [name, bytes] : group("bcs"))
    if (!WriteFileAtomic(root / "bcs" / "scenario" / name, bytes, error)) return false;
  return true;
}

// Returns a copy of a character file in which every layer's picture is one huge.pgx of the given
// size. Rectangles and the rest of the info tree are kept, but every original member other than
// info is left out.
Bytes HugeLayerStx(const Bytes& stx, int32_t width, int32_t height, std::string* error) {
  error->clear();
  if (!EnsureEngine(error)) return {};
  ref_ptr<GLibMemStream> in(new GLibMemStream());
  in->Write(stx.data(), static_cast<uint32_t>(stx.size()));
  in->Seek(0);
  ref_ptr<IGArchive> reader(new GLibArchive2());
  ref_ptr<IGStream> member;
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  // The checks run left to right, so a size below 1 or a failed open stops before any later step
  // is tried.
  if (width < 1 || height < 1 || FAILED(reader->Open(in.Get())) || FAILED(reader->OpenFile("info", member.PutRef())) ||
      !member || !info || !info->Load(member.Get())) {
    *error = "not a standing picture with an info tree";
    return {};
  }
  IGCDBNode* layers = info->GetNode("LayerInfo");
  if (layers == nullptr) {
    *error = "no LayerInfo in the standing picture";
    return {};
  }
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = layers->NextChild(it)) {
    // Only layers that have a "0" node with a filename entry are redirected.
    if (IGCDBNode* first = layer->GetNode("0"); first != nullptr && first->GetData("filename") != nullptr) {
      first->GetString("filename")->SetString("huge.pgx");
    }
  }
  layers->EndChild(it);
  // The body length is 17 bytes for each 144 pixel bytes, rounded up; for example, 100x100 gives
  // 40000 pixel bytes, (40000+143)/144 = 278 groups and a 4726-byte zero body.
  const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
  const uint64_t groups = (pixelBytes + 143) / 144;
  // A 32-byte header: "PGX" at bytes 0..2, then width, height, alpha and body length at bytes 8,
  // 12, 16 and 20; all other header bytes stay zero.
  Bytes pgx(32, 0);
  pgx[0] = 'P';
  pgx[1] = 'G';
  pgx[2] = 'X';
  // Stores v little-endian in the four bytes starting at at.
  auto put = [&pgx](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) pgx[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(8, static_cast<uint32_t>(width));
  put(12, static_cast<uint32_t>(height));
  put(16, 1);  // alpha
  put(20, static_cast<uint32_t>(groups * 17));
  pgx.resize(pgx.size() + groups * 17, 0);
  ref_ptr<GLibMemStream> tree(new GLibMemStream());
  info->Save(tree.Get());
  FileMap members;
  members["info"] = MemBytes(tree.Get());
  members["huge.pgx"] = std::move(pgx);
  ref_ptr<IGArchive> writer(new GLibArchive2());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  if (FAILED(writer->BeginCreate(out.Get()))) {
    *error = "cannot start the standing picture";
    return {};
  }
  for (const auto& [name, bytes] : members) {
    if (FAILED(writer->AddFileFromMemory(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())))) {
      *error = "cannot add " + name + " to the standing picture";
      return {};
    }
  }
  if (FAILED(writer->EndCreate())) {
    *error = "cannot finish the standing picture";
    return {};
  }
  return MemBytes(out.Get());
}

// The write runs only if the build succeeds, and error holds whichever step failed first.
bool GenerateDemoData(const std::string& outDir, std::string* error) {
  DemoData data;
  return BuildDemoData(&data, error) && WriteDemoData(data, outDir, error);
}

}  // namespace demo_data
