// The game over a data folder, headless, on the virtual clock: the real
// entry routine with timed input from a script, questions answered in turn,
// and a record of boxes, notes, questions and log lines; frames can be
// written as PNG files. Tests and the runner command share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "platform/types.h"

class GLibJob;
class GLibUISprite;
class AVG_TextWindow;
class AvgCommonMenu;
class GLibSprite;
class GLibTextSprite;
class HistoyScreenJob;
class IGScPlayer;
class AVGSaveDataItem;
class SaveDataPreview;
class MemoryCgWin;
class MemoryEventWin;

namespace game_runner {

struct Options {
  // The folder the game runs in (working directory, "config.cfg"); made
  // when missing. The user folders (XDG) go below it.
  std::string workDir;
  // Written as "config.cfg" in the working folder when not empty.
  std::string config;
  // The wall clock as a FILETIME; 0 keeps the system's.
  uint64_t wallClock = 0;
  // The engine clock's reading when the run starts.
  uint32_t clockStart = 100000;
  // Length of one frame on the virtual clock; 0 keeps the game's own frame
  // delays (with realClock, the pacing a player gets).
  int32_t frameMs = 16;
  // Runs on the system's clock as the game does for a player: the logo, the
  // fades and the waits take their real time. Script times are then real
  // milliseconds since the run began.
  bool realClock = false;
  // Frame length while a staff roll runs (from an ending to the next
  // title); 0 keeps frameMs. Long steps keep the minute-long roll quick.
  int32_t staffRollFrameMs = 0;
  // Ends the run (as the window's close request) once this much time has
  // passed; 0 for no limit.
  int32_t timeLimitMs = 600000;
  // Leaves $XDG_RUNTIME_DIR unset (else it is the working folder), as on
  // an account without one.
  bool noRuntimeFolder = false;
  // Runs on the desktop backend (registered by the caller; a display is
  // needed): the real window, toolkit dialogs and sound output, the clock
  // still virtual. Message boxes are recorded, not shown...
  bool desktop = false;
  // ...unless the toolkit's own are wanted (the test answers them itself).
  bool nativeMessageBoxes = false;
  // Lets the background writer finish before each frame, so that the game
  // hears of a save at the same frame however busy the machine is (a trace
  // compared line by line needs it).
  bool writesDoneEachFrame = false;
  // The save writer waits this long before each file it writes, as on a
  // slow disk (0 for none): a test that checks what the writer reports must
  // wait for it on the real clock, whatever the game's clock does.
  int32_t writerDelayMs = 0;
};

// One recorded event: the time since the run began, its kind and text
// (CP932 as the game gave it).
struct Event {
  int32_t ms;
  std::string kind;
  std::string text;
};

// A screen as 0xRRGGBB pixels, row by row.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// A scene fade seen while fades are watched: the fade type of the page it
// leads to, its time, and the screen as the scene froze for it, at a half
// and at three quarters of its time after the transition took over (on the
// engine clock) and once it had ended.
struct SceneFade {
  std::string type;
  int32_t ms = 0;
  Picture before;
  std::vector<Picture> inside;
  Picture after;
};

// Pixels of two pictures that differ by more than `tolerance` in a channel
// (-1 when their sizes differ).
int64_t DifferingPixels(const Picture& a, const Picture& b, int tolerance = 8);
// Empty when the fade ran between two different pictures and every picture
// inside it is neither of them and differs from the one before (a cut, or a
// fade that shows one picture all along or stands still, is named).
std::string CheckStrictlyBetween(const SceneFade& fade);

class GameRunner {
 public:
  explicit GameRunner(Options options);
  ~GameRunner();
  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  // Script. Times are milliseconds since the run began.
  void At(int32_t ms, std::function<void()> action);
  void KeyAt(int32_t ms, int32_t vk, int32_t holdMs = 48);
  void ClickAt(int32_t ms, int32_t x, int32_t y, bool right = false);
  // Clicks a title button (0 new game ... 5 exit) on the next title entered
  // that has not had its click yet, once the button has appeared and takes
  // input; clicks queue, one per title entry.
  void ClickTitle(int index);
  // Answers for the yes/no questions, in the order they open; each is given
  // once its question has finished opening. Without an answer a question
  // waits (until the time limit).
  void Answer(bool yes);
  // Answers the name prompts: the first by entering these names (UTF-8) in
  // the name dialog, the next by taking them.
  void EnterName(const std::string& surname, const std::string& given);
  // Called before every frame.
  void OnFrame(std::function<void()> hook) { m_onFrame = std::move(hook); }
  // A player of the test's own instead of the scenario player.
  void SetPlayerFactory(std::function<ref_ptr<IGScPlayer>()> factory) { m_playerFactory = std::move(factory); }

  // Runs the program; its exit code.
  int32_t Run();

  // The save writer is a thread of its own, on the real clock, while the
  // game runs on the virtual one: a save the game queued may be on disk a
  // frame later or many. These wait for it (from a frame hook or a step),
  // the game's clock standing still meanwhile, for at most a liveness limit
  // (scaled by PETALLAMP_TEST_TIME_FACTOR); a limit that passes is recorded
  // as "limit" and ends the waiting for the rest of the run.
  // Waits until the writer has done every write and removal queued.
  bool AwaitWrites();
  // True once the writer is idle and the game has had a whole frame since
  // its last write or removal finished, so that the game has heard of every
  // save (the note shown, the slot changed, old saves rotated away); waits
  // for the writer as AwaitWrites does while it has work. Asked each frame.
  bool WritesHeard();
  // Ends the run as the game's own quit does, once WritesHeard.
  void QuitOnceWritten() { m_quitOnceWritten = true; }

  // Scene fades are kept (with four screens each) while this is on.
  void WatchSceneFades(bool on) {
    m_watchFades = on;
    m_fadeRunning = false;
  }
  const std::vector<SceneFade>& SceneFades() const { return m_fades; }

  // The window's menu bar (headless), used as a player does: the pointer
  // goes up into the band at the top of the window, where the bar shows
  // after its delay, or back down to the middle of the screen.
  void PointAtMenuBar(bool up);
  static bool MenuBarShown();
  // Opens the bar's menu with this title (UTF-8, "&" included) as a click on
  // it; false while the bar does not show it. Recorded as "menubar".
  bool OpenMenu(const std::string& title);
  // Chooses the enabled command with this text (UTF-8, as the item reads,
  // shortcut after a tab included) from the menu standing open; false when
  // there is none. Recorded as "menubar".
  bool ChooseMenuItem(const std::string& text);

  int32_t Now() const;
  const std::vector<Event>& Events() const { return m_events; }
  // The events but sounds and log lines, one "ms kind text" line each (UTF-8),
  // for a failed step's message.
  std::string EventRecord() const;
  // The texts of the events of one kind ("box", "note", "question", "log").
  std::vector<std::string> Texts(const std::string& kind) const;
  int32_t FrameCount() const { return m_frames; }
  void Record(const std::string& kind, const std::string& text);

  // Writes the current screen as a PNG file; false when there is none.
  static bool DumpFrame(const std::string& path);
  // The current screen; false when there is none.
  static bool CaptureFrame(Picture* out);
  // The screen centre of the open question's yes or no button ((-1, -1)
  // without one).
  static POINT QuestionButtonCentre(bool yes);
  // The screen centre of a shown item of the choice window standing open and
  // ready for a click ((-1, -1) otherwise).
  static POINT ChoiceCentre(size_t index);
  // The screen centre of a title button that has appeared, is enabled and
  // takes input ((-1, -1) otherwise).
  static POINT TitleButtonCentre(int index);
  // Length of one frame on the virtual clock from now on.
  static void SetFrameMs(int32_t ms);
  // The screen centre of the first control of the scene (pre-order) that
  // `pick` finds for a job, once it shows and takes input; (-1, -1) when
  // there is none. Lets a script click the controls of any screen.
  static POINT ControlCentre(const std::function<GLibUISprite*(GLibJob*)>& pick);
  // The window's close request (the close button, a window manager).
  static void RequestClose();
  // One notch of the wheel (positive forward) over the middle of the window.
  static void Wheel(int32_t delta);
  // The game's message window while a game runs (null otherwise).
  static AVG_TextWindow* MessageWindow();
  // The glyphs of a text sprite as UTF-8: a ruby group as "｜base《ruby》",
  // line breaks as "\n", the private emotion codes as "{9880}" and so on.
  static std::string GlyphText(GLibTextSprite* sprite);
  // The system menu while it stands open (null otherwise).
  static AvgCommonMenu* SystemMenu();
  // The screen centre of a button of the name prompt (0 take the name, 1
  // enter one, 2 the default) once it takes input ((-1, -1) otherwise).
  static POINT NamePromptButtonCentre(int index);
  // The backlog's screen job while the backlog runs (null otherwise).
  static HistoyScreenJob* Backlog();
  // The screen centre of a sprite.
  static POINT SpriteCentre(GLibSprite* sprite);
  // The text of the page the scenario player shows (CP932, as written in
  // the scenario); empty without a game.
  static std::string PageText();
  // The screen centre of an item (by id) of the system menu standing open
  // and ready for a click ((-1, -1) otherwise).
  static POINT SystemMenuItemCentre(int32_t id);
  // Whether the save and load screen is up.
  static bool SaveScreenOpen();
  // The slot with this number on the save screen's shown page once it has
  // read its file (null otherwise), and its screen centre ((-1, -1)).
  static AVGSaveDataItem* SaveSlot(int number);
  static POINT SaveSlotCentre(int number);
  // The screen centre of the save screen's page button or of its execute
  // button once the preview shows ((-1, -1) otherwise).
  static POINT SavePageButtonCentre(int page);
  static POINT SaveExecCentre();
  // The save screen's preview pane while it shows a slot (null otherwise).
  static SaveDataPreview* SavePreview();
  // The memory screen's shown CG or scene list (null when none shows) and
  // the screen centre of item k of a list.
  static MemoryCgWin* MemoryCgList();
  static MemoryEventWin* MemoryEventList();
  static POINT MemoryCgCentre(size_t k);
  static POINT MemoryEventCentre(size_t k);
  // The screen centre of one of the memory screen's six page buttons.
  static POINT MemoryPageButtonCentre(int page);
  // Whether the CG viewer shows a picture, and that picture's size.
  static bool MemoryViewerOpen(int32_t* w = nullptr, int32_t* h = nullptr);
  // Frames the display has presented to the window so far (0 without one).
  static int32_t PresentCount();
  // The main window's client area as the game knows it ({0, 0} without one).
  static SIZE ClientSize();
  // Whether no scene fade is pending or running (screens take input only
  // once their opening fade is over).
  static bool SceneSettled();
  // The screen centre of the first gallery thumbnail shown whose pictures
  // were seen and that takes input ((-1, -1) without one).
  static POINT SeenGalleryThumbCentre();
  // Where the game last read the pointer, in logical coordinates ((-1, -1)
  // without a window).
  static POINT PointerAt();
  // Whether the control that has the focus (a button shows it as its hover
  // look) covers this logical point: a press there is the control's.
  static bool FocusedAt(POINT logical);
  // Whether the game takes the player's keys and buttons now: it has had
  // the keyboard a while (it drops them in the first moments after).
  static bool TakesInput();

 private:
  void Frame();
  // Moves the log records that arrived into the record.
  void TakeLogRecords();
  void WatchFade();

  Options m_options;
  std::multimap<int32_t, std::function<void()>> m_script;
  std::vector<bool> m_answers;
  size_t m_nextAnswer = 0;
  int32_t m_answered = 0;
  std::vector<int> m_titleClicks;
  size_t m_nextTitleClick = 0;
  std::string m_nameSurname;
  std::string m_nameGiven;
  int32_t m_namePrompts = 0;
  bool m_nameEntered = false;
  int32_t m_frameMs = 0;
  std::function<void()> m_onFrame;
  std::function<ref_ptr<IGScPlayer>()> m_playerFactory;
  std::vector<Event> m_events;
  uint32_t m_start = 0;
  uint32_t m_lastMix = 0;
  int32_t m_frames = 0;
  bool m_closed = false;
  bool m_quitOnceWritten = false;
  // The writer's finished count when a frame hook last found it idle (-1:
  // busy since).
  int64_t m_idleAfter = -1;
  int32_t m_idleFrame = -1;
  bool m_writerStuck = false;
  bool m_watchFades = false;
  bool m_fadeRunning = false;
  int32_t m_fadeStart = -1;
  std::vector<SceneFade> m_fades;
};

// UTF-8 as CP932, and back (for readable scripts and output).
std::string Sjis(const std::string& utf8);
std::string Utf8(const std::string& cp932);

}  // namespace game_runner
