/*
 * Drives the game for automated runs and records what happened. Run sets up a working folder,
 * environment and clocks, then calls PetallampMain with Frame installed as the per-frame hook.
 * Each frame drains queued log records, mixes headless audio, runs scripted actions that are due,
 * and answers questions, title screens and name prompts from queued replies. It also watches scene
 * fades and enforces the time limit. Trace, log and message-box events build up in m_events, which
 * both triggers the automatic replies and forms the record a test checks. Locator helpers return
 * screen centres, with (-1, -1) meaning the target is not there or takes no input.
 */
#include "game/runner/game_runner.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/core/glib_app.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_mouse.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_director.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_ui_button.h"
#include "engine/surface/glib_bg.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_menu_window.h"
#include "game/app/avg_popup.h"
#include "game/app/avg_text_window.h"
#include "game/app/game_services.h"
#include "game/app_class.h"
#include "game/screens/backlog.h"
#include "game/screens/memory_cg.h"
#include "game/screens/name_entry_dialog.h"
#include "game/screens/name_entry_query.h"
#include "game/screens/memory_cg.h"
#include "game/screens/memory_event.h"
#include "game/screens/memory_screen.h"
#include "game/screens/save_preview.h"
#include "game/screens/save_slots.h"
#include "game/screens/title_screen.h"
#include "game/entry.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/glyph_text.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/native_dialog.h"
#include "platform/window.h"
#include "tests/support/patience.h"

namespace game_runner {
namespace fs = std::filesystem;

namespace {

// Points at the runner whose Run is in progress, and is null otherwise.
GameRunner* g_running = nullptr;

// Log records may come from the sound thread: they wait here until the
// main thread takes them into the record.
std::mutex g_logLock;
// QueueLogRecord fills this from any thread; TakeLogRecords drains it on the main thread, both
// under g_logLock.
std::vector<std::string> g_logQueue;

void QueueLogRecord(const char*, const std::string& text) {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_logQueue.push_back(text);
}

// Gives 0 while the app is not a GLibApp or has no window yet.
HWND MainWindow() {
  IGApp* app = GLibGetApp();
  auto* glib = dynamic_cast<GLibApp*>(app);
  return glib != nullptr && glib->GetWindow() != nullptr ? glib->GetWindow()->GetHandle() : 0;
}

// The centre of a sprite on the screen.
POINT ScreenCentre(GLibSprite* sprite) {
  // Offsets are summed up the parent chain, and non-sprite jobs add nothing. A 60×30 button at
  // (10, 5) in a panel at (100, 200) sums to (110, 205) and has centre (140, 220).
  float x = 0, y = 0;
  for (GLibJob* job = sprite; job != nullptr; job = job->GetParent()) {
    GLibSprite* s = job->AsSprite();
    if (s == nullptr) continue;
    x += s->GetPositionV()[0];
    y += s->GetPositionV()[1];
  }
  int32_t w = 0, h = 0;
  sprite->GetSize(&w, &h);
  return POINT{static_cast<int32_t>(x) + w / 2, static_cast<int32_t>(y) + h / 2};
}

// Declared ahead because FindControl, defined first, calls it.
POINT LiveCentre(GLibUISprite* control);

// The first control `pick` finds in the scene tree (pre-order) that shows
// and takes input, or null.
GLibUISprite* FindControl(GLibJob* job, const std::function<GLibUISprite*(GLibJob*)>& pick) {
  if (job == nullptr) return nullptr;
  // A picked control that is not live does not end the search; its children are still searched.
  if (GLibUISprite* found = pick(job); found != nullptr && LiveCentre(found).x >= 0) return found;
  GLibJobEnumHandle* h = job->EnumChildrenBegin();
  GLibUISprite* found = nullptr;
  // The walk stops at the first match, but the enumeration handle is still closed by
  // EnumChildrenEnd.
  while (found == nullptr) {
    GLibJob* child = job->EnumChildrenNext(h);
    if (child == nullptr) break;
    found = FindControl(child, pick);
  }
  job->EnumChildrenEnd(h);
  return found;
}

// A control's centre while it and its parents show and take input, else (-1, -1).
POINT LiveCentre(GLibUISprite* control) {
  // Callers test x >= 0, so (-1, -1) marks a control that cannot be clicked.
  if (control == nullptr || !control->IsVisible() || !control->IsEnabled() || control->IsInputBlocked()) {
    return POINT{-1, -1};
  }
  // Any invisible sprite or input-blocked UI sprite above the control also makes it unusable.
  for (GLibJob* job = control->GetParent(); job != nullptr; job = job->GetParent()) {
    GLibSprite* s = job->AsSprite();
    if (s != nullptr && !s->IsVisible()) return POINT{-1, -1};
    GLibUISprite* ui = job->AsUISprite();
    if (ui != nullptr && ui->IsInputBlocked()) return POINT{-1, -1};
  }
  return ScreenCentre(control);
}

// The root's children, in drawing order.
std::vector<GLibJob*> RootChildren() {
  std::vector<GLibJob*> out;
  GLibJob* root = GLibScRootJob();
  if (root == nullptr) return out;
  GLibJobEnumHandle* h = root->EnumChildrenBegin();
  while (GLibJob* j = root->EnumChildrenNext(h)) out.push_back(j);
  root->EnumChildrenEnd(h);
  return out;
}

// The first job of the kind right under the root job.
template <class T>
T* UnderRoot() {
  for (GLibJob* job : RootChildren()) {
    // dynamic_cast also accepts subclasses of T, so the first child of a derived type matches.
    if (auto* found = dynamic_cast<T*>(job)) return found;
  }
  return nullptr;
}

// The first job below (and with) `job` of type T that `pred` accepts.
template <class T, class Pred>
T* FindBelow(GLibJob* job, const Pred& pred) {
  if (job == nullptr) return nullptr;
  if (T* t = dynamic_cast<T*>(job); t != nullptr && pred(t)) return t;
  T* found = nullptr;
  GLibJobEnumHandle* h = job->EnumChildrenBegin();
  while (found == nullptr) {
    GLibJob* child = job->EnumChildrenNext(h);
    if (child == nullptr) break;
    found = FindBelow<T>(child, pred);
  }
  job->EnumChildrenEnd(h);
  return found;
}

// Whether the sprite and every sprite above it are visible.
bool Shown(GLibJob* job) {
  for (; job != nullptr; job = job->GetParent()) {
    GLibSprite* s = job->AsSprite();
    if (s != nullptr && !s->IsVisible()) return false;
  }
  return true;
}

// The save screen's base: the root's layer-1000 child that holds the slot lists.
GLibJob* SaveScreenBase() {
  for (GLibJob* j : RootChildren()) {
    // Other root children with key 1000 are passed over unless a save list lies below them.
    if (j->GetKey() == 1000 && FindBelow<AVGSaveList>(j, [](AVGSaveList*) { return true; }) != nullptr) return j;
  }
  return nullptr;
}

// The pointer moves over the client area; on the desktop the system's pointer
// goes there too, since the game reads it from the display.
void MovePointer(bool desktop, int32_t x, int32_t y) {
  const HWND window = MainWindow();
  platform::InjectMouseMove(window, x, y);
  POINT screen{x, y};
  // The system cursor moves only when the client point could be converted to screen coordinates.
  if (desktop && platform::ClientToScreen(window, &screen)) platform::SetCursorPos(screen.x, screen.y);
}

void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
  // libpng write callback: the io pointer is the std::string that DumpFrame collects the file in.
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}
// Output goes to memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

}  // namespace

std::string Sjis(const std::string& utf8) { return platform::Utf8ToCp932(utf8); }
std::string Utf8(const std::string& cp932) { return platform::Cp932TextToUtf8(cp932.c_str()); }

GameRunner::GameRunner(Options options) : m_options(std::move(options)) {
  // With no working folder given, each runner gets a fresh temporary one.
  if (m_options.workDir.empty()) m_options.workDir = platform::MakeTemporaryFolder("petallamp_run_");
}

GameRunner::~GameRunner() = default;

// Frame runs the action once Now() reaches ms.
void GameRunner::At(int32_t ms, std::function<void()> action) { m_script.emplace(ms, std::move(action)); }

void GameRunner::KeyAt(int32_t ms, int32_t vk, int32_t holdMs) {
  At(ms, [vk] { platform::InjectKey(vk, true); });
  // The key is released holdMs after it was pressed.
  At(ms + holdMs, [vk] { platform::InjectKey(vk, false); });
}

void GameRunner::ClickAt(int32_t ms, int32_t x, int32_t y, bool right) {
  const int32_t button = right ? 1 : 0;
  // The pointer arrives a few frames before the press, as a hand would move
  // it (the focus follows only a pointer that moved).
  const bool desktop = m_options.desktop;
  // ClickAt(1000, ...) moves the pointer one pixel below the target at 904, onto it at 952,
  // presses at 1000 and releases at 1048. Times already past run on the next frame, in order.
  At(ms - 96, [=] { MovePointer(desktop, x, y + 1); });
  At(ms - 48, [=] { MovePointer(desktop, x, y); });
  At(ms, [=] { platform::InjectMouseButton(MainWindow(), button, true, x, y); });
  At(ms + 48, [=] { platform::InjectMouseButton(MainWindow(), button, false, x, y); });
}

// Frame uses one queued index for each title event.
void GameRunner::ClickTitle(int index) { m_titleClicks.push_back(index); }

// Frame uses the answers in order, one per question opened.
void GameRunner::Answer(bool yes) { m_answers.push_back(yes); }

void GameRunner::EnterName(const std::string& surname, const std::string& given) {
  m_nameSurname = surname;
  m_nameGiven = given;
}

// Milliseconds since m_start, which Run sets after the clock has been set.
int32_t GameRunner::Now() const { return static_cast<int32_t>(platform::ClockMilliseconds() - m_start); }

void GameRunner::Record(const std::string& kind, const std::string& text) { m_events.push_back({Now(), kind, text}); }

std::vector<std::string> GameRunner::Texts(const std::string& kind) const {
  std::vector<std::string> out;
  for (const Event& e : m_events) {
    if (e.kind == kind) out.push_back(e.text);
  }
  return out;
}

POINT GameRunner::QuestionButtonCentre(bool yes) {
  AvgCommonYesNo* question = AvgOpenQuestion();
  GLibBasicButton* button = question == nullptr ? nullptr : yes ? question->GetYesButton() : question->GetNoButton();
  return button != nullptr ? ScreenCentre(button) : POINT{-1, -1};
}

POINT GameRunner::ChoiceCentre(size_t index) {
  IGScPlayer* player = AppClass::GetPlayer();
  IGScDirector* director = player != nullptr ? player->GetDirector() : nullptr;
  auto* menu = director != nullptr ? dynamic_cast<AVG_MenuWindow*>(director->GetMenuWindow()) : nullptr;
  // No choice is offered while the menu is detached, running a command or already decided.
  if (menu == nullptr || !menu->HasParent() || menu->IsCommandRunning() || menu->IsDecided()) return POINT{-1, -1};
  const auto& items = menu->GetItems();
  if (index >= items.size() || !items[index].button) return POINT{-1, -1};
  return ScreenCentre(items[index].button.Get());
}

POINT GameRunner::TitleButtonCentre(int index) {
  TitleButtonManager* buttons = RunningTitleButtons();
  // Only indices 0 to 5 are accepted.
  if (buttons == nullptr || index < 0 || index > 5) return POINT{-1, -1};
  AvgTitleButton* button = buttons->GetButton(index);
  GLibTimeCounter& appear = button->AppearClock();
  // A button counts as shown when its appear clock is in state 1, or in state 0 with at least 800
  // ms counted.
  const bool shown = appear.GetState() == 1 || (appear.GetState() == 0 && appear.Get() >= 800);
  if (!button->IsVisible() || !shown || !button->IsEnabled() || button->IsInputBlocked()) return POINT{-1, -1};
  return ScreenCentre(button);
}

void GameRunner::SetFrameMs(int32_t ms) {
  if (auto* app = dynamic_cast<GLibApp*>(GLibGetApp())) app->SetFrameDelays(ms, ms);
}

POINT GameRunner::ControlCentre(const std::function<GLibUISprite*(GLibJob*)>& pick) {
  return LiveCentre(FindControl(GLibScRootJob(), pick));
}

void GameRunner::RequestClose() { platform::InjectCloseRequest(MainWindow()); }

// The wheel turns at (400, 300), the spot where Frame rests the pointer.
void GameRunner::Wheel(int32_t delta) { platform::InjectMouseWheel(MainWindow(), delta, 400, 300); }

AVG_TextWindow* GameRunner::MessageWindow() {
  IGScPlayer* player = AppClass::GetPlayer();
  IGScDirector* director = player != nullptr ? player->GetDirector() : nullptr;
  return director != nullptr ? dynamic_cast<AVG_TextWindow*>(director->GetTextWindow()) : nullptr;
}

std::string GameRunner::GlyphText(GLibTextSprite* sprite) {
  std::string out;
  if (sprite == nullptr) return out;
  auto code = [&](int32_t c) {
    // Codes 0x9880 to 0x9887 are written as a hex tag, so 0x9881 becomes "{9881}".
    if (c >= 0x9880 && c <= 0x9887) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "{%04X}", static_cast<unsigned>(c));
      out += hex;
    } else if (c > 0xFF) {
      out += Utf8(std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)});
    } else {
      out += static_cast<char>(c);
    }
  };
  for (const auto& g : sprite->GetGlyphs()) {
    // A newline glyph adds only "\n"; its code and markers are skipped.
    if ((g.flags & GLIB_GLYPH_NEWLINE) != 0) {
      out += "\n";
      continue;
    }
    if ((g.flags & GLIB_GLYPH_BASE_FIRST) != 0) out += "\xEF\xBD\x9C";  // ｜
    if ((g.flags & GLIB_GLYPH_RUBY_FIRST) != 0) out += "\xE3\x80\x8A";  // 《
    code(g.code);
    if ((g.flags & GLIB_GLYPH_RUBY_LAST) != 0) out += "\xE3\x80\x8B";  // 》
  }
  return out;
}

AvgCommonMenu* GameRunner::SystemMenu() { return UnderRoot<AvgCommonMenu>(); }

POINT GameRunner::NamePromptButtonCentre(int index) {
  auto* prompt = UnderRoot<NameEnteryQueryWindow>();
  // The prompt is clickable only while no command runs and GetAnswer still returns 3, for button
  // indices 0 to 2.
  if (prompt == nullptr || index < 0 || index > 2 || prompt->IsCommandRunning() || prompt->GetAnswer() != 3 ||
      prompt->GetButton(index) == nullptr) {
    return POINT{-1, -1};
  }
  return ScreenCentre(prompt->GetButton(index));
}

HistoyScreenJob* GameRunner::Backlog() { return UnderRoot<HistoyScreenJob>(); }

POINT GameRunner::SpriteCentre(GLibSprite* sprite) { return sprite != nullptr ? ScreenCentre(sprite) : POINT{-1, -1}; }

std::string GameRunner::PageText() {
  IGScPlayer* player = AppClass::GetPlayer();
  return player != nullptr ? GLibScReadString(player->GetPageCDB(), "text/text") : std::string();
}

POINT GameRunner::SystemMenuItemCentre(int32_t id) {
  for (GLibJob* j : RootChildren()) {
    auto* menu = dynamic_cast<AvgCommonMenu*>(j);
    // Menus that are closing (running a command, with an item chosen, or cancelled) are skipped.
    if (menu == nullptr || menu->IsCommandRunning() || menu->GetChosenItem() != -1 || menu->IsCancelled()) continue;
    for (const auto& item : menu->GetItems()) {
      if (item.id == id && item.button) return ScreenCentre(item.button.Get());
    }
  }
  return POINT{-1, -1};
}

POINT GameRunner::SeenGalleryThumbCentre() {
  MemoryCgThumb* thumb = FindBelow<MemoryCgThumb>(GLibScRootJob(), [](MemoryCgThumb* t) {
    // Input stays blocked until the list has opened again after the viewer.
    return t->GetGroup() != nullptr && t->GetGroup()->seen != 0 && t->IsLoaded() && !t->IsInputBlocked() &&
           Shown(t);
  });
  return thumb != nullptr ? ScreenCentre(thumb) : POINT{-1, -1};
}

POINT GameRunner::PointerAt() {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  IGMouse* mouse = app != nullptr ? app->GetMouse() : nullptr;
  // GetPos may give null, which is also reported as (-1, -1).
  const POINT* at = mouse != nullptr ? mouse->GetPos() : nullptr;
  return at != nullptr ? *at : POINT{-1, -1};
}

bool GameRunner::FocusedAt(POINT logical) {
  GLibRootJob* root = GLibScRoot();
  GLibJob* focus = root != nullptr ? root->GetFocus() : nullptr;
  GLibUISprite* control = focus != nullptr ? focus->AsUISprite() : nullptr;
  // True only when the focused job is a UI sprite whose hit test contains the point.
  return control != nullptr && control->HitTest(&logical);
}

bool GameRunner::TakesInput() {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  auto* input = app != nullptr ? dynamic_cast<GLibInput*>(app->GetInput()) : nullptr;
  // Input counts as taken only while the app is active and its GLibInput reports so.
  return app != nullptr && app->IsActive() && input != nullptr && input->TakesInput();
}

bool GameRunner::SaveScreenOpen() { return SaveScreenBase() != nullptr; }

AVGSaveDataItem* GameRunner::SaveSlot(int number) {
  return FindBelow<AVGSaveDataItem>(SaveScreenBase(), [number](AVGSaveDataItem* slot) {
    // A slot matches by number only once its record has loaded and it is shown.
    return slot->GetRecord()->number == number && slot->GetRecord()->loaded && Shown(slot);
  });
}

POINT GameRunner::SaveSlotCentre(int number) {
  AVGSaveDataItem* slot = SaveSlot(number);
  return slot != nullptr ? ScreenCentre(slot) : POINT{-1, -1};
}

POINT GameRunner::SavePageButtonCentre(int page) {
  GLibJob* base = SaveScreenBase();
  if (base == nullptr) return POINT{-1, -1};
  // The page buttons are the base's toggle buttons, in page order.
  int index = 0;
  PatternButtonEx* found = nullptr;
  GLibJobEnumHandle* h = base->EnumChildrenBegin();
  while (GLibJob* child = base->EnumChildrenNext(h)) {
    auto* button = dynamic_cast<PatternButtonEx*>(child);
    int type = 0;
    bool onRelease = false;
    if (button == nullptr || FAILED(button->GetButtonType(&type, &onRelease)) || type != GLIB_BUTTON_TOGGLE) continue;
    // Only toggle buttons advance the index, so page 1 is the second toggle button; the loop runs
    // to the end, so the handle is always closed.
    if (index++ == page) found = button;
  }
  base->EnumChildrenEnd(h);
  return found != nullptr ? ScreenCentre(found) : POINT{-1, -1};
}

POINT GameRunner::SaveExecCentre() {
  SaveDataPreview* preview = FindBelow<SaveDataPreview>(SaveScreenBase(), [](SaveDataPreview*) { return true; });
  // The preview's exec button must also be shown.
  return preview != nullptr && Shown(preview->GetExecButton()) ? ScreenCentre(preview->GetExecButton())
                                                               : POINT{-1, -1};
}

SaveDataPreview* GameRunner::SavePreview() {
  return FindBelow<SaveDataPreview>(SaveScreenBase(), [](SaveDataPreview* preview) {
    // A preview counts only while its frame is attached and shown.
    return preview->GetFrame()->HasParent() && Shown(preview->GetFrame());
  });
}

MemoryCgWin* GameRunner::MemoryCgList() {
  for (GLibJob* j : RootChildren()) {
    auto* list = dynamic_cast<MemoryCgWin*>(j);
    // The first visible list under the root wins.
    if (list != nullptr && list->IsVisible()) return list;
  }
  return nullptr;
}

MemoryEventWin* GameRunner::MemoryEventList() {
  for (GLibJob* j : RootChildren()) {
    auto* list = dynamic_cast<MemoryEventWin*>(j);
    if (list != nullptr && list->IsVisible()) return list;
  }
  return nullptr;
}

POINT GameRunner::MemoryCgCentre(size_t k) {
  MemoryCgWin* list = MemoryCgList();
  // Out-of-range indices and lists busy with a command give (-1, -1).
  if (list == nullptr || list->IsCommandRunning() || k >= list->GetThumbs().size()) return POINT{-1, -1};
  return ScreenCentre(list->GetThumbs()[k].Get());
}

POINT GameRunner::MemoryEventCentre(size_t k) {
  MemoryEventWin* list = MemoryEventList();
  if (list == nullptr || list->IsCommandRunning() || k >= list->GetItems().size()) return POINT{-1, -1};
  return ScreenCentre(list->GetItems()[k].Get());
}

POINT GameRunner::MemoryPageButtonCentre(int page) {
  int index = 0;
  for (GLibJob* j : RootChildren()) {
    auto* button = dynamic_cast<AVGMemoryButton*>(j);
    // The page-th AVGMemoryButton directly under the root, counting from 0.
    if (button != nullptr && index++ == page) return ScreenCentre(button);
  }
  return POINT{-1, -1};
}

bool GameRunner::MemoryViewerOpen(int32_t* w, int32_t* h) {
  for (GLibJob* j : RootChildren()) {
    auto* viewer = dynamic_cast<GLibSpriteBg*>(j);
    // Only a visible GLibSpriteBg with key 200 counts; its size is written only when both pointers
    // are given.
    if (j->GetKey() != 200 || viewer == nullptr || !viewer->IsVisible()) continue;
    if (w != nullptr && h != nullptr) viewer->GetSize(w, h);
    return true;
  }
  return false;
}

bool GameRunner::SceneSettled() {
  IGSceneFader* fader = GLibScSceneFader();
  // No fader at all counts as settled.
  return fader == nullptr || (!fader->IsPending() && !fader->IsRunning());
}

int32_t GameRunner::PresentCount() {
  // A display that is not a GLibDisplayDx9 gives 0.
  auto* display = dynamic_cast<GLibDisplayDx9*>(GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay));
  return display != nullptr ? display->GetPresentCount() : 0;
}

SIZE GameRunner::ClientSize() {
  const HWND window = MainWindow();
  RECT r{};
  if (window == 0 || !platform::GetClientRect(window, &r)) return SIZE{0, 0};
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// y = 4 puts the pointer in the top band; y = 300 moves it back to mid-screen.
void GameRunner::PointAtMenuBar(bool up) { MovePointer(m_options.desktop, 400, up ? 4 : 300); }

bool GameRunner::MenuBarShown() {
  const HWND window = MainWindow();
  return window != 0 && platform::GetMenu(window) != 0;
}

bool GameRunner::OpenMenu(const std::string& title) {
  const HWND window = MainWindow();
  const HMENU bar = window != 0 ? platform::GetMenu(window) : 0;
  // Menu texts are compared in CP932.
  const std::string want = Sjis(title);
  for (int32_t i = 0, n = platform::GetMenuItemCount(bar); i < n; ++i) {
    platform::MenuItem item;
    if (!platform::GetMenuItem(bar, static_cast<uint32_t>(i), &item) || item.text != want || item.submenu == 0) continue;
    // A matching title that fails to open gives false without searching further.
    if (!platform::HeadlessMenuOpen(window, static_cast<uint32_t>(i))) return false;
    Record("menubar", want);
    return true;
  }
  return false;
}

namespace {

// The id of the enabled command with this text in the menu or its popups; 0
// when there is none.
uint32_t FindCommand(HMENU menu, const std::string& text, int depth) {
  // Submenus are searched before later items of the same menu, and recursion stops at
  // kMenuMaxDepth; separators and grayed items are never returned.
  for (int32_t i = 0, n = platform::GetMenuItemCount(menu); i < n && depth < platform::kMenuMaxDepth; ++i) {
    platform::MenuItem item;
    if (!platform::GetMenuItem(menu, static_cast<uint32_t>(i), &item)) continue;
    if (item.submenu != 0) {
      if (const uint32_t id = FindCommand(item.submenu, text, depth + 1); id != 0) return id;
    } else if (item.text == text && (item.type & MFT_SEPARATOR) == 0 && (item.state & MFS_GRAYED) == 0) {
      return item.id;
    }
  }
  return 0;
}

}  // namespace

bool GameRunner::ChooseMenuItem(const std::string& text) {
  const HWND window = MainWindow();
  // Works only while a menu is tracked, which OpenMenu starts.
  if (window == 0 || !platform::HeadlessMenuIsTracking(window)) return false;
  const std::string want = Sjis(text);
  const uint32_t id = FindCommand(platform::GetMenu(window), want, 0);
  if (id == 0 || !platform::HeadlessMenuChoose(window, id)) return false;
  // Only the text before a tab is recorded, so "Save\tCtrl+S" is recorded as "Save".
  Record("menubar", want.substr(0, want.find('\t')));
  return true;
}

void GameRunner::WatchFade() {
  IGSceneFader* fader = GLibScSceneFader();
  const bool running = fader != nullptr && fader->IsRunning();
  const int32_t now = Now();
  // A new fade record starts on the frame where the fader goes from idle to running.
  if (running && !m_fadeRunning) {
    SceneFade fade;
    IGScPlayer* player = AppClass::GetPlayer();
    IGCDBNode* page = player != nullptr ? player->GetPageCDB() : nullptr;
    fade.type = GLibScReadString(page, "page_setting/scene_fade/type");
    fade.ms = GLibScReadLong(page, "page_setting/scene_fade/time");
    // Taken before this frame: still the picture the fade leaves.
    CaptureFrame(&fade.before);
    m_fades.push_back(std::move(fade));
    // The fade's clock waits until the pending stage ends.
    m_fadeStart = -1;
  }
  // The fade's time runs once the transition has taken over the frozen scene.
  if (running && !fader->IsPending() && m_fadeStart < 0) m_fadeStart = now;
  if (running && m_fadeStart >= 0 && !m_fades.empty()) {
    SceneFade& f = m_fades.back();
    // At two and three quarters of its time.
    const int32_t quarters = static_cast<int32_t>(f.inside.size()) + 2;
    if (f.ms > 0 && quarters <= 3 && now - m_fadeStart >= f.ms * quarters / 4) {
      f.inside.emplace_back();
      CaptureFrame(&f.inside.back());
    }
  }
  // The picture after is taken on the first frame after the fader stops.
  if (!running && m_fadeRunning && !m_fades.empty()) CaptureFrame(&m_fades.back().after);
  m_fadeRunning = running;
}

int64_t DifferingPixels(const Picture& a, const Picture& b, int tolerance) {
  // Pictures of different sizes cannot be compared, which gives -1.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const uint32_t p = a.pixels[i], q = b.pixels[i];
    for (int shift = 0; shift < 24; shift += 8) {
      // Only the low 24 bits are compared, channel by channel; a pixel counts once when any
      // channel differs by more than tolerance.
      if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::string CheckStrictlyBetween(const SceneFade& fade) {
  const std::string name = fade.type + " fade of " + std::to_string(fade.ms) + " ms: ";
  const int64_t change = DifferingPixels(fade.before, fade.after);
  if (change < 0 || fade.before.pixels.empty()) return name + "its pictures are missing";
  // The fade must change more than 2% of the pixels: for 800×600 (480000 pixels) that is over
  // 9600.
  if (change <= static_cast<int64_t>(fade.before.pixels.size()) / 50) return name + "it leads to much the same picture";
  if (fade.inside.size() != 2) return name + "it ended before its frames were taken";
  for (size_t i = 0; i < fade.inside.size(); ++i) {
    const std::string at = i == 0 ? "half way" : "three quarters in";
    // Each inside frame must differ from both ends by more than change / 16, and the second must
    // differ from the first by more than change / 50.
    if (DifferingPixels(fade.inside[i], fade.before) <= change / 16) return name + "still the old picture " + at;
    if (DifferingPixels(fade.inside[i], fade.after) <= change / 16) return name + "already the new picture " + at;
    if (i > 0 && DifferingPixels(fade.inside[i], fade.inside[i - 1]) <= change / 50) return name + "it stands still";
  }
  // An empty string means the fade passed.
  return "";
}

void GameRunner::TakeLogRecords() {
  std::vector<std::string> records;
  {
    std::lock_guard<std::mutex> hold(g_logLock);
    // The queue is swapped out under the lock and recorded after it, so the lock is held only
    // briefly.
    records.swap(g_logQueue);
  }
  for (const auto& text : records) Record("log", text);
}

void GameRunner::Frame() {
  if (m_options.writesDoneEachFrame) platform::FlushFileWrites();
  TakeLogRecords();
  // The first frame applies the frame delay, starts the mix clock and places the pointer.
  if (m_frames++ == 0) {
    if (m_options.frameMs > 0) SetFrameMs(m_options.frameMs);
    m_frameMs = m_options.frameMs;
    m_lastMix = platform::ClockMilliseconds();
    // The pointer rests mid-screen, away from the menu bar's band.
    MovePointer(m_options.desktop, 400, 300);
    // On the desktop the boxes are recorded too: a modal box would stop the script.
    if (m_options.desktop && !m_options.nativeMessageBoxes) platform::SetMessageBoxDriver(nullptr);
  }
  // The sound of the time that passed is mixed, so that sounds end on time.
  const uint32_t clock = platform::ClockMilliseconds();
  // Only headless runs mix here: 44100 stereo frames a second, so 20 ms gives 882 frames, or 1764
  // samples.
  if (clock > m_lastMix && !m_options.desktop) {
    std::vector<int16_t> mix(size_t(44100) * (clock - m_lastMix) / 1000 * 2);
    platform::audio::HeadlessMix(mix.data(), mix.size() / 2);
    m_lastMix = clock;
  }

  for (const auto& box : platform::HeadlessMessageBoxes()) Record("msgbox", box.text);
  // Clearing makes each box be recorded once.
  platform::ClearHeadlessMessageBoxes();

  const int32_t now = Now();
  // Each due action is taken out before it runs, so it may add new ones with At.
  while (!m_script.empty() && m_script.begin()->first <= now) {
    auto action = std::move(m_script.begin()->second);
    m_script.erase(m_script.begin());
    action();
  }
  // A question is answered once it stands open (its buttons take input):
  // each question opened gets the next answer, once.
  if (AvgOpenQuestion() != nullptr && m_nextAnswer < m_answers.size()) {
    int32_t opened = 0, openedAt = 0;
    for (const Event& e : m_events) {
      if (e.kind == "question") {
        ++opened;
        openedAt = e.ms;
      }
    }
    // A new question is answered 400 ms after the latest one opened. ClickAt(now + 96) places the
    // first pointer move at now.
    if (opened > m_answered && now >= openedAt + 400) {
      m_answered = opened;
      const POINT at = QuestionButtonCentre(m_answers[m_nextAnswer++]);
      ClickAt(now + 96, at.x, at.y);
    }
  }
  // Each title entered gets the next queued click, once its button is ready.
  if (m_nextTitleClick < m_titleClicks.size()) {
    size_t titles = 0;
    for (const Event& e : m_events) titles += e.kind == "title" ? 1 : 0;
    // m_nextTitleClick also counts the titles handled; a button that is not ready yet is retried
    // next frame.
    if (titles > m_nextTitleClick) {
      const POINT at = TitleButtonCentre(m_titleClicks[m_nextTitleClick]);
      if (at.x >= 0) {
        ++m_nextTitleClick;
        ClickAt(now + 96, at.x, at.y);
      }
    }
  }
  // Name prompts: the first enters the names through the dialog, the next
  // takes them.
  if (!m_nameSurname.empty()) {
    int32_t prompts = 0;
    for (const Event& e : m_events) prompts += e.kind == "name_prompt" ? 1 : 0;
    if (prompts > m_namePrompts) {
      // Button 1 is clicked while the names have not been entered, and button 0 after.
      const POINT at = NamePromptButtonCentre(m_nameEntered ? 0 : 1);
      if (at.x >= 0) {
        m_namePrompts = prompts;
        ClickAt(now + 96, at.x, at.y);
      }
    }
    // The dialog actions type the surname and the given name into their edit fields, then click
    // OK, once.
    if (!m_nameEntered && GetNameEntryDialog() != 0) {
      m_nameEntered = true;
      using Action = platform::HeadlessDialogAction;
      platform::HeadlessDialogQueue({Action::Type, kNameEditSurname, 0, m_nameSurname});
      platform::HeadlessDialogQueue({Action::Type, kNameEditGiven, 0, m_nameGiven});
      platform::HeadlessDialogQueue({Action::Click, IDC_OK, 0, ""});
    }
  }
  if (m_options.staffRollFrameMs > 0 && m_options.frameMs > 0) {
    std::string last;
    for (const Event& e : m_events) {
      if (e.kind == "ending" || e.kind == "title") last = e.kind;
    }
    // The frame step follows whichever of "ending" or "title" was recorded last.
    const int32_t step = last == "ending" ? m_options.staffRollFrameMs : m_options.frameMs;
    if (step != m_frameMs) {
      m_frameMs = step;
      SetFrameMs(step);
    }
  }
  if (m_watchFades) WatchFade();
  // Quits once, after WritesHeard has confirmed the writes.
  if (m_quitOnceWritten && WritesHeard()) {
    m_quitOnceWritten = false;
    if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
  }
  if (m_onFrame) m_onFrame();
  // m_closed keeps the limit from being recorded or requested twice.
  if (!m_closed && m_options.timeLimitMs > 0 && now > m_options.timeLimitMs) {
    m_closed = true;
    Record("limit", "time limit");
    if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
  }
}

bool GameRunner::AwaitWrites() {
  // Generous: a synced write on a disk shared with other work can take seconds.
  if (!m_writerStuck && platform::FlushFileWritesFor(test_support::PatienceMs(120000))) return true;
  // The stuck writer is recorded only once; later calls return false at once.
  if (!m_writerStuck) Record("limit", "the save writer is still busy");
  m_writerStuck = true;
  return false;
}

bool GameRunner::WritesHeard() {
  // Once the limit has passed the run goes on: its checks then tell.
  if (m_writerStuck) return true;
  // The finished count is read before the idle check, so a write that ends in between shows up as
  // a new count.
  const auto finished = static_cast<int64_t>(platform::FileWritesFinished());
  if (!platform::FlushFileWritesFor(0)) {
    // Still writing: the idle marker is reset and the runner waits up to the limit.
    m_idleAfter = -1;
    AwaitWrites();
    return false;
  }
  // Idle at two frames with nothing finished between: the game's frame
  // between them saw every outcome.
  if (m_idleAfter == finished && m_idleFrame < m_frames) return true;
  if (m_idleAfter != finished) {
    m_idleAfter = finished;
    m_idleFrame = m_frames;
  }
  return false;
}

int32_t GameRunner::Run() {
  fs::create_directories(m_options.workDir);
  const fs::path work = fs::absolute(m_options.workDir);
  fs::create_directories(work / "xdg_config");
  fs::create_directories(work / "xdg_data");
  // Home and XDG folders point into the working folder, so settings and data written there stay
  // there.
  platform::SetEnvironmentVariable("HOME", work.c_str());
  platform::SetEnvironmentVariable("XDG_CONFIG_HOME", (work / "xdg_config").c_str());
  platform::SetEnvironmentVariable("XDG_DATA_HOME", (work / "xdg_data").c_str());
  platform::SetEnvironmentVariable("XDG_RUNTIME_DIR", m_options.noRuntimeFolder ? nullptr : work.c_str());
  platform::SetEnvironmentVariable("PETALLAMP_BACKEND", m_options.desktop ? "desktop" : "headless");
  // The config is written before the game starts, so it reads it.
  if (!m_options.config.empty()) std::ofstream(work / "config.cfg", std::ios::binary) << m_options.config;
  const fs::path old = fs::current_path();
  // The game runs with the working folder as current directory, and the old one is restored at the
  // end.
  fs::current_path(work);

  if (!m_options.realClock) {
    platform::SetVirtualClock(true);
    platform::SetClockTime(m_options.clockStart);
  }
  platform::SetWallClockFileTime(m_options.wallClock);
  platform::SetFileWriterDelay(m_options.writerDelayMs);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(false);
  // m_start is read after the clock is set, so Now() counts from clockStart.
  m_start = platform::ClockMilliseconds();
  g_running = this;

  AppClass::SetPlayerFactory(m_playerFactory);
  AppClass::SetFrameHook([this] { Frame(); });
  AvgSetTraceObserver([this](const char* kind, const std::string& text) { Record(kind, text); });
  GLibSetLogObserver(&QueueLogRecord);

  // A writable argv with one entry and a null terminator, as a C main expects.
  char name[] = "petallamp";
  char* argv[] = {name, nullptr};
  const int32_t code = PetallampMain(1, argv);

  // The log observer is removed before the final drain, so the drain takes every queued record.
  GLibSetLogObserver(nullptr);
  TakeLogRecords();
  AvgSetTraceObserver(nullptr);
  AppClass::SetFrameHook(nullptr);
  AppClass::SetPlayerFactory(nullptr);
  // Message boxes from the last frames are recorded before echo is turned back on.
  for (const auto& box : platform::HeadlessMessageBoxes()) Record("msgbox", box.text);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);
  platform::SetWallClockFileTime(0);
  platform::SetFileWriterDelay(0);
  platform::SetVirtualClock(false);
  platform::ResetWindowSystem();
  g_running = nullptr;
  fs::current_path(old);
  return code;
}

bool GameRunner::CaptureFrame(Picture* out) {
  auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay);
  if (display == nullptr || out == nullptr) return false;
  ref_ptr<GLibBg> screen(new GLibBg());
  if (FAILED(display->CaptureScreen(screen.Get()))) return false;
  int32_t w = 0, h = 0;
  screen->GetSize(&w, &h);
  if (w <= 0 || h <= 0) return false;
  out->width = w;
  out->height = h;
  // Pixels are stored row by row, width × height entries.
  out->pixels.resize(size_t(w) * size_t(h));
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(screen->GetBitsConst());
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(bits + static_cast<ptrdiff_t>(y) * screen->GetPitch());
    // The pitch is in bytes; the top byte is dropped, leaving 0x00RRGGBB.
    for (int32_t x = 0; x < w; ++x) out->pixels[size_t(y) * size_t(w) + size_t(x)] = src[x] & 0xFFFFFF;
  }
  return true;
}

bool GameRunner::DumpFrame(const std::string& path) {
  Picture screen;
  if (!CaptureFrame(&screen)) return false;
  const int32_t w = screen.width, h = screen.height;
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  // libpng reports errors by jumping back here, which frees its structures and gives false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &WriteBytes, &FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* src = screen.pixels.data() + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      // 0x00RRGGBB is split into R, G, B bytes.
      row[size_t(x) * 3] = static_cast<uint8_t>(src[x] >> 16);
      row[size_t(x) * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[size_t(x) * 3 + 2] = static_cast<uint8_t>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // With no parent folder in the path, "." is created instead.
  fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << out;
  // False when the file could not be opened or written.
  return static_cast<bool>(file);
}

std::string GameRunner::EventRecord() const {
  std::string record;
  for (const auto& e : m_events) {
    // Sound, voice, effect and log events are left out; each line reads "<ms> <kind> <text>", with
    // the text converted from CP932 to UTF-8.
    if (e.kind != "se" && e.kind != "voice" && e.kind != "effect" && e.kind != "log") {
      record += std::to_string(e.ms) + " " + e.kind + " " + Utf8(e.text) + "\n";
    }
  }
  return record;
}

}  // namespace game_runner
