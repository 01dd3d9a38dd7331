#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/surface/glib_bg.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace scenario_test {
namespace {

namespace fs = std::filesystem;

// A display whose screen is a plain 800 x 600 draw target.
class ScreenDisplay : public IGDisplayDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  ScreenDisplay() {
    const SIZE size{800, 600};
    target->Create(&size);
    target->GetBg()->FillRect(0x3366CC, 255, nullptr, nullptr, 0);
  }
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  HRESULT Update(bool) override { return 0; }
  GLibRootJob* GetRootJob() override { return nullptr; }
  HRESULT GetScreenMode(int32_t*, int32_t*, int32_t*, bool*) override { return 0; }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t, bool) override { return 0; }
  HRESULT Term() override { return 0; }
  HRESULT SetViewSize(int32_t, int32_t, int32_t) override { return 0; }
  HRESULT SetViewRect(const RECT*) override { return 0; }
  HRESULT GetViewRect(RECT*) override { return 0; }
  HRESULT GetViewSize(int32_t*, int32_t*, int32_t*) override { return 0; }
  HRESULT Invalidate(const RECT*) override { return 0; }
  IGWindow* GetWindow() override { return nullptr; }
  HRESULT CaptureScreen(IGBg*) override { return E_FAIL; }
  IGDrawTarget* GetDrawTarget() override { return target.Get(); }
  IGSceneFader* GetSceneFader() override { return nullptr; }
  ref_ptr<GLibDrawTarget2D> target{new GLibDrawTarget2D()};
};

std::string Bytes(IGStream* s) { return StreamText(s); }

class SaveTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
    m_system->GetLong("savedata/thumbnail")->SetValue(1);
    display = ref_ptr<ScreenDisplay>(new ScreenDisplay());
    GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, static_cast<IGDisplay*>(display.Get()));
    app = ref_ptr<GLibApp>(new GLibApp());
    GLibAppInfo info;
    app->SetAppInfo(&info);
    app->GetSpecialFolder()->SetMode(3, (m_dir + "/saves/").c_str());
    GLibRegisterApp(app.Get());
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    ASSERT_EQ(AppendScript(m_player.Get(), "s",
                           {"%line%,%seq%,%text%", "1,@A,", "2,*x,", "3,,page a", "4,&R,", "5,*r2,", "6,,page r"}),
              S_OK);
  }
  void TearDown() override {
    GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, nullptr);
    platform::SetFixedLocalTime(nullptr);
    platform::SetFixedCalendarTime(nullptr);
    m_player.Reset();
    GLibRegisterApp(nullptr);
    app.Reset();
    ScenarioTest::TearDown();
  }
  // A two-frame call stack, a local variable, three backlog pages and a thumbnail.
  void MakeSavePoint() {
    ASSERT_EQ(m_player->ResetGame("A"), S_OK);
    ASSERT_EQ(m_player->Gosub("R.r2", "x"), S_OK);
    m_player->GetLocalCDB()->GetLong("flags/apples")->SetValue(7);
    for (const char* t : {"one", "two", "three"}) {
      m_player->GetPageCDB()->GetString("text/text")->SetString(t);
      m_player->AddHistory(m_player->GetPageCDB(), true);
    }
    m_player->GetPageCDB()->GetLong("exec_ptr/lineno")->SetValue(6);
    ASSERT_EQ(m_player->MarkSavePoint(), S_OK);
    m_player->CaptureThumbnail(0);
  }
  std::string SaveBytes(const char* title = "t") {
    ref_ptr<GLibMemStream> s(new GLibMemStream());
    EXPECT_EQ(m_player->Save(s.Get(), title), S_OK);
    return Bytes(s.Get());
  }
  std::string SaveFolder() { return m_dir + "/saves/"; }

  ref_ptr<ScreenDisplay> display;
  ref_ptr<GLibApp> app;
};

TEST_F(SaveTest, SaveThenLoadRestoresTheSavePoint) {
  MakeSavePoint();
  const GLibScenario::SavePoint& sp = m_player->GetSavePoint();
  ref_ptr<IGCDBNode> marked = GLibNewCDBNode();
  GLibLoadCDBImage(marked.Get(), sp.page);
  const std::string page = DumpText(marked.Get());
  const std::string local = DumpText(m_player->GetLocalCDB());
  std::vector<std::string> history;
  for (int i = 0; i < m_player->GetHistoryCount(); ++i) history.push_back(DumpText(m_player->GetHistoryPage(i)));
  const std::string bytes = SaveBytes("my title");
  ASSERT_GT(bytes.size(), 620u);
  EXPECT_EQ(bytes.substr(0, 20), std::string("SAVEDATA_Ver_2.00 \r\n"));
  EXPECT_EQ(bytes.substr(276, 9), std::string("my title\0", 9));

  // Play on elsewhere, then load.
  m_player->ResetGame("A");
  m_player->GetLocalCDB()->GetLong("flags/apples")->SetValue(1);
  m_player->AddHistory(m_player->GetPageCDB(), true);
  ASSERT_EQ(m_player->Load(StreamOf(bytes).Get()), S_OK);

  EXPECT_EQ(DumpText(m_player->GetPageCDB()), page);
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("autosave/lastload_lineno")->GetValue(), 6);
  m_player->GetLocalCDB()->RemoveNode("autosave");
  EXPECT_EQ(DumpText(m_player->GetLocalCDB()), local);
  ASSERT_EQ(m_player->GetHistoryCount(), static_cast<int32_t>(history.size()));
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(DumpText(m_player->GetHistoryPage(int32_t(i))), history[i]);
  ASSERT_EQ(m_player->GetCallStack().size(), 2u);
  EXPECT_EQ(m_player->GetCallStack().front().label.fullName, "A.x");
  EXPECT_EQ(m_player->GetCurrentFrame()->label.fullName, "R.r2");
  EXPECT_EQ(m_player->GetCurrentFrame()->line, 5);

  // Load resets the save point: nothing to save until the next one.
  ref_ptr<GLibMemStream> again(new GLibMemStream());
  EXPECT_EQ(m_player->Save(again.Get(), nullptr), E_FAIL);
  EXPECT_EQ(again->GetSize(), 0u);

  // Two saves of one state differ in their scramblers but read back alike.
  MakeSavePoint();
  const std::string a = SaveBytes();
  const std::string b = SaveBytes();
  ref_ptr<IGCDBNode> ta;
  ref_ptr<IGCDBNode> tb;
  ASSERT_EQ(m_player->ReadSaveData(StreamOf(a).Get(), nullptr, ta.PutRef()), S_OK);
  ASSERT_EQ(m_player->ReadSaveData(StreamOf(b).Get(), nullptr, tb.PutRef()), S_OK);
  EXPECT_EQ(DumpText(ta.Get()), DumpText(tb.Get()));
  EXPECT_EQ(ta->GetNode("history/2")->GetString("text/text")->GetString(), std::string("three"));
}

TEST_F(SaveTest, ThumbnailSizes) {
  struct Case {
    int32_t cx, cy, w, h;
  } cases[] = {{160, 0, 160, 120}, {0, 0, 800, 600}, {200, 50, 200, 50}};
  MakeSavePoint();
  for (const Case& c : cases) {
    m_system->GetLong("savedata/thumbnail_size_cx")->SetValue(c.cx);
    m_system->GetLong("savedata/thumbnail_size_cy")->SetValue(c.cy);
    const std::string bytes = SaveBytes();
    SaveFileHeader header;
    ref_ptr<IGBg> picture;
    ref_ptr<IGCDBNode> info;
    ASSERT_EQ(m_player->ReadSaveInfo(StreamOf(bytes).Get(), &header, picture.PutRef(), info.PutRef()), S_OK);
    EXPECT_EQ(header.thumbnailWidth, c.w);
    EXPECT_EQ(header.thumbnailHeight, c.h);
    ASSERT_TRUE(picture);
    int w = 0;
    int h = 0;
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_TRUE(info);
  }

  // Capture turned off: no thumbnail, an empty block, still an info tree.
  m_system->GetLong("savedata/thumbnail")->SetValue(0);
  MakeSavePoint();
  const std::string bytes = SaveBytes();
  SaveFileHeader header;
  ref_ptr<IGBg> picture;
  ref_ptr<IGCDBNode> info;
  ASSERT_EQ(m_player->ReadSaveInfo(StreamOf(bytes).Get(), &header, picture.PutRef(), info.PutRef()), S_OK);
  EXPECT_EQ(header.thumbnailWidth, 0);
  EXPECT_FALSE(picture);
  EXPECT_TRUE(info);
  EXPECT_EQ(bytes.substr(620 + header.infoSize, 4), std::string(4, '\0'));
  EXPECT_FALSE(m_player->GetSavePoint().thumbnailDue);
}

TEST_F(SaveTest, DamagedOrForeignSavesAreRefused) {
  MakeSavePoint();
  const std::string good = SaveBytes();
  SaveFileHeader header;
  std::memcpy(&header, good.data(), sizeof(header));
  auto refusedByAll = [&](const std::string& bytes) {
    ref_ptr<IGCDBNode> tree;
    const bool info = m_player->ReadSaveInfo(StreamOf(bytes).Get(), nullptr, nullptr, nullptr) == E_FAIL;
    const bool data = m_player->ReadSaveData(StreamOf(bytes).Get(), nullptr, tree.PutRef()) == E_FAIL;
    const bool load = m_player->Load(StreamOf(bytes).Get()) == E_FAIL;
    return info && data && load;
  };
  GLibSystemLog.SetEnabled(false);
  for (size_t i = 0; i < 532; ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    ASSERT_TRUE(refusedByAll(bad)) << "byte " << i;
  }
  GLibSystemLog.SetEnabled(true);
  // The sizes and scramblers take no part in the header check.
  for (size_t i = 536; i < 620; ++i) {
    std::string other = good;
    other[i] = static_cast<char>(other[i] ^ 0x01);
    EXPECT_EQ(m_player->ReadSaveInfo(StreamOf(other).Get(), nullptr, nullptr, nullptr), S_OK) << i;
  }

  // Sizes that lie, truncations, another application: refused, never a crash.
  auto withField = [&](size_t offset, uint32_t value) {
    std::string bad = good;
    std::memcpy(bad.data() + offset, &value, 4);
    return bad;
  };
  const std::string body = m_player->GetCallStack().back().label.fullName;
  const std::vector<std::string> broken = {
      withField(540, 0xFFFFFFF0u), withField(536, 0xFFFFFFF0u), withField(536, header.plainSize + 1),
      withField(540, header.bodySize - 1), withField(608, 0x7FFFFFF0u), withField(608, 0xFFFFFFFFu),
      good.substr(0, 619), good.substr(0, good.size() - 1), good.substr(0, 620 + header.infoSize + 2)};
  for (size_t i = 0; i < broken.size(); ++i) {
    ref_ptr<IGCDBNode> tree;
    EXPECT_EQ(m_player->ReadSaveData(StreamOf(broken[i]).Get(), nullptr, tree.PutRef()), E_FAIL) << i;
    EXPECT_EQ(m_player->Load(StreamOf(broken[i]).Get()), E_FAIL) << i;
    m_player->ReadSaveInfo(StreamOf(broken[i]).Get(), nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(m_player->GetCurrentFrame()->label.fullName, body);  // the player kept its state

  m_system->GetString("app/name")->SetString("another game");
  EXPECT_TRUE(refusedByAll(good));

  // The fuzz entry point on the same inputs, and on bodies decoded with other
  // scramblers (garbage for the unpacker and the tree reader).
  GLibSystemLog.SetEnabled(false);
  for (const std::string& b : broken) ScenarioFuzzSave(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  for (int i = 0; i < 40; ++i) {
    std::string other = good;
    other[1 + i % 4] = static_cast<char>(i * 7);
    other[other.size() - 1 - static_cast<size_t>(i)] ^= 0x33;
    ScenarioFuzzSave(reinterpret_cast<const uint8_t*>(other.data()), other.size());
  }
  GLibSystemLog.SetEnabled(true);
}

TEST_F(SaveTest, LoadOfAPlaceNoLongerInTheScriptsChangesNothing) {
  MakeSavePoint();
  const std::string bytes = SaveBytes();
  m_player->ResetGame(nullptr);
  ASSERT_EQ(m_player->RemoveFile("s"), S_OK);
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,*x,", "3,,page a"}), S_OK);
  m_player->ResetGame("A");
  m_player->GetLocalCDB()->GetLong("flags/apples")->SetValue(3);
  EXPECT_EQ(m_player->Load(StreamOf(bytes).Get()), E_FAIL);
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("flags/apples")->GetValue(), 3);
  ASSERT_EQ(m_player->GetCallStack().size(), 1u);
  EXPECT_EQ(m_player->GetCurrentFrame()->label.fullName, "A");
}

TEST_F(SaveTest, SaveFileNeverLeavesHalfAFile) {
  const std::string path = m_dir + "/slot.sav";
  // No save point yet: nothing is written at all.
  EXPECT_EQ(m_player->SaveFile(path.c_str(), "x"), E_FAIL);
  EXPECT_FALSE(OnDisk(path));

  MakeSavePoint();
  ASSERT_EQ(m_player->SaveFile(path.c_str(), "x"), S_OK);
  EXPECT_EQ(m_player->SaveFile((m_dir + "/no/such/folder/slot.sav").c_str(), "x"), E_FAIL);

  // A writer killed at any moment leaves the old save readable.
  m_player->GetLocalCDB()->GetLong("flags/big")->SetValue(1);
  for (int i = 0; i < 300; ++i) m_player->AddHistory(m_player->GetPageCDB(), true);
  m_player->MarkSavePoint();
  for (int delay : {0, 2, 5, 15}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) m_player->SaveFile(path.c_str(), "x");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ref_ptr<IGCDBNode> tree;
    EXPECT_EQ(m_player->ReadSaveDataFile(path.c_str(), nullptr, tree.PutRef()), S_OK) << delay;
  }
}

TEST_F(SaveTest, CapturesTakeTheFirstFreeNameAndTheNewestOverwritesTheNinth) {
  const platform::LocalTime t{2009, 3, 4, 5, 14, 7, 9, 500};
  platform::SetFixedLocalTime(&t);
  const int64_t calendar = 1236229629;
  platform::SetFixedCalendarTime(&calendar);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_player->SaveScreenShot(), S_OK);
  const std::string folder = m_dir + "/saves/screenshot/";
  for (const char* name : {"cap090305_1407090.jpg", "cap090305_1407091.jpg", "cap090305_1407092.jpg"}) {
    EXPECT_TRUE(OnDisk(folder + name)) << name;
  }
  // The files are JPEG pictures of the screen.
  ref_ptr<IGBgLoader> loader;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibJPEGLoader, loader), S_OK);
  ref_ptr<IGStream> s = StreamOf(ReadFile(folder + "cap090305_1407090.jpg"));
  ref_ptr<IGBg> picture;
  ASSERT_EQ(loader->Load(s.Get(), picture.PutRef(), false), S_OK);
  EXPECT_EQ(picture->GetSizeV()->cx, 800);
  // Eleven in one second: ten files, the eleventh over the one with 9, so
  // that the newest picture is the one kept.
  for (int i = 3; i < 10; ++i) m_player->SaveScreenShot();
  display->target->GetBg()->FillRect(0xFFFFFF, 255, nullptr, nullptr, 0);
  EXPECT_EQ(m_player->SaveScreenShot(), S_OK);
  platform::FlushFileWrites();  // the folder as the writer thread leaves it
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 10u);
  auto centre = [&](const char* name) {
    ref_ptr<IGStream> in = StreamOf(ReadFile(folder + name));
    ref_ptr<IGBg> pic;
    EXPECT_EQ(loader->Load(in.Get(), pic.PutRef(), false), S_OK) << name;
    return pic ? pic->GetLinesConst()[300][400] & 0xFFFFFF : 0u;
  };
  const uint32_t eight = centre("cap090305_1407098.jpg"), nine = centre("cap090305_1407099.jpg");
  EXPECT_LT(eight & 0xFF, 0xE0u);  // the blue screen of before
  EXPECT_GE(nine & 0xFF, 0xF8u);   // the white one of the eleventh
  EXPECT_GE((nine >> 16) & 0xFF, 0xF8u);
}

TEST_F(SaveTest, AutomaticSavesRotate) {
  m_system->GetLong("savedata/history/autosave")->SetValue(10);
  MakeSavePoint();
  platform::LocalTime t{2024, 1, 3, 31, 12, 59, 7, 0};
  platform::SetFixedLocalTime(&t);
  ASSERT_EQ(m_player->SaveHistory("autosave"), S_OK);
  ASSERT_EQ(m_player->SaveHistory("autosave"), S_OK);
  EXPECT_TRUE(OnDisk(SaveFolder() + "auto202401311259070.sav"));
  EXPECT_TRUE(OnDisk(SaveFolder() + "auto202401311259071.sav"));
  EXPECT_EQ(GLibScFindString(m_player->GetLocalCDB(), "game/lastautosave/filename"), "auto202401311259071.sav");
  for (int i = 2; i < 10; ++i) ASSERT_EQ(m_player->SaveHistory("autosave"), S_OK);
  // No free digit left in this second: nothing written, nothing deleted.
  EXPECT_EQ(m_player->SaveHistory("autosave"), S_OK);
  t.second = 8;
  platform::SetFixedLocalTime(&t);
  ASSERT_EQ(m_player->SaveHistory("autosave"), S_OK);  // the eleventh
  m_player->FinishSaves(true);  // the rotation follows the new save to disk
  EXPECT_FALSE(OnDisk(SaveFolder() + "auto202401311259070.sav"));
  EXPECT_TRUE(OnDisk(SaveFolder() + "auto202401311259080.sav"));

  // A manual save titled otherwise, a foreign file and an unreadable one are
  // listed or passed over by title and header.
  ASSERT_EQ(m_player->SaveFile((SaveFolder() + "manual.sav").c_str(), "mine"), S_OK);
  WriteFile(SaveFolder() + "junk.sav", "not a save");
  fs::create_directories(SaveFolder() + "folder.sav");
  std::vector<std::string> all;
  SaveFindData found;
  m_player->SetFindFilter(nullptr);
  while (m_player->FindNextSave(&found)) all.push_back(found.path);
  EXPECT_FALSE(m_player->FindNextSave(&found));  // stays at the end until closed
  m_player->FindSaveClose();
  EXPECT_EQ(all.size(), 11u);
  EXPECT_NE(found.lastWriteHigh, 0u);
  m_player->SetFindFilter("mine");
  ASSERT_TRUE(m_player->FindNextSave(&found));
  EXPECT_EQ(std::string(found.path), SaveFolder() + "manual.sav");
  EXPECT_FALSE(m_player->FindNextSave(&found));
  m_player->FindSaveClose();

  // Limit 0 deletes every save of the kind; -1 deletes nothing; "abort" only while running.
  m_system->GetLong("savedata/history/mine")->SetValue(-1);
  m_player->FinishSaves(true);
  EXPECT_EQ(m_player->SaveHistory("mine"), S_OK);
  EXPECT_TRUE(OnDisk(SaveFolder() + "manual.sav"));
  m_system->GetLong("savedata/history/mine")->SetValue(0);
  EXPECT_EQ(m_player->SaveHistory("mine"), S_OK);
  EXPECT_FALSE(OnDisk(SaveFolder() + "manual.sav"));
  m_system->GetLong("savedata/history/abort")->SetValue(1);
  EXPECT_EQ(m_player->Abort(), S_OK);
  EXPECT_FALSE(OnDisk(SaveFolder() + "abort202401311259080.sav"));
  m_system->GetLong("savedata/history/other")->SetValue(2);
  EXPECT_EQ(m_player->SaveHistory("other"), S_OK);
  EXPECT_TRUE(OnDisk(SaveFolder() + "etc202401311259080.sav"));

  // A failed save leaves no empty file behind.
  m_player->ResetGame(nullptr);
  EXPECT_EQ(m_player->SaveHistory("other"), E_FAIL);
  EXPECT_FALSE(OnDisk(SaveFolder() + "etc202401311259081.sav"));
}

// Saves whose writes still wait behind others are listed from what the
// player kept of them (their bytes are not made for it): the rotation orders
// and removes them as it does saves on disk.
TEST_F(SaveTest, AutomaticSavesRotateWhileTheirWritesWait) {
  m_system->GetLong("savedata/history/autosave")->SetValue(2);
  MakeSavePoint();
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false, held = false;
  platform::SetFileStepHook([&](platform::FileStep, const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    if (held) return;
    held = true;  // the writer waits on the first step of the first file
    opened.wait(lock, [&] { return open; });
  });
  ASSERT_TRUE(platform::WriteFileBehind((m_dir + "/first.dat").c_str(), std::string("x")));
  platform::LocalTime t{2024, 1, 3, 31, 12, 0, 0, 0};
  for (uint16_t second = 0; second < 3; ++second) {
    t.second = second;
    platform::SetFixedLocalTime(&t);
    ASSERT_EQ(m_player->SaveHistory("autosave"), S_OK);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  opened.notify_all();
  platform::SetFileStepHook(nullptr);
  m_player->FinishSaves(true);  // each rotation follows its save to disk
  platform::FlushFileWrites();  // and the removals it queued
  EXPECT_FALSE(OnDisk(SaveFolder() + "auto202401311200000.sav"));
  EXPECT_TRUE(OnDisk(SaveFolder() + "auto202401311200010.sav"));
  EXPECT_TRUE(OnDisk(SaveFolder() + "auto202401311200020.sav"));
  const std::vector<GLibScSaveEntry> saves = GLibScListSaves(m_player.Get(), "autosave");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].path, SaveFolder() + "auto202401311200020.sav");
}

// Each save holds the time it was written. When the clock turns back (summer
// time ends) the newer abort save has the older name, and the rotation still
// keeps it; two left by a process that died between writing the new one and
// removing the old are told apart the same way.
TEST_F(SaveTest, SavesOfAKindAreOrderedByTheTimeWrittenInThem) {
  m_system->GetLong("savedata/history/abort")->SetValue(1);
  MakeSavePoint();
  constexpr uint64_t kMinute = 600000000ull;
  const uint64_t start = 0x01DB2000'00000000ull;
  struct Save {
    int hour, minute;
    uint64_t wall;
    const char* name;
  };
  const Save saves[] = {{2, 30, start, "abort202410270230000.sav"},
                        {2, 10, start + 40 * kMinute, "abort202410270210000.sav"},  // the clock turned back
                        {2, 5, start + 50 * kMinute, "abort202410270205000.sav"}};
  platform::LocalTime t{2024, 10, 0, 27, 0, 0, 0, 0};
  for (const Save& save : saves) {
    t.hour = static_cast<uint16_t>(save.hour);
    t.minute = static_cast<uint16_t>(save.minute);
    platform::SetFixedLocalTime(&t);
    platform::SetWallClockFileTime(save.wall);
    if (&save == &saves[2]) m_system->GetLong("savedata/history/abort")->SetValue(2);
    ASSERT_EQ(m_player->SaveHistory("abort"), S_OK);
    m_player->FinishSaves(true);
  }
  platform::SetWallClockFileTime(0);
  EXPECT_FALSE(OnDisk(SaveFolder() + saves[0].name));  // the oldest went, not the newest
  const std::vector<GLibScSaveEntry> listed = GLibScListSaves(m_player.Get(), "abort");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, SaveFolder() + saves[1].name);
  EXPECT_EQ(listed[1].path, SaveFolder() + saves[2].name);
  EXPECT_EQ(listed[1].savedAt, static_cast<int64_t>(saves[2].wall));
}

// A save is answered once the writer has it on disk, never before; a write,
// sync or rename that fails is answered as a failure and leaves the old file
// as it was, and its rotation removes nothing.
TEST_F(SaveTest, ASaveIsAnsweredOnceOnDiskAndAFailedOneChangesNothing) {
  m_system->GetLong("savedata/history/abort")->SetValue(1);
  MakeSavePoint();
  platform::LocalTime t{2024, 5, 0, 1, 10, 0, 0, 0};
  platform::SetFixedLocalTime(&t);
  std::vector<HRESULT> answers;
  auto hear = [&answers](HRESULT hr) { answers.push_back(hr); };

  // Held at its first step, the writer has not answered.
  const std::string quick = SaveFolder() + "qsave01.sav";
  std::mutex mutex;
  std::condition_variable cv;
  bool reached = false, release = false;
  platform::SetFileStepHook([&](platform::FileStep, const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  ASSERT_EQ(m_player->SaveFile(quick.c_str(), nullptr), S_OK);
  m_player->WhenSaved(hear);
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return reached; });
  }
  m_player->FinishSaves(false);
  EXPECT_TRUE(answers.empty());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    cv.notify_all();
  }
  m_player->FinishSaves(true);
  platform::SetFileStepHook(nullptr);
  EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK}));
  const std::string oldQuick = ReadFile(quick);
  ASSERT_GT(oldQuick.size(), 620u);

  ASSERT_EQ(m_player->SaveHistory("abort"), S_OK);
  m_player->FinishSaves(true);
  const std::string oldAbort = SaveFolder() + "abort202405011000000.sav";
  ASSERT_TRUE(OnDisk(oldAbort));
  const std::string oldAbortBytes = ReadFile(oldAbort);

  struct Case {
    platform::FileStep step;
    int error;
  };
  const Case cases[] = {{platform::FileStep::kWrite, ENOSPC},
                        {platform::FileStep::kSync, EIO},
                        {platform::FileStep::kRename, EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ++t.second;
    platform::SetFixedLocalTime(&t);
    platform::SetFileFaults({{c.step, c.error, ".sav"}});
    answers.clear();
    ASSERT_EQ(m_player->SaveFile(quick.c_str(), nullptr), S_OK);  // queued
    m_player->WhenSaved(hear);
    ASSERT_EQ(m_player->SaveHistory("abort"), S_OK);
    m_player->WhenSaved(hear);
    m_player->FinishSaves(true);
    platform::SetFileFaults({});
    EXPECT_EQ(answers, (std::vector<HRESULT>{E_FAIL, E_FAIL}));
    EXPECT_EQ(ReadFile(quick), oldQuick);
    EXPECT_EQ(ReadFile(oldAbort), oldAbortBytes);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SaveFolder())) {
      if (e.path().extension() != ".dat") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"abort202405011000000.sav", "qsave01.sav"}));
  }

  // Written at last: the rotation keeps the new abort save alone.
  answers.clear();
  ASSERT_EQ(m_player->SaveHistory("abort"), S_OK);
  m_player->WhenSaved(hear);
  m_player->FinishSaves(true);
  EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK}));
  EXPECT_FALSE(OnDisk(oldAbort));
  EXPECT_TRUE(OnDisk(SaveFolder() + "abort202405011000030.sav"));

  // Nothing queued: outside a game the abort save is not made.
  answers.clear();
  m_player->Abort();
  m_player->WhenSaved(hear);
  EXPECT_EQ(answers, (std::vector<HRESULT>{S_FALSE}));
}

}  // namespace
}  // namespace scenario_test
