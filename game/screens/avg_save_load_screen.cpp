/*
 * Runs the save or load screen frame by frame until it closes. Run builds one sprite tree on the
 * layout picture: a close button, toggle page buttons, one slot list per page, and a preview that
 * is attached once a slot is picked and carries the button that starts the save or load. Each
 * frame checks that button, then the page buttons, then the close button and the cancel key. A
 * save completes later through the player's WhenSaved callback, and Run waits for every pending
 * one before it writes the global data and returns.
 */
#include "game/screens/avg_save_load_screen.h"

#include <cstdio>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "game/app/game_services.h"
#include "game/screens/save_preview.h"
#include "game/screens/save_screen_host.h"
#include "game/screens/save_slots.h"

namespace {

constexpr const char* kLayout = "pic/parts/save/load.pgx";
constexpr const char* kClose = "pic/parts/save/btn_close.pgx";
constexpr const char* kPage = "pic/parts/save/btn_page.pgx";
constexpr const char* kLastSave = "/quillmoor/system/lastsave";
constexpr int kClosePatterns[6] = {0, 1, 2, 2, -1, -1};
constexpr int kPagePatterns[6] = {0, 1, 2, 2, 3, 3};
constexpr int kMaxPages = 7;
constexpr int kSlotsPerPage = 10;
constexpr int kNormalSlots = 50;
constexpr int32_t kScreenLayer = 1000;
constexpr int32_t kNoteLayer = 1001;

// "上書きセーブしてもよろしいですか？"
constexpr const char* kAskOverwrite =
    "\x8F\xE3\x8F\x91\x82\xAB\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xA9\x81\x48";
// "セーブしてもよろしいですか？"
constexpr const char* kAskSave =
    "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
// "セーブしました。"
constexpr const char* kSaved = "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// "セーブに失敗しました。"
constexpr const char* kSaveFailed =
    "\x83\x5A\x81\x5B\x83\x75\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// "ロードしてもよろしいですか？"
constexpr const char* kAskLoad =
    "\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";

// With no picture the rect stays all zero, so the control is placed at the origin.
RECT Layer(IGBg* picture, const char* name, int index) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, index, &r);
  return r;
}

// Falls back to the bare file name when there is no app or no special folder.
std::string SavePath(const char* fileName) {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  GLibSpecialFolder* folder = app != nullptr ? app->GetSpecialFolder() : nullptr;
  return folder != nullptr ? folder->GetPath(fileName) : std::string(fileName);
}

// Whether the slot's file opens; the stream is closed again at once so that
// a save can replace the file.
bool SlotFileOpens(const std::string& path) {
  if (path.empty()) return false;
  GLibFileStream probe;
  const bool opens = probe.Open(path.c_str(), "rb");
  probe.Close();
  return opens;
}

void Fade(int32_t ms) {
  ref_ptr<IGFaderPlugin> fader(new SfCrossFade(4));
  GLibRunSceneFade(fader.Get(), ms);
}

// Without a save screen host the answer counts as no, so nothing is saved or loaded.
bool Ask(const char* question) {
  SaveScreenHost* host = GetSaveScreenHost();
  return host != nullptr && host->AskYesNo(question);
}

void Note(const char* text, int32_t ms) {
  if (SaveScreenHost* host = GetSaveScreenHost()) host->PostNote(text, ms, kNoteLayer);
}

}  // namespace

AVGSaveLoadScreen::AVGSaveLoadScreen() = default;
AVGSaveLoadScreen::~AVGSaveLoadScreen() = default;

bool AVGSaveLoadScreen::Run(int32_t mode) {
  // Any mode but 1 saves; saveFlag is 1 when saving and goes to every slot list.
  const bool load = mode == 1;
  const int saveFlag = load ? 0 : 1;
  IGScPlayer* player = SaveScreenPlayer();

  ref_ptr<IGBg> layout = GLibLoadBg(kLayout, 5);
  ref_ptr<GLibSpriteBg> base(new GLibSpriteBg());
  base->SetImage(layout.Get());
  // Pattern 0 is the load look and 1 the save look, chosen only when the picture has more than one
  // pattern.
  if (layout.IsValid() && GLibBgInfo(layout.Get()).GetPatternNum() > 1) base->SelectPattern(load ? 0 : 1);

  ref_ptr<IGBg> closePicture = GLibLoadBg(kClose, 5);
  ref_ptr<PatternButtonEx> close(
      new PatternButtonEx(closePicture.Get(), load ? 0 : 1, kClosePatterns, true, GLIB_BUTTON_ONESHOT, true));
  RECT r = Layer(layout.Get(), "%close", 0);
  close->SetPosition(r.left, r.top);
  base->AddChild(close.Get(), 50);

  // Page 5 (the qsave files) and page 6 (the autosave history) exist only when loading.
  const int pageCount = load ? 7 : 5;
  ref_ptr<IGBg> pagePicture = GLibLoadBg(kPage, 5);
  ref_ptr<PatternButtonEx> pageButtons[kMaxPages];
  ref_ptr<AVGSaveList> lists[kMaxPages];
  const RECT grid = Layer(layout.Get(), "%grid", 0);
  const RECT listAt = Layer(layout.Get(), "%list", 0);
  const int cellW = grid.right - grid.left, cellH = grid.bottom - grid.top;
  for (int i = 0; i < pageCount; ++i) {
    // Page button i uses picture pattern i when loading and i+7 when saving.
    pageButtons[i] = ref_ptr<PatternButtonEx>(
        new PatternButtonEx(pagePicture.Get(), load ? i : i + 7, kPagePatterns, true, GLIB_BUTTON_TOGGLE, true));
    r = Layer(layout.Get(), "%page", i);
    pageButtons[i]->SetPosition(r.left, r.top);
    base->AddChild(pageButtons[i].Get(), 0);
  }
  for (int i = 0; i < pageCount; ++i) {
    lists[i] = ref_ptr<AVGSaveList>(new AVGSaveList(kSlotsPerPage, i, saveFlag));
    if (i < 6) {
      std::vector<std::string> paths;
      for (int j = 0; j < kSlotsPerPage; ++j) {
        char name[32];
        // Pages 0 to 4 hold the 50 numbered slots: on page 2, slot 3 is 10*2+3+1 = 24, so the file
        // is save24.sav.
        if (i < 5) {
          std::snprintf(name, sizeof name, "save%02d.sav", 10 * i + j + 1);
        } else {
          std::snprintf(name, sizeof name, "qsave%02d.sav", j + 1);
        }
        paths.push_back(SavePath(name));
      }
      lists[i]->SetItems(paths, 2, 5, cellW, cellH);
    } else {
      lists[i]->SetItemsFromHistory("autosave", 2, 5, cellW, cellH);
    }
    lists[i]->SetPosition(listAt.left, listAt.top);
    lists[i]->SetVisible(false);
    base->AddChild(lists[i].Get(), 0);
  }

  ref_ptr<SaveDataPreview> preview(new SaveDataPreview(layout.Get(), load));

  // An edited global save may hold any number: only 1 to 50 choose a page.
  const int32_t last = player != nullptr ? GLibScReadLong(player->GetGlobalCDB(), kLastSave) : 0;
  // Example: a last save of 23 gives (23-1)/10 = page 2; 0 or 51 give page 0.
  int current = last >= 1 && last <= kNormalSlots ? (last - 1) / kSlotsPerPage : 0;
  if (current >= pageCount) current = 0;

  GLibJob* root = GLibScRootJob();
  // Freezing before attaching and fading after brings the screen in through a 200 ms cross fade.
  GLibFreezeScene();
  if (root != nullptr) root->AddChild(base.Get(), kScreenLayer);
  GLibWaitFrame();
  lists[current]->SetVisible(true);
  pageButtons[current]->SetOn(true);
  // The current page's button stays on and input-blocked, so clicking it cannot toggle it off.
  pageButtons[current]->SetInputBlocked(true);
  Fade(200);

  bool result = true;
  int savesPending = 0;
  IGInput* input = GLibScFindService<IGInput>(OBJID_IGInput);
  for (;;) {
    // The preview is attached with the first selection; until then the exec button is not checked.
    if (AVGSaveDataInfo* chosen = lists[current]->GetSelectedInfo()) {
      if (!preview->HasParent()) base->AddChild(preview.Get(), 0);
      preview->SetInfo(chosen);
    }

    SaveExecButton* exec = preview->GetExecButton();
    if (preview->HasParent() && exec->IsOn()) {
      const std::string path = preview->GetRecord().path;
      const int number = preview->GetRecord().number;
      // Chooses between the overwrite and the plain save question; a slot whose file does not open
      // cannot be loaded.
      const bool exists = SlotFileOpens(path);
      bool leave = false;
      if (!load) {
        if (Ask(exists ? kAskOverwrite : kAskSave)) {
          // A null player gives E_FAIL, so the success branch always has a player.
          const HRESULT hr = player != nullptr ? player->SaveFile(path.c_str(), nullptr) : E_FAIL;
          if (FAILED(hr)) {
            Note(kSaveFailed, 3000);
          } else {
            // The slot's new look, the last-saved number and the note follow
            // the save to disk; one that cannot be written changes nothing.
            ++savesPending;
            // The callback holds savesPending by reference, so Run must not return while the count
            // is above zero.
            player->WhenSaved([&savesPending, player, number, path, list = lists[current], preview](HRESULT done) {
              --savesPending;
              if (FAILED(done)) {
                Note(kSaveFailed, 3000);
                return;
              }
              AvgTrace("save", std::to_string(number));
              AVGSaveDataInfo* refreshed = list->RefreshItem(number);
              // Only a preview still showing the saved slot is refreshed; the player may have
              // picked another slot meanwhile.
              if (refreshed != nullptr && preview->GetRecord().path == path) preview->SetInfo(refreshed);
              if (IGCDBNode* global = player->GetGlobalCDB()) global->GetLong(kLastSave)->SetValue(number);
              Note(kSaved, 2000);
            });
          }
        }
      } else if (exists && Ask(kAskLoad)) {
        AvgTrace("load", std::to_string(number));
        m_path = path;
        result = false;
        leave = true;
      }
      if (leave) break;
      // Reset so that one press acts once; declined, failed and queued saves and a declined load
      // all end here.
      exec->SetOn(false);
    }

    for (int j = 0; j < pageCount; ++j) {
      // Switches to a page whose button was turned on; the new page's button then loses focus and
      // is blocked in turn.
      if (j == current || !pageButtons[j]->IsOn()) continue;
      lists[current]->SetVisible(false);
      pageButtons[current]->SetOn(false);
      pageButtons[current]->SetInputBlocked(false);
      current = j;
      lists[j]->SetVisible(true);
      pageButtons[j]->SetOn(true);
      pageButtons[j]->KillFocus();
      pageButtons[j]->SetInputBlocked(true);
    }

    if (close->IsOn()) break;

    auto* rootJob = root != nullptr ? root->AsRootJob() : nullptr;
    // The cancel key presses the close button, except while the root job has a focus lock.
    if ((rootJob == nullptr || rootJob->GetFocusLock() == nullptr) && input != nullptr &&
        (input->GetKeyState(GLIB_SC_KEY_CANCEL) & 0x2) != 0) {
      close->SetOn(true);
    }
    GLibWaitFrame();
  }
  // The screen closes once its saves have answered, so that the last-saved
  // number is in the records written below; frames go on meanwhile.
  while (savesPending > 0) GLibWaitFrame();

  // Closing mirrors opening: freeze, detach, clear the thumbnail's save image, then fade over 400
  // ms.
  GLibFreezeScene();
  base->Detach();
  preview->GetThumbnail()->ClearSaveImage();
  Fade(400);
  if (player != nullptr) player->SaveGlobalData();
  return result;
}
