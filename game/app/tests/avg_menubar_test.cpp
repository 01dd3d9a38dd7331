// The game's menu bar as a model: enabled items by mode, the busy switch,
// the quick-slot lists over real files, and the handlers' requests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_window.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"
#include "game/app/avg_menubar.h"
#include "platform/open_uri.h"
#include "tests/support/temp_folder.h"

namespace {

using director_test::FakePlayer;
using director_test::SetLong;
using director_test::SetStr;

// A player whose save search lists scripted saves.
class SavesPlayer : public FakePlayer {
 public:
  // path is what the search returns, title is matched against the filter, uid goes into the info
  // tree, and time is the last write time.
  struct Save {
    std::string path, title, uid;
    int64_t time;
  };
  std::vector<Save> saves;

  // Resets the search cursor; a null title acts as an empty filter.
  HRESULT SetFindFilter(const char* title) override {
    m_filter = title != nullptr ? title : "";
    m_next = 0;
    return S_OK;
  }
  // Advances from the cursor past saves whose title differs; the time is split into 32-bit halves,
  // so 20 gives low 20 and high 0. It returns false once the list is exhausted.
  bool FindNextSave(SaveFindData* out) override {
    while (m_next < saves.size()) {
      const Save& s = saves[m_next++];
      if (s.title != m_filter) continue;
      std::memset(out, 0, sizeof *out);
      std::snprintf(out->path, sizeof out->path, "%s", s.path.c_str());
      out->lastWriteLow = static_cast<uint32_t>(s.time);
      out->lastWriteHigh = static_cast<uint32_t>(uint64_t(s.time) >> 32);
      return true;
    }
    return false;
  }
  // Returns a tree holding game/uid for a known path and E_FAIL for any other.
  HRESULT ReadSaveInfoFile(const char* path, SaveFileHeader*, IGBg**, IGCDBNode** info) override {
    for (const Save& s : saves) {
      if (s.path != path) continue;
      ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
      tree->GetString("game/uid")->SetString(s.uid.c_str());
      // The extra reference is handed to the caller, since the local ref_ptr releases its own
      // reference at the end of the scope.
      tree->AddRef();
      *info = tree.Get();
      return S_OK;
    }
    return E_FAIL;
  }
  // Only "%memory%" reads the memory field; any other variable is 0.
  int32_t GetVariable(const char* name) override { return std::strcmp(name, "%memory%") == 0 ? memory : 0; }
  int32_t memory = 0;
  int aborts = 0;
  // Counts calls so the tests can check that no abort happened.
  HRESULT Abort() override {
    ++aborts;
    return S_OK;
  }

 private:
  std::string m_filter;
  size_t m_next = 0;
};

class MenubarTest : public director_test::DirectorTest {
 public:
  void Step(int n) { Frames(n); }

 protected:
  // The hooks give the bar the SavesPlayer, a yes/no prompt that records each question and returns
  // answer, and save paths inside the temporary folder.
  void SetUp() override {
    DirectorTest::SetUp();
    saves = ref_ptr<SavesPlayer>(new SavesPlayer());
    folder = m_folder.path;
    ASSERT_FALSE(folder.empty());
    hooks.player = [this] { return static_cast<IGScPlayer*>(saves.Get()); };
    hooks.askYesNo = [this](const char* q) {
      questions.push_back(q);
      return answer;
    };
    hooks.savePath = [this](const char* name) { return folder + "/" + name; };
    bar = ref_ptr<AVGMenubar>(new AVGMenubar(hooks));
    bar->BuildItems();
  }
  void TearDown() override {
    // Restores write permission on slots 1 to 10 before unlinking them, since one test makes a
    // slot read-only; then the folder is removed.
    for (int n = 1; n <= 10; ++n) {
      const std::string p = SlotPath(n);
      chmod(p.c_str(), 0644);
      unlink(p.c_str());
    }
    rmdir(folder.c_str());
    bar.Reset();
    saves.Reset();
    DirectorTest::TearDown();
  }
  // For example, 3 gives folder + "/qsave03.sav".
  std::string SlotPath(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/qsave%02d.sav", n);
    return folder + name;
  }
  void WriteSlot(int n) {
    FILE* f = std::fopen(SlotPath(n).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("save", f);
    std::fclose(f);
  }
  bool Enabled(const std::string& path) {
    IGCDBNode* item = bar->FindItem(nullptr, path.c_str());
    EXPECT_NE(item, nullptr) << path;
    // A missing item fails the expectation and counts as disabled.
    return item != nullptr && (bar->GetItemStatus(item) & GLIB_MENU_ENABLED) != 0;
  }
  std::vector<std::string> Texts(const std::string& submenu) {
    std::vector<std::string> out;
    IGCDBNode* item = bar->FindItem(nullptr, submenu.c_str());
    IGCDBNode* sub = item != nullptr ? item->GetNode("submenu") : nullptr;
    // Reads children named "0", "1" and so on, stopping at the first gap or at
    // GLIB_MENU_MAX_ITEMS; a child without a string gives "".
    for (int i = 0; sub != nullptr && i < GLIB_MENU_MAX_ITEMS; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%d", i);
      IGCDBNode* child = sub->GetNode(name);
      if (child == nullptr) break;
      IGCDBData* d = child->GetData("string");
      out.push_back(d != nullptr ? static_cast<IGCDBDataString*>(d)->GetString() : "");
    }
    return out;
  }

  ref_ptr<SavesPlayer> saves;
  ref_ptr<AVGMenubar> bar;
  test_support::TempFolder m_folder{"menubar"};
  std::string folder;
  std::vector<std::string> questions;
  bool answer = true;
  AVGMenubar::Hooks hooks;
};

TEST_F(MenubarTest, ItemsFollowTheMode) {
  struct Row {
    const char* path;
    // For example, "0000101" means the item is enabled only in modes 4 and 6.
    const char* enabledInModes;  // one character per mode 0-6
  };
  const Row rows[] = {
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x90\x56\x8B\x4B\x83\x51\x81\x5B\x83\x80(&N)", "0000100"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x51\x81\x5B\x83\x80\x92\x86\x92\x66(&B)", "0000101"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x5A\x81\x5B\x83\x75(&S)...", "0000100"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x8D\x81\x5B\x83\x68(&O)", "0000100"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x90\xDD\x92\xE8(&C)...", "0010101"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x8F\x49\x97\xB9(&X)", "0111111"},
      {"\x83\x51\x81\x5B\x83\x80(&G)", "0000101"},
      {"\x95\x5C\x8E\xA6(&V)\\\x89\xE6\x96\xCA\x83\x82\x81\x5B\x83\x68(&M)", "0111111"},
      {"\x95\x5C\x8E\xA6(&V)\\\x83\x65\x83\x4C\x83\x58\x83\x67\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x8F\xC1\x8B\x8E(&H)\tSPACE", "0000101"},
      {"\x83\x54\x83\x45\x83\x93\x83\x68(&S)\\\x89\xB9\x97\xCA\x92\xB2\x90\xDF(&C)...", "0010101"},
      {"\x83\x77\x83\x8B\x83\x76(&H)\\\x90\xBB\x95\x69\x83\x54\x83\x43\x83\x67\x82\xD6(&S)", "0111111"},
  };
  // Every row is checked in all seven modes.
  for (int mode = 0; mode <= 6; ++mode) {
    bar->SetMode(mode);
    for (const Row& r : rows) EXPECT_EQ(Enabled(r.path), r.enabledInModes[mode] == '1') << r.path << " mode " << mode;
  }
}

TEST_F(MenubarTest, ARunningRequestMakesThePhaseBusy) {
  ref_ptr<AVGMenubarMng> mng(new AVGMenubarMng([this] { return static_cast<IGScPlayer*>(saves.Get()); }));
  IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
  ASSERT_NE(window, nullptr);
  // The window owns the bar it is given.
  auto* owned = new AVGMenubar(hooks);
  // The window takes ownership of this bar, so it is created with new; the fixture's own bar is
  // dropped.
  owned->BuildItems();
  bar.Reset();
  window->SetMenubar(owned, mng.Get());
  owned->SetMode(4);
  // Statics let the captureless callback reach the fixture and the bar.
  static int32_t modeDuring = -1;
  static MenubarTest* self = nullptr;
  self = this;
  static AVGMenubar* theBar = nullptr;
  theBar = owned;
  saves->RegisterRequest("config", GLibMakeCallback(+[](const char*, const char*, IGScPlayer*) {
                                      self->Step(2);
                                      modeDuring = theBar->GetMode();
                                      return GLIB_SC_SEQ_CONTINUE;
                                    }).Get());
  saves->Call("config");
  // While the request runs the bar switches to mode 3.
  EXPECT_EQ(modeDuring, 3);
  // Two frames after the request ends, mode 4 is restored.
  Frames(2);
  EXPECT_EQ(owned->GetMode(), 4);
  // The bar and manager are removed from the window before mng is released.
  window->SetMenubar(nullptr, nullptr);
  mng->Detach();
}

TEST_F(MenubarTest, QuickSlotsShowFilesAndRebuildOnlyOnChange) {
  // Slots 1 and 3 exist, and slot 3 is made read-only.
  WriteSlot(1);
  WriteSlot(3);
  chmod(SlotPath(3).c_str(), 0444);
  bar->SetMode(4);
  EXPECT_TRUE(bar->BuildQuickSlots());
  const std::vector<std::string> save = Texts("\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x5A\x81\x5B\x83\x75(&Q)");
  const std::vector<std::string> load = Texts("\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x8D\x81\x5B\x83\x68(&O)");
  // The save list has 10 entries; the load list has 12, two more than the slots.
  ASSERT_EQ(save.size(), 10u);
  ASSERT_EQ(load.size(), 12u);
  // Each entry carries a bracketed status; slot 2 has no file.
  EXPECT_EQ(save[1], "no. 2    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]");
  EXPECT_EQ(save[2], "no. 3    [\x8E\x67\x97\x70\x95\x73\x89\xC2]");
  EXPECT_EQ(load[2], "no. 3    [\x8E\x67\x97\x70\x95\x73\x89\xC2]");
  // The first entry of each list carries an accelerator: F1 for save and F5 for load.
  EXPECT_EQ(save[0].substr(save[0].size() - 3), "\tF1");
  EXPECT_EQ(load[0].substr(load[0].size() - 3), "\tF5");
  EXPECT_EQ(load[10], "<\x92\x86\x92\x66\x82\xB5\x82\xBD\x83\x51\x81\x5B\x83\x80(&A)>    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]");
  // The read-only slot 3 and the missing slot 2 are both disabled in the load list.
  EXPECT_FALSE(Enabled("\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x8D\x81\x5B\x83\x68(&O)\\no. 3    [\x8E\x67\x97\x70\x95\x73\x89\xC2]"));
  EXPECT_FALSE(Enabled("\x83\x74\x83\x40\x83\x43\x83\x8B(&F)\\\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x8D\x81\x5B\x83\x68(&O)\\no. 2    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]"));
  // Nothing changed: the lists stay as they are.
  EXPECT_FALSE(bar->BuildQuickSlots());
  // The call that found nothing changed did not count as a build.
  EXPECT_EQ(bar->GetQuickSlotBuilds(), 1);
  // A new file is a change.
  WriteSlot(2);
  EXPECT_TRUE(bar->BuildQuickSlots());
  // A mode change empties the cache.
  bar->SetMode(3);
  EXPECT_TRUE(bar->BuildQuickSlots());
  // Three builds: the first, the one after the new file and the one after the mode change.
  EXPECT_EQ(bar->GetQuickSlotBuilds(), 3);
}

TEST_F(MenubarTest, LastAutosaveBelongsToThisPlaythrough) {
  SetStr(saves->local.Get(), "game/uid", "A");
  const std::string mine = folder + "/auto2.sav";
  saves->saves = {{folder + "/auto1.sav", "autosave", "A", 10}, {mine, "autosave", "B", 20},
                  {folder + "/ab.sav", "abort", "A", 30}};
  SetStr(saves->local.Get(), "game/lastautosave/filename", mine.c_str());
  // Without an application the file name is taken as the path.
  EXPECT_EQ(FindLastAutosave(saves.Get(), nullptr), "");
  saves->saves[1].uid = "A";
  int64_t time = 0;
  // With matching uids the recorded file is returned, not the older auto1.sav, with its time 20.
  EXPECT_EQ(FindLastAutosave(saves.Get(), &time), mine);
  EXPECT_EQ(time, 20);
  // The abort save is searched by its own title, "abort".
  EXPECT_EQ(FindAbortSave(saves.Get(), &time), folder + "/ab.sav");
  EXPECT_EQ(time, 30);
  bar->SetMode(4);
  EXPECT_TRUE(Enabled("\x83\x51\x81\x5B\x83\x80(&G)\\\x8D\xC5\x8C\xE3\x82\xCC\x83\x49\x81\x5B\x83\x67\x83\x5A\x81\x5B\x83\x75\x82\xDC\x82\xC5\x96\xDF\x82\xE9(&B)"));
  // The autosave key posts qloadex with the found path.
  bar->OnQuickLoadSpecial(QuickSlotAutosaveKey, nullptr);
  ASSERT_FALSE(saves->posted.empty());
  EXPECT_EQ(saves->posted.back(), (std::pair<std::string, std::string>{"qloadex", mine}));
}

TEST_F(MenubarTest, HandlersPostTheirRequests) {
  bar->SetMode(4);
  bar->OnQuickSave(3, nullptr);
  bar->OnSkip(0, nullptr);
  // The skip handler posts "start" while avg/skip_to_menu/state is 0 and "stop" once it is 1.
  SetLong(saves->system.Get(), "avg/skip_to_menu/state", 1);
  bar->OnSkip(0, nullptr);
  bar->OnConfig(0, nullptr);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(saves->posted, (std::vector<P>{{"qsave", "3"}, {"skip_to_menu", "start"}, {"skip_to_menu", "stop"},
                                           {"config", ""}}));
  // Replay: the interrupt asks the replay question and writes no save.
  saves->memory = 1;
  // A memory value of 1 makes the handler take the replay branch.
  bar->OnAbortGame(0, nullptr);
  EXPECT_EQ(questions.back(), "\x89\xF1\x91\x7A\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48");
  // No Abort call was made; "return abort" was posted instead.
  EXPECT_EQ(saves->aborts, 0);
  EXPECT_EQ(saves->posted.back(), (P{"return", "abort"}));
  // A declined new game does nothing.
  answer = false;
  // With answer false the yes/no prompt declines, so nothing may be posted or aborted.
  const size_t before = saves->posted.size();
  bar->OnNewGame(0, nullptr);
  EXPECT_EQ(saves->posted.size(), before);
  EXPECT_EQ(saves->aborts, 0);
  // The product page is a fixed address handed to the desktop, never to a shell.
  platform::ClearHeadlessOpenedUris();
  // The opened-URI list was cleared first, so the single entry must be kAvgProductSiteUri.
  bar->OnProductSite(0, nullptr);
  EXPECT_EQ(platform::HeadlessOpenedUris(), (std::vector<std::string>{kAvgProductSiteUri}));
}

}  // namespace
