/*
 * Builds the director tests' world. It makes in-memory PGX pictures and character archives through
 * the engine's own saver and archive writer. It provides a fake scenario player that keeps pages
 * as CDB trees, carries continual effects forward and holds one pending request. It also provides
 * text and menu windows that record what they are given, and a gtest fixture that drives the
 * headless application frame by frame. SetUp must run before any helper that uses the app or the
 * input service. BeginDirector then wires the player and windows into the director, and TearDown
 * ends the director before releasing the windows, app and world and clearing the shared in-memory
 * file map.
 */
#include "engine/director/tests/director_env.h"

#include <algorithm>
#include <cmath>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_input.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_pgx.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "engine/director/glib_sc_services.h"
#include "engine/factories/engine_factories.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/core/glib_helpers.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"
#include "tests/support/headless.h"

namespace director_test {

// Returns empty Bytes when either the saver or the background can't be created. The fill ORs in a
// full alpha byte, so 0x336699 is stored as 0xFF336699.
Bytes MakePgx(int w, int h, uint32_t rgb) {
  ref_ptr<IGBgSaver> saver;
  GLibCreateInstance(CLSID_GLibPGXSaver, saver);
  ref_ptr<IGBg> bg = GLibCreateBg(w, h, false, false);
  if (!saver || !bg) return Bytes();
  bg->Fill(0xFF000000u | rgb, nullptr);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  saver->Save(out.Get(), bg.Get());
  return ReadAllOf(out.Get());
}

// Writes the edges into indices 0 to 3 of the long array at path, in left, top, right, bottom
// order; the array GetLongArray returns is used without a null check.
static void Rect(IGCDBNode* n, const char* path, int l, int t, int r, int b) {
  IGCDBDataLongArray* a = n->GetLongArray(path);
  a->SetValue(l, 0);
  a->SetValue(t, 1);
  a->SetValue(r, 2);
  a->SetValue(b, 3);
}

// Names go to consecutive indices from 0 in the order given.
static void Names(IGCDBNode* n, const char* path, std::initializer_list<const char*> names) {
  IGCDBDataStringArray* a = n->GetStringArray(path);
  int i = 0;
  for (const char* s : names) a->SetString(s, i++);
}

// A character 200 x 300 at (300, 300): base 0 with a "uniform" body, face 1
// of one layer, face 2 of three "eye" layers; `broken` leaves out a layer.
Bytes MakeStx(bool withInfo, RECT set, bool broken) {
  // The info tree is filled in completely first and written into the archive last, after every
  // layer picture, as the entry "info".
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (withInfo) {
    Rect(info.Get(), "StxInfo/rect", 0, 0, 200, 300);
    info->GetLong("StxInfo/face/1")->SetValue(0);
    info->GetLong("StxInfo/face/2")->SetValue(0);
    info->GetLong("StxInfo/face/3")->SetValue(0);
    Names(info.Get(), "StxInfo/base/0/cloth/uniform", {"body"});
    Names(info.Get(), "StxInfo/base/0/face/1", {"mouth"});
    Names(info.Get(), "StxInfo/base/0/face/2", {"eye0", "eye1", "eye2"});
    Names(info.Get(), "StxInfo/base/0/face/3", {"nolayer"});
  }
  // The "%%set" rectangle is written whether or not withInfo is set, so every archive built here
  // has it.
  Rect(info.Get(), "LayerInfo/%%set/0/rect", set.left, set.top, set.right, set.bottom);
  const struct {
    const char* name;
    RECT rect;
    uint32_t colour;
  } layers[] = {{"body", {0, 0, 200, 300}, 0x2040A0},
                {"mouth", {80, 50, 100, 60}, 0xFF0000},
                {"eye0", {60, 30, 140, 40}, 0x00FF00},
                {"eye1", {60, 30, 140, 40}, 0x00FFFF},
                {"eye2", {60, 30, 140, 40}, 0xFFFF00}};
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<IGArchive> writer;
  GLibCreateInstance(CLSID_GLibArchive2, writer);
  writer->BeginCreate(out.Get());
  for (const auto& l : layers) {
    // With broken set, the mouth layer gets neither its LayerInfo node nor its picture, while face
    // 1 in StxInfo still names it.
    if (broken && std::string(l.name) == "mouth") continue;
    const std::string node = std::string("LayerInfo/") + l.name + "/0/";
    SetStr(info.Get(), (node + "filename").c_str(), (std::string(l.name) + ".bmp").c_str());
    Rect(info.Get(), (node + "rect").c_str(), l.rect.left, l.rect.top, l.rect.right, l.rect.bottom);
    // rfind at position 0 is a prefix test: eye0, eye1 and eye2 get option "eye", body and mouth
    // get none.
    if (std::string(l.name).rfind("eye", 0) == 0) SetStr(info.Get(), (node + "option").c_str(), "eye");
    // Each picture is exactly its rect's size; the mouth, for example, is 100 - 80 by 60 - 50,
    // that is 20 x 10 pixels.
    const Bytes pic = MakeBmp(l.rect.right - l.rect.left, l.rect.bottom - l.rect.top, l.colour);
    writer->AddFileFromMemory((std::string(l.name) + ".bmp").c_str(), pic.data(), static_cast<uint32_t>(pic.size()));
  }
  ref_ptr<GLibMemStream> tree(new GLibMemStream());
  info->Save(tree.Get());
  const Bytes infoBytes = ReadAllOf(tree.Get());
  writer->AddFileFromMemory("info", infoBytes.data(), static_cast<uint32_t>(infoBytes.size()));
  // EndCreate comes after every entry is added and before the bytes are read out of the stream.
  writer->EndCreate();
  return ReadAllOf(out.Get());
}

void SetStr(IGCDBNode* node, const char* path, const char* value) { node->GetString(path)->SetString(value); }
void SetLong(IGCDBNode* node, const char* path, int32_t value) { node->GetLong(path)->SetValue(value); }

// ---- FakePlayer -------------------------------------------------------------------

FakePlayer::FakePlayer() : prevPage(GLibNewCDBNode()) {}

FakePlayer::~FakePlayer() = default;

// Each call moves the current page to prevPage and sets hasPrevPage back to true, so a test that
// cleared it must clear it again after every NextPage. Continual effects are deep-copied and each
// child's sys/lifetime goes up by one: an effect added at lifetime 0 reads 1 on the next page and
// 2 on the one after.
IGCDBNode* FakePlayer::NextPage() {
  prevPage = page;
  hasPrevPage = true;
  page = GLibNewCDBNode();
  // When the previous page has no continual node, the new page starts with none.
  if (IGCDBNode* old = prevPage->GetNode("effect/continual")) {
    IGCDBNode* carried = page->CreateNode("effect/continual");
    carried->CopyFrom(old);
    GLibCDBIter* it = carried->BeginChild();
    for (IGCDBNode* c = carried->NextChild(it); c != nullptr; c = carried->NextChild(it)) {
      IGCDBDataLong* life = c->GetLong("sys/lifetime");
      life->SetValue(life->GetValue() + 1);
    }
    carried->EndChild(it);
  }
  return page.Get();
}

// Any child with the same id is removed first, so a repeated id replaces the effect rather than
// adding a second one. The lifetime is set to 0 after the copy, overwriting any lifetime the
// effect carried. E_FAIL is returned only when AddChild yields no node.
HRESULT FakePlayer::AddContinualEffect(const char* id, IGCDBNode* effect) {
  IGCDBNode* continual = page->CreateNode("effect/continual");
  continual->RemoveChild(id);
  IGCDBNode* node = continual->AddChild(id);
  if (node == nullptr) return E_FAIL;
  if (effect != nullptr) node->CopyFrom(effect);
  node->GetLong("sys/lifetime")->SetValue(0);
  return S_OK;
}

HRESULT FakePlayer::RemoveContinualEffect(const char* id) {
  // A missing continual node or id is ignored and still returns S_OK.
  if (IGCDBNode* continual = page->GetNode("effect/continual")) continual->RemoveChild(id);
  return S_OK;
}

// Unknown ids are ignored; a found effect on the current page is marked with sys/continual = 1.
HRESULT FakePlayer::KeepContinualEffect(const char* id) {
  IGCDBNode* continual = page->GetNode("effect/continual");
  IGCDBNode* node = continual != nullptr ? continual->GetChild(id) : nullptr;
  if (node != nullptr) node->GetLong("sys/continual")->SetValue(1);
  return S_OK;
}

// Stores the label, nine arguments with null turned into an empty string (so args always has nine
// entries), and the page text at the time of the call. duringMacro runs after the record is
// pushed, so it can inspect macros.back().
HRESULT FakePlayer::CallMacro(IGScDirector*, const char* label, const char* a1, const char* a2, const char* a3,
                              const char* a4, const char* a5, const char* a6, const char* a7, const char* a8,
                              const char* a9) {
  Macro m;
  m.label = label != nullptr ? label : "";
  for (const char* a : {a1, a2, a3, a4, a5, a6, a7, a8, a9}) m.args.push_back(a != nullptr ? a : "");
  IGCDBData* d = page->GetData("text/text");
  // The cast relies on text/text holding a string, as SetStr writes it.
  m.pageText = d != nullptr ? static_cast<IGCDBDataString*>(d)->GetString() : "";
  macros.push_back(m);
  if (duringMacro) duringMacro();
  return S_OK;
}

HRESULT FakePlayer::AddHistory(IGCDBNode* p, bool endsEntry) {
  IGCDBData* d = p != nullptr ? p->GetData("text/text") : nullptr;
  // A null page or a page without text still adds an entry, with empty text.
  history.push_back({d != nullptr ? static_cast<IGCDBDataString*>(d)->GetString() : "", endsEntry});
  return S_OK;
}

// Every post is logged in posted, but a name becomes pending only while nothing is pending. Later
// posts are not queued until ProcessRequest or ClearPendingRequest empties the slot. A null name
// is logged as an empty string and is never pending.
HRESULT FakePlayer::PostRequest(const char* name, const char* param) {
  posted.emplace_back(name != nullptr ? name : "", param != nullptr ? param : "");
  if (name != nullptr && m_pending.empty()) {
    m_pending = name;
    m_pendingParam = param != nullptr ? param : "";
  }
  return S_OK;
}

HRESULT FakePlayer::RegisterRequest(const char* name, IGScRequestProc* callback) {
  registered.push_back(name);
  // Registering a name again replaces its callback, yet registered keeps both entries.
  m_requests[name] = ref_ptr<IGScRequestProc>(callback);
  return S_OK;
}

// An unregistered name gives GLIB_SC_SEQ_ERROR. m_running is true only during Invoke, so
// IsRequestRunning reports true from inside the callback.
GLIB_SC_SEQ_RESULT FakePlayer::Call(const char* name, const char* param) {
  const auto it = m_requests.find(name);
  if (it == m_requests.end()) return GLIB_SC_SEQ_ERROR;
  m_running = true;
  const GLIB_SC_SEQ_RESULT r = it->second->Invoke(name, param, this);
  m_running = false;
  return r;
}

// Name and parameter are copied before the pending slot is cleared, so the callback may post a new
// request. A pending name with no registered callback is dropped with GLIB_SC_SEQ_CONTINUE, not an
// error.
GLIB_SC_SEQ_RESULT FakePlayer::ProcessRequest() {
  if (m_pending.empty()) return GLIB_SC_SEQ_CONTINUE;
  const std::string name = m_pending, param = m_pendingParam;
  m_pending.clear();
  if (m_requests.count(name) == 0) return GLIB_SC_SEQ_CONTINUE;
  return Call(name.c_str(), param.c_str());
}

// ---- Windows ---------------------------------------------------------------------

void RecordingTextWindow::OnCommand(int32_t elapsed) {
  // A command is logged when it differs from the last one logged, or when elapsed is 0, so a
  // command running over many frames is logged once but a restarted one is logged again.
  const std::string c = GetCommand();
  if (c.empty()) return;
  if (commands.empty() || commands.back() != c || elapsed == 0) commands.push_back(c);
  // text_effect reveals one character per 50 ms: with "abc" at elapsed 120, shown is min(3, 2) =
  // 2. It finishes once a stop is requested or every character is shown; any other command
  // finishes on its first frame.
  if (c == "text_effect") {
    size_t chars = 0;
    // A byte in either range also takes the next byte into the same character, so the two-byte kA
    // counts as 1 and "ab" counts as 2.
    for (size_t i = 0; i < text.size(); ++i, ++chars) {
      const auto b = static_cast<unsigned char>(text[i]);
      if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ++i;
    }
    shown = std::min<size_t>(chars, static_cast<size_t>(elapsed / 50));
    if (IsStopRequested() || shown >= chars) {
      shown = chars;
      ResetCommand();
    }
    return;
  }
  ResetCommand();
}

// True only while the decide key's state has the pressed bit; false when there is no input
// service.
bool ScriptedMenuWindow::IsDecided() {
  IGInput* input = GLibScFindService<IGInput>(OBJID_IGInput);
  return input != nullptr && (input->GetKeyState(GLIB_SC_KEY_DECIDE) & GLIB_KEY_PRESSED) != 0;
}

// Unlike the text window, every command is logged, repeats included, and each finishes at once.
void ScriptedMenuWindow::OnCommand(int32_t) {
  const std::string c = GetCommand();
  if (c.empty()) return;
  commands.push_back(c);
  ResetCommand();
}

// ---- Fixture ---------------------------------------------------------------------

void DirectorTest::SetUp() {
  test_support::StartHeadless();
  world.Start(new TestApp());
  app = world.app;
  IGInput* input = GLibScFindService<IGInput>(OBJID_IGInput);
  ASSERT_NE(input, nullptr);
  // Binds each logical key from DECIDE to CANCEL inclusive, relying on their values being
  // consecutive.
  for (int32_t key = GLIB_SC_KEY_DECIDE; key <= GLIB_SC_KEY_CANCEL; ++key) input->AddKeyBinding(key, KeyFor(key));
  RunFor(300);  // keys count once the window has been active for a while

  // The director is created but not initialized; tests call BeginDirector or start it themselves.
  player = ref_ptr<FakePlayer>(new FakePlayer());
  director = ref_ptr<GLibScDirector>(new GLibScDirector());
  text = ref_ptr<RecordingTextWindow>(new RecordingTextWindow());
  menu = ref_ptr<ScriptedMenuWindow>(new ScriptedMenuWindow());
}

void DirectorTest::TearDown() {
  // Only an initialized director is ended, so tests that never began it still tear down.
  if (director && director->IsInitialized()) {
    director->End();
    director->Terminate();
  }
  // Windows are released before EndApp, the director and player after it, and the world stops
  // last. The shared file map is cleared so the next test starts without files.
  text.Reset();
  menu.Reset();
  world.EndApp();
  director.Reset();
  player.Reset();
  app.Reset();
  world.Stop();
  Files().clear();
  test_support::EndHeadless();
}

void DirectorTest::BeginDirector() {
  // Initialize comes before Begin, and the windows are set only once the player is attached.
  director->Initialize();
  director->Begin(player.Get());
  director->SetTextWindow(text.Get());
  director->SetMenuWindow(menu.Get());
}

int32_t DirectorTest::Now() { return static_cast<int32_t>(platform::ClockMilliseconds()); }

void DirectorTest::RunFor(int32_t ms) {
  // The do-while always runs at least one frame, even for 0 or negative ms, and stops at the first
  // frame whose clock reading reaches end.
  const int32_t end = Now() + ms;
  do {
    app->WaitFrame();
  } while (Now() < end);
}

void DirectorTest::Frames(int n) {
  for (int i = 0; i < n; ++i) app->WaitFrame();
}

// For example, DECIDE maps to 'A' and the next logical key to 'B'.
int32_t DirectorTest::KeyFor(int32_t logical) {
  // Letters from 'A' on, one per logical key of the scenario.
  return 'A' + (logical - GLIB_SC_KEY_DECIDE);
}

void DirectorTest::Press(int32_t logical) { platform::InjectKey(KeyFor(logical), true); }
void DirectorTest::Release(int32_t logical) { platform::InjectKey(KeyFor(logical), false); }

}  // namespace director_test
