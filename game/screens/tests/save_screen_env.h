// A small world for the save screens: the director tests' fake player taught
// to list and summarise saves from a table, a host that records questions
// and notes, the save pictures, and a temporary save folder.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/tests/avg_text_window_env.h"
#include "game/screens/save_screen_host.h"
#include "platform/window.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"

namespace save_test {

// Stands in for the engine's player with data the test puts in its public fields. It answers info
// reads from `saves`, save searches from `listed`, and save writes with marker files on disk. It
// also records every read and written path so tests can count the calls.
class SavePlayer : public director_test::FakePlayer {
 public:
  struct Save {
    ref_ptr<IGBg> thumbnail;
    ref_ptr<IGCDBNode> info;
  };
  std::map<std::string, Save> saves;  // by path; a path not here does not read
  struct Listed {
    std::string path;
    std::string title;
    uint64_t time;
  };
  // Search results are walked in this vector's order. Each entry's 64-bit time is handed out as
  // low and high 32-bit halves.
  std::vector<Listed> listed;
  // Holds every path passed to ReadSaveInfoFile, including those that fail, so a test can check
  // how often a page went to disk.
  std::vector<std::string> reads;
  std::vector<std::string> written;
  int globalSaves = 0;

  // The header argument is ignored. On a hit each non-null object gets an extra reference, so the
  // caller owns one and the map keeps its own. A null thumbnail or info is passed through as null.
  // A miss returns E_FAIL and leaves both out-parameters unset.
  HRESULT ReadSaveInfoFile(const char* path, SaveFileHeader*, IGBg** thumbnail, IGCDBNode** info) override {
    reads.push_back(path);
    auto it = saves.find(path);
    if (it == saves.end()) return E_FAIL;
    *thumbnail = it->second.thumbnail.Get();
    if (*thumbnail != nullptr) (*thumbnail)->AddRef();
    *info = it->second.info.Get();
    if (*info != nullptr) (*info)->AddRef();
    return S_OK;
  }
  // A null title becomes the empty string, so only listed entries with an empty title match it.
  // Resetting the cursor makes each new filter search from the first entry again.
  HRESULT SetFindFilter(const char* title) override {
    m_filter = title != nullptr ? title : "";
    m_next = 0;
    return S_OK;
  }
  // The cursor moves past non-matching entries, so repeated calls resume where the last one
  // stopped. For example, time 0x100000005 gives low 5 and high 1. snprintf cuts a path that is
  // too long for out->path.
  bool FindNextSave(SaveFindData* out) override {
    while (m_next < listed.size()) {
      const Listed& l = listed[m_next++];
      if (l.title != m_filter) continue;
      std::snprintf(out->path, sizeof out->path, "%s", l.path.c_str());
      out->lastWriteLow = static_cast<uint32_t>(l.time);
      out->lastWriteHigh = static_cast<uint32_t>(l.time >> 32);
      return true;
    }
    return false;
  }
  // Writes a small marker file where the save goes.
  HRESULT SaveFile(const char* enginePath, const char*) override {
    std::string path = enginePath;
    // Turns the engine's separators into the host's, so "dir\\s.sav" is written as "dir/s.sav".
    for (char& c : path) c = c == '\\' ? '/' : c;
    // A folder without write permission refuses, also to a privileged user.
    struct stat st {};
    const std::string dir = path.substr(0, path.rfind('/'));
    // A folder that cannot be stat'ed, such as a missing one, is refused the same way as a
    // read-only one.
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) return E_FAIL;
    std::ofstream f(path, std::ios::binary);
    if (!f) return E_FAIL;
    f << "SAVE";
    f.close();
    // Checking again after close catches a write that failed only when the file was flushed.
    if (!f) return E_FAIL;
    // Records the path as the engine gave it, backslashes included.
    written.push_back(enginePath);
    return S_OK;
  }
  // Answered at once, or held until the test answers (as the writer does).
  void WhenSaved(std::function<void(HRESULT)> done) override {
    // With `hold` set, each callback waits in `held` until the test calls it with any result.
    // Otherwise it runs with S_OK before WhenSaved returns.
    if (hold) {
      held.push_back(std::move(done));
    } else {
      done(S_OK);
    }
  }
  bool hold = false;
  std::vector<std::function<void(HRESULT)>> held;
  // Only counts the calls and always succeeds.
  HRESULT SaveGlobalData() override {
    ++globalSaves;
    return S_OK;
  }

 private:
  std::string m_filter;
  size_t m_next = 0;
};

// Host for the save screens. Each question is logged and answered from the front of `answers`,
// falling back to "no" once the queue is empty. Each note's text, time and layer go into three
// parallel vectors, kept the same length.
class TestHost : public SaveScreenHost {
 public:
  IGScPlayer* Player() override { return player; }
  bool AskYesNo(const char* question) override {
    questions.push_back(question);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void PostNote(const char* text, int32_t ms, int32_t layer) override {
    notes.push_back(text);
    noteTimes.push_back(ms);
    noteLayers.push_back(layer);
  }
  // Set by SaveTest::SetUp to the fixture's SavePlayer before the host is installed.
  IGScPlayer* player = nullptr;
  std::deque<bool> answers;
  std::vector<std::string> questions, notes;
  std::vector<int32_t> noteTimes, noteLayers;
};

// Slot cell 300 x 80 in four state cells; both regions at the cell origin.
inline void PutSlotPictures() {
  using avg_test::PutPicture;
  PutPicture("pic/parts/save/data_non.pgx", 300, 80, 4,
             {{"%parts", 0, {0, 0, 300, 80}, nullptr}, {"%parts", 1, {0, 0, 300, 80}, nullptr},
              {"%num", 0, {10, 50, 50, 70}, nullptr}},
             0xFF202020);
  // The filled-slot picture has a fill colour different from the empty one's. Its %num rectangle
  // also starts at x 12 instead of 10. That lets a test tell from a pixel or a number position
  // which picture a slot uses.
  PutPicture("pic/parts/save/data.pgx", 300, 80, 4,
             {{"%parts", 0, {0, 0, 300, 80}, nullptr}, {"%parts", 1, {0, 0, 300, 80}, nullptr},
              {"%thumb", 0, {60, 5, 140, 65}, nullptr}, {"%info", 0, {150, 5, 295, 30}, nullptr},
              {"%info", 1, {150, 35, 295, 75}, nullptr}, {"%num", 0, {12, 52, 52, 72}, nullptr}},
             0xFF404040);
  for (const char* d : {"pic/parts/save/dig_s.pgx", "pic/parts/save/dig_s_save.pgx", "pic/parts/save/dig_l.pgx",
                        "pic/parts/save/dig_l_save.pgx"}) {
    PutPicture(d, 16, 20, 10, {});
  }
}

// The screen's layout picture and buttons, and the preview's pictures.
inline void PutScreenPictures() {
  using avg_test::Layer;
  using avg_test::PutPicture;
  std::vector<Layer> layout = {
      {"%close", 0, {740, 10, 790, 40}, nullptr},      {"%grid", 0, {0, 0, 300, 80}, nullptr},
      {"%list", 0, {20, 60, 620, 460}, nullptr},       {"%info", 0, {620, 60, 790, 590}, nullptr},
      {"%info_num", 0, {630, 70, 690, 95}, nullptr},   {"%info_thumb", 0, {630, 100, 790, 220}, nullptr},
      {"%info_title", 0, {630, 230, 790, 260}, nullptr}, {"%info_text", 0, {630, 270, 790, 500}, nullptr},
      {"%exec", 0, {650, 520, 770, 570}, nullptr}};
  // Seven page buttons, 50 wide and 60 apart: i = 0 spans x 20 to 70, and i = 6 spans 380 to 430.
  for (int i = 0; i < 7; ++i) layout.push_back({"%page", i, {20 + 60 * i, 10, 70 + 60 * i, 40}, nullptr});
  PutPicture("pic/parts/save/load.pgx", 800, 600, 2, layout, 0xFF102030);
  PutPicture("pic/parts/save/info_frm.pgx", 170, 530, 2, {});
  PutPicture("pic/parts/save/btn_exec.pgx", 120, 50, 3,
             {{"%parts", 0, {0, 0, 120, 50}, nullptr}, {"%parts", 1, {0, 0, 120, 50}, nullptr}});
  PutPicture("pic/parts/save/btn_close.pgx", 50, 30, 3,
             {{"%parts", 0, {0, 0, 50, 30}, nullptr}, {"%parts", 1, {0, 0, 50, 30}, nullptr}});
  std::vector<Layer> pages;
  for (int i = 0; i < 12; ++i) pages.push_back({"%parts", i, {0, 0, 50, 30}, nullptr});
  PutPicture("pic/parts/save/btn_page.pgx", 50, 30, 4, pages);
}

// A zero-sized picture is allowed. The slot tests use one as a thumbnail with no pixels.
inline ref_ptr<IGBg> Solid(int w, int h, uint32_t argb) {
  ref_ptr<IGBg> bg = GLibCreateBg(w, h, false, false);
  bg->Fill(argb, nullptr);
  return bg;
}

// Writes the three keys a save summary is read from. The cg number defaults to 0.
inline ref_ptr<IGCDBNode> Info(const char* title, const char* text = "", int cg = 0) {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  director_test::SetStr(n.Get(), "game/chaptor/title", title);
  director_test::SetStr(n.Get(), "page/text/text", text);
  director_test::SetLong(n.Get(), "page/plane/cg/no", cg);
  return n;
}

// A temporary folder, removed with its files.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("save") {}
  // A file written at the given UTC time.
  std::string Touch(const std::string& name, int year, int month, int day, int hour, int minute) const {
    const std::string p = File(name);
    std::ofstream(p) << "SAVE";
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    const timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
};

// Each test gets the director environment, the game styles, the save pictures, a fresh SavePlayer
// wired into the host, and a temporary save folder.
class SaveTest : public director_test::DirectorTest {
 public:
  void SetUp() override {
    // TZ is set before the director starts so that file times formatted in local time read back as
    // the UTC times Touch wrote. For example, a file touched at 09:05 shows hour 09.
    setenv("TZ", "UTC", 1);
    tzset();
    DirectorTest::SetUp();
    avg_test::RegisterGameStyles();
    PutSlotPictures();
    PutScreenPictures();
    savePlayer = ref_ptr<SavePlayer>(new SavePlayer());
    host.player = savePlayer.Get();
    // The host is installed only after the player it returns exists. TearDown reverses this: it
    // removes the host and runs a frame before releasing the player.
    SetSaveScreenHost(&host);
  }
  void TearDown() override {
    SetSaveScreenHost(nullptr);
    Frames(1);
    savePlayer.Reset();
    DirectorTest::TearDown();
  }
  // The first move, one pixel below, ensures the window sees a real move onto (x, y) even if the
  // cursor was already there. A frame after each event lets the screen handle hover before the
  // press and the press before the release.
  void Click(int x, int y) {
    HWND hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
    platform::InjectMouseMove(hwnd, x, y + 1);
    Frames(1);
    platform::InjectMouseMove(hwnd, x, y);
    Frames(1);
    platform::InjectMouseButton(hwnd, 0, true, x, y);
    Frames(1);
    platform::InjectMouseButton(hwnd, 0, false, x, y);
  }
  ref_ptr<SavePlayer> savePlayer;
  TestHost host;
  TempFolder folder;
};

}  // namespace save_test
