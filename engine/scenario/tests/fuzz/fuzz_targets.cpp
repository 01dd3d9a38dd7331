#include "engine/scenario/tests/fuzz/fuzz_targets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_window.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_constants.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/surface/glib_bg.h"
#include "platform/debug_link.h"
#include "platform/random.h"
#include "tests/support/fuzz_support.h"
#include "tests/support/memory_files.h"

namespace {

namespace fs = std::filesystem;
using fuzz_support::AppScope;
using fuzz_support::FrameLimitApp;

ref_ptr<GLibScenario> NewPlayer() {
  ref_ptr<IGScPlayer> made;
  if (FAILED(GLibCreateInstance(CLSID_GLibScenario, made))) return {};
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  return player != nullptr ? ref_ptr<GLibScenario>(player) : ref_ptr<GLibScenario>();
}

// Rows a played input runs before a frame passes; the program's runs end
// after a few frames, so a script that loops stops after a few hundred rows.
// A fuzzer learns nothing from the thousandth time round a loop.
constexpr int32_t kFuzzRowsPerFrame = 200;

// A player started once and kept for the inputs that follow, each of which
// starts a player like it: reading the tables again for every input costs
// more than most inputs. Started afresh under a new interface manager (a
// test makes one for each case).
class KeptPlayer {
 public:
  explicit KeptPlayer(std::function<void(GLibScenario*)> start) : m_start(std::move(start)) {
    All().push_back(this);
  }
  static std::vector<KeptPlayer*>& All() {
    static std::vector<KeptPlayer*> all;
    return all;
  }
  void Drop() { m_kept.Reset(); }
  // A new player started like the kept one, with its log going nowhere; null
  // when none could be started.
  ref_ptr<GLibScenario> NewLike() {
    ref_ptr<GLibScenario> player = Ready() ? NewPlayer() : ref_ptr<GLibScenario>();
    if (!player) return {};
    player->SetLogStream(nullptr, false);
    player->SetRowsPerFrame(kFuzzRowsPerFrame);
    if (FAILED(player->InitializeLike(*m_kept))) return {};
    return player;
  }
  // Starts the kept player unless it stands; false when it cannot.
  bool Ready() {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    if (!m_kept || mng != m_manager) {
      m_kept = NewPlayer();
      m_manager = mng;
      if (m_kept) {
        m_kept->SetLogStream(nullptr, false);
        m_start(m_kept.Get());
      }
    }
    return static_cast<bool>(m_kept);
  }

 private:
  std::function<void(GLibScenario*)> m_start;
  ref_ptr<GLibScenario> m_kept;
  IGInterfaceMng* m_manager = nullptr;
};

bool g_recordStates = false;
std::string g_lastState;

// The player's trees as text.
std::string StateOf(GLibScenario* player) {
  std::string text;
  for (IGCDBNode* tree : {player->GetSystemCDB(), player->GetTableCDB(), player->GetGlobalCDB(),
                          player->GetLocalCDB(), player->GetPageCDB()}) {
    if (tree == nullptr) {
      text += "(none)\n";
      continue;
    }
    ref_ptr<GLibMemStream> dump(new GLibMemStream());
    tree->Dump(dump.Get(), 1);
    std::string bytes(dump->GetSize(), '\0');
    dump->Seek(0);
    if (!bytes.empty()) dump->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    text += bytes;
  }
  return text;
}

ref_ptr<GLibMemStream> MemOf(const void* data, size_t size) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  if (size != 0) s->Write(data, static_cast<uint32_t>(size));
  s->Seek(0);
  return s;
}

// A stream that reads the caller's bytes where they are.
ref_ptr<GLibMemStream> ReadOnlyOf(const void* data, size_t size) {
  return ref_ptr<GLibMemStream>(new GLibMemStream(const_cast<void*>(data), static_cast<uint32_t>(size)));
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool g_fromMemory = false;

// A file of the player's "scenario" folder: served from memory, or written
// below `dir` on disk.
void PutScenarioFile(const std::string& dir, const std::string& name, const void* data, size_t size) {
  if (g_fromMemory) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    test_support::Files()["scenario/" + name] = test_support::Bytes(bytes, bytes + size);
  } else {
    WriteFile(dir + "/scenario/" + name, data, size);
  }
}

// Plays from the label without a director until the script ends or the
// frames run out.
void PlayWithoutDirector(GLibScenario* player, const char* label, int32_t frames) {
  ref_ptr<FrameLimitApp> app(new FrameLimitApp(frames));
  AppScope scope(app.Get());
  if (FAILED(player->ResetGame(label))) return;
  try {
    player->Run(nullptr);
  } catch (const GLibAppQuitException&) {
  }
}

}  // namespace

void ScenarioFuzzScript(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  // Without tables.
  static auto* const kept = new KeptPlayer([](GLibScenario* p) { p->Initialize(GLibNewCDBNode().Get(), false); });
  ref_ptr<GLibScenario> player = kept->NewLike();
  if (!player) return;
  player->ResetGame(nullptr);

  player->AppendFile(ReadOnlyOf(data, size).Get(), "fuzz");
  if (SUCCEEDED(player->GoEx("__label_0__"))) {
    GLibScenario::CallFrame* frame = player->GetCurrentFrame();
    const int32_t rows = frame != nullptr && frame->file != nullptr ? frame->file->RowCount() : 0;
    // One log for the rows (what they write is not read back).
    ref_ptr<GLibMemStream> log(new GLibMemStream());
    for (int32_t r = 1; r < rows && player->GetCurrentFrame() == frame; ++r) {
      player->SetLogStream(log.Get(), false);
      frame->row = r;
      const int32_t kind = player->ClassifyRow();
      if (kind == 3) player->BuildPage(player->GetPageCDB(), player->GetPageCDB());
      if (kind == 2) player->ExecSequence(true);
    }
  }
  player->SetLogStream(nullptr, false);
  // Without a director no page waits: the run takes two frames to start and
  // then lets one pass every kFuzzRowsPerFrame rows, so the third frame ends
  // it after the script's first 200 rows.
  PlayWithoutDirector(player.Get(), "__label_0__", 3);

  // The parsers on the raw text, cut at its first zero byte.
  const std::string cell(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  GLibScenario::ParsedCommand command;
  player->ParseCommand(("$" + cell).c_str(), command);
  std::list<GLibTagInfo> tags;
  player->ParseTagCommands(cell.c_str(), tags);
  std::string out;
  player->ReplaceDefines(out, cell);
  player->EvaluateValue(cell.c_str());
  GLibSplitByComma(cell.c_str());
  if (g_recordStates) g_lastState = StateOf(player.Get());
  player->Terminate();
}

void ScenarioFuzzSave(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  static auto* const kept = new KeptPlayer([](GLibScenario* p) {
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    if (!system) return;
    system->GetString("app/name")->SetString("fuzz");
    p->Initialize(system.Get(), false);
    p->AppendFile(MemOf(kScenarioFuzzSaveScript, sizeof(kScenarioFuzzSaveScript) - 1).Get(), "fuzz");
  });
  ref_ptr<GLibScenario> player = kept->NewLike();
  if (!player) return;

  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= sizeof(SaveFileHeader)) {
    SaveFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    const bool plain = bytes[0] == 'P';
    std::memcpy(h.magic, "SAVEDATA_Ver_2.00 \r\n", 20);
    std::memset(h.appName, 0, sizeof(h.appName));
    std::memcpy(h.appName, "fuzz", 4);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 532; ++i) sum += i * b[i];
    h.checksum = sum;
    ref_ptr<IGSecureMng> secure;
    if (plain && SUCCEEDED(GLibCreateInstance(CLSID_GLibSecureMng, secure)) && secure &&
        secure->GetSecureCount() > 0) {
      // Where the body starts: after the info tree and the thumbnail block.
      size_t at = sizeof(h);
      at += h.infoSize > 0 ? std::min<size_t>(size_t(h.infoSize), bytes.size() - at) : 0;
      uint32_t thumb = 0;
      if (bytes.size() - at >= 4) std::memcpy(&thumb, bytes.data() + at, 4);
      at += std::min<size_t>(size_t(4) + thumb, bytes.size() - at);
      const std::string tree = bytes.substr(at);
      ref_ptr<IGBuffer> body =
          GLibLZSSCompressToBuffer(reinterpret_cast<const uint8_t*>(tree.data()), static_cast<uint32_t>(tree.size()));
      for (int k = 0; k < 4 && body; ++k) {
        const GUID* id = secure->GetSecureId(uint8_t(h.title[k]) % secure->GetSecureCount());
        ref_ptr<IGSecure> variant;
        ref_ptr<IGBuffer> coded;
        if (id == nullptr || FAILED(secure->GetSecure(*id, variant.PutRef())) || !variant ||
            FAILED(variant->Encode(body.Get(), coded.PutRef()))) {
          body.Reset();
          break;
        }
        h.secureId[k] = *id;
        body = coded;
      }
      if (body) {
        h.plainSize = static_cast<uint32_t>(tree.size());
        h.bodySize = body->GetSize();
        bytes.resize(at);
        bytes.append(reinterpret_cast<const char*>(body->GetData()), body->GetSize());
      }
    }
    std::memcpy(bytes.data(), &h, sizeof(h));
  }
  SaveFileHeader header;
  ref_ptr<IGBg> thumbnail;
  ref_ptr<IGCDBNode> info;
  player->ReadSaveInfo(MemOf(bytes.data(), bytes.size()).Get(), &header, thumbnail.PutRef(), info.PutRef());
  ref_ptr<IGCDBNode> tree;
  player->ReadSaveData(MemOf(bytes.data(), bytes.size()).Get(), &header, tree.PutRef());
  if (SUCCEEDED(player->Load(MemOf(bytes.data(), bytes.size()).Get()))) {
    // A save that loads is saved again, as a quick save after a load would be.
    player->MarkSavePoint();
    ref_ptr<GLibMemStream> again(new GLibMemStream());
    player->Save(again.Get(), "again");
  }
  if (g_recordStates) g_lastState = StateOf(player.Get());
  player->Terminate();
}

namespace {

// The global save's files held in memory, read and written as the player
// does through its writer (the kept generation, files moved aside), without
// the disk: the path is the program's own, so the file layer and the writer
// thread would see nothing of the input.
class MemoryGlobalFiles : public GLibScGlobalFiles {
 public:
  void Clear() { m_files.clear(); }
  void Put(const std::string& path, std::string bytes) { m_files[path] = std::move(bytes); }
  // The files' names and sizes, one a line.
  std::string List() const {
    std::string list;
    for (const auto& [name, bytes] : m_files) list += name + " " + std::to_string(bytes.size()) + "\n";
    return list;
  }
  bool Exists(const std::string& path) override { return m_files.count(path) != 0; }
  bool Read(const std::string& path, GLibSealStream* seal) override {
    const auto it = m_files.find(path);
    return it != m_files.end() && seal->Load(ReadOnlyOf(it->second.data(), it->second.size()).Get());
  }
  bool Write(const std::string& path, GLibSealStream* seal, const std::string& keepPreviousAs,
             platform::WriteTicket*) override {
    ref_ptr<GLibMemStream> image(new GLibMemStream());
    if (seal->Save(image.Get()) == 0) return false;
    std::string bytes(image->GetSize(), '\0');
    image->Seek(0);
    if (image->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return false;
    const auto it = m_files.find(path);
    if (it != m_files.end() && !keepPreviousAs.empty()) m_files[keepPreviousAs] = std::move(it->second);
    Put(path, std::move(bytes));
    return true;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    const auto it = m_files.find(from);
    if (it == m_files.end()) return false;
    std::string bytes = std::move(it->second);
    m_files.erase(it);
    m_files[to] = std::move(bytes);
    return true;
  }

 private:
  std::map<std::string, std::string> m_files;
};

// The sealed image of `plain` as the player writes it, but with a body of
// literals only: it reads back the same, and costs no match search (the
// player's own writes of its tree still go through the encoder).
std::string LiteralImage(const uint8_t* plain, uint32_t size) {
  uint8_t header[GLibSealStream::kHeaderSize];
  const uint32_t words[4] = {glib_seal::kTag, GLibSealChecksum(plain, size), static_cast<uint32_t>(platform::Random()),
                             size};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) header[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  }
  for (const auto& pair : glib_seal::kSwapPairs) std::swap(header[pair.a], header[pair.b]);
  std::string image(reinterpret_cast<const char*>(header), sizeof(header));
  for (uint32_t at = 0; at < size; at += 8) {
    const uint32_t n = std::min<uint32_t>(8, size - at);
    image.push_back(static_cast<char>((1u << n) - 1));
    for (uint32_t k = 0; k < n; ++k) image.push_back(static_cast<char>(glib_seal::TransformByte(plain[at + k])));
  }
  return image;
}

}  // namespace

void ScenarioFuzzGlobalSave(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  if (size == 0) return;
  // The player's files start empty for each input: it moves a damaged or
  // foreign file aside under a new name, and files kept from earlier inputs
  // would make every later one search longer for a free name.
  static auto* const files = new MemoryGlobalFiles();
  files->Clear();
  const std::string path = "save/gsave.dat";
  ref_ptr<GLibSealStream> seal(new GLibSealStream());
  if ((data[0] & 1) != 0) {
    files->Put(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    seal->Load(ReadOnlyOf(data + 1, size - 1).Get());
  } else {
    if (size == 1) return;
    seal->Clear();
    seal->Write(data + 1, static_cast<uint32_t>(size - 1));
    files->Put(path, LiteralImage(data + 1, static_cast<uint32_t>(size - 1)));
  }
  // The player takes only a global tree of its own application: the name
  // comes from the tree, so that every input may be read.
  ref_ptr<IGCDBNode> probe = GLibNewCDBNode();
  seal->Seek(0);
  probe->Load(seal.Get());
  // Started once with the script below; every input's player starts like it
  // and then reads the global save as a start-up does.
  static auto* const kept = new KeptPlayer([](GLibScenario* p) {
    p->Initialize(GLibNewCDBNode().Get(), false);
    // Read marks and variables of a short script.
    const char script[] = "%line%,%seq%,%text%\r\n1,@start,\r\n2,,a\r\n3,\"$fset %clear%,1\",\r\n4,,b\r\n";
    p->AppendFile(MemOf(script, sizeof(script) - 1).Get(), "fuzz");
    // The settings' defaults, which owe nothing to the input.
    p->InitConfigDefaults();
  });
  ref_ptr<GLibScenario> player = kept->NewLike();
  if (!player) return;
  player->SetGlobalFiles(files);
  IGCDBNode* system = player->GetSystemCDB();
  system->GetString("app/name")->SetString(GLibScFindString(probe.Get(), "app/name").c_str());
  system->GetString("global_savedata/filename")->SetString(path.c_str());
  player->GetGlobalCDB()->CreateNode("app")->CopyFrom(system->CreateNode("app"));
  player->LoadGlobalData();
  // The settings (their defaults come from the kept player): a settings
  // session opened and dropped.
  player->BeginConfig();
  player->ResetConfig();
  player->EndConfig(true);
  player->InitInputConfig();
  // A run writes the global tree as it begins and as it ends (three times
  // when cut off): the script ends before the limit, so the tree is packed
  // twice, the second time with what the script changed.
  PlayWithoutDirector(player.Get(), "start", 8);
  player->GetVariable("%clear%");
  // Read back what the run wrote; the player's last write on ending would
  // pack the same tree again.
  player->LoadGlobalData();
  if (g_recordStates) g_lastState = StateOf(player.Get()) + files->List();
  system->GetString("global_savedata/filename")->SetString("");
  player->Terminate();
}

void ScenarioFuzzTables(const uint8_t* data, size_t size) {
  static const char* const kTables[9] = {"_cg",       "_bg",     "_stand",   "_music",  "_event",
                                         "_variable", "_define", "_project", "_chapter"};
  fuzz_support::Input input;
  if (size == 0) return;
  const std::string dir = fuzz_support::ProcessFolder() + "/tables";
  if (g_fromMemory) {
    test_support::Files().clear();
  } else {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  const std::string name = kTables[data[0] % 9];
  PutScenarioFile(dir, name + ((data[0] & 0x80) != 0 ? ".bcs" : ".csv"), data + 1, size - 1);
  // What the project table lists: a script and a macro file.
  const char script[] = "%line%,%seq%,%text%,%bg%,%cg%,%music%,%st0_name%\r\n1,@start,,,,,\r\n"
                        "2,,<!place><!hero>,1,10,1,\"ena,a\"\r\n3,\"$fadd %route%,1\",,,,,\r\n";
  PutScenarioFile(dir, "t01.csv", script, sizeof(script) - 1);

  ref_ptr<GLibScenario> player = NewPlayer();
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (!player || !system) return;
  system->GetString("folder/scenario")->SetString((dir + "/scenario").c_str());
  player->SetLogStream(nullptr, false);
  if (FAILED(player->Initialize(system.Get(), true))) {
    player->Terminate();
    return;
  }
  player->InitConfigDefaults();
  PlayWithoutDirector(player.Get(), "start", 8);
  std::string out;
  player->ReplaceDefines(out, "<!place>,<!hero>,<!x>");
  player->EvaluateValue("%route%");
  player->WriteDebugInfo(MemOf(nullptr, 0).Get(), 0xFFFFFFFFu);
  player->Terminate();
}

namespace {

// Frames of the wait mode: the job tree runs, the message arrives on the
// second, and once the mode waits again a malformed message ends it. Rows
// played without a director let a frame pass every 1000 rows: the limit
// cuts a message that loops after a few thousand.
class LinkApp : public GLibAppBase {
 public:
  LinkApp(std::string payload, GLibRootJob* root) : m_payload(std::move(payload)), m_root(root) {}
  void WaitFrame() override {
    ++m_frames;
    if (m_root != nullptr) m_root->RunFrame();
    if (m_frames == 2) platform::InjectDebugPayload(m_payload);
    if (m_frames > 2 && m_frames % 4 == 0) {
      platform::InjectDebugPayload("###AVG_DEBUG_EXCEL_DATA_BEGIN###end###AVG_DEBUG_EXCEL_DATA_END###");
    }
    if (m_frames >= 16) RequestQuit(0);
    GLibAppBase::WaitFrame();
  }

 private:
  std::string m_payload;
  GLibRootJob* m_root;
  int32_t m_frames = 0;
};

}  // namespace

void ScenarioFuzzDebugLink(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  const std::string dir = fuzz_support::ProcessFolder() + "/link";
  static bool written = false;
  if (g_fromMemory || !written) {
    const char project[] = "%filename%,%macro%\r\nmain,FALSE\r\nmacro,TRUE\r\n";
    const char define[] = "%name%,%replace%\r\nroom,7\r\n";
    const char main[] = "%line%,%seq%,%text%,%bg%,%music%,%st0_name%\r\n1,@start,,,,\r\n"
                        "2,,first,<!room>,\"12,80\",\r\n3,,second,,,\"hana,summer\"\r\n4,*sub,,,,\r\n"
                        "5,,third,,,\"hana,winter\"\r\n";
    const char macro[] = "%line%,%seq%,%text%\r\n1,&m,\r\n2,,<!arg1>\r\n3,$return,\r\n";
    PutScenarioFile(dir, "_project.csv", project, sizeof(project) - 1);
    PutScenarioFile(dir, "_define.csv", define, sizeof(define) - 1);
    PutScenarioFile(dir, "main.csv", main, sizeof(main) - 1);
    PutScenarioFile(dir, "macro.csv", macro, sizeof(macro) - 1);
    written = !g_fromMemory;
  }
  // The project's tables and scripts, read once (the wait mode reads them
  // again for most messages) and before the job tree is published: the kept
  // player does not watch the input's frames.
  static auto* const kept = new KeptPlayer([dir](GLibScenario* p) {
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    if (!system) return;
    system->GetString("folder/scenario")->SetString((dir + "/scenario").c_str());
    p->Initialize(system.Get(), true);
  });
  if (!kept->Ready()) return;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  // The job tree and the window outlive the input: a root reserves room for
  // a large tree, which costs more to map and clear than a message to play.
  // Whatever the input left in the tree goes with it.
  static const auto* const rootHeld = new ref_ptr<GLibRootJob>(new GLibRootJob());
  static const auto* const windowHeld = [] {
    auto* made = new ref_ptr<IGWindow>(new GLibWindow());
    // Small: nothing is drawn.
    (*made)->Create("Petallamp", GLIB_MAIN_WINDOW_STYLE, 0, 0, 160, 120, 0, 0, 0, "FuzzLinkClass");
    return made;
  }();
  GLibRootJob* root = rootHeld->Get();
  IGWindow* window = windowHeld->Get();
  mng->SetObject(OBJID_GLibRootJob, static_cast<GLibJob*>(root));
  mng->SetObject(OBJID_IGWindow, window);
  ref_ptr<GLibScenario> player = kept->NewLike();
  ref_ptr<LinkApp> app(new LinkApp(std::string(reinterpret_cast<const char*>(data), size), root));
  if (player) {
    AppScope scope(app.Get());
    try {
      player->DebugWaitMode(nullptr);
    } catch (const GLibAppQuitException&) {
    }
    player->Terminate();
  }
  mng->SetObject(OBJID_GLibRootJob, nullptr);
  mng->SetObject(OBJID_IGWindow, nullptr);
  std::vector<GLibJob*> left;
  GLibJobEnumHandle* each = root->EnumChildrenBegin();
  while (GLibJob* child = root->EnumChildrenNext(each)) left.push_back(child);
  root->EnumChildrenEnd(each);
  for (GLibJob* child : left) child->Detach();
  root->Commit();
}

void ScenarioFuzzServeFromMemory(bool on) { g_fromMemory = on; }

void ScenarioFuzzStartAfresh() {
  for (KeptPlayer* kept : KeptPlayer::All()) kept->Drop();
}

void ScenarioFuzzRecordStates(bool on) {
  g_recordStates = on;
  g_lastState.clear();
}

std::string ScenarioFuzzLastState() { return g_lastState; }
