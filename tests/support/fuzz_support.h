// What the fuzz entry points and the tests that replay their fixtures share:
// each input runs with the engine's generator seeded afresh (so a run
// repeats), message boxes answered without being shown or kept, bad-data
// lines kept out of the log file, and, where a reader may wait for frames,
// an application that ends the run after a few of them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_log.h"
#include "engine/surface/glib_picture_limits.h"
#include "platform/message_box.h"
#include "platform/random.h"

namespace fuzz_support {

inline int32_t QuietBox(HWND, const char*, const char*, uint32_t type) {
  return (type & 0xF) == platform::MB_YESNO || (type & 0xF) == platform::MB_YESNOCANCEL ? platform::IDYES
                                                                                        : platform::IDOK;
}

// The state of one input, put back when it is done.
class Input {
 public:
  Input() : m_boxes(platform::GetMessageBoxDriver()) {
    static const platform::MessageBoxDriver quiet = {"quiet", &QuietBox};
    platform::SeedRandom(0x5EED1234u);
    platform::SetMessageBoxDriver(&quiet);
    GLibSetBadDataLogging(false);
  }
  ~Input() {
    platform::SetMessageBoxDriver(m_boxes);
    GLibSetBadDataLogging(true);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

 private:
  const platform::MessageBoxDriver* m_boxes;
};

// An application whose frames do nothing but count; the frame at the limit
// asks to quit, so that the next frame step ends whatever waits.
class FrameLimitApp : public GLibAppBase {
 public:
  explicit FrameLimitApp(int32_t limit) : m_limit(limit) {}
  void WaitFrame() override {
    ++frames;
    if (onFrame) onFrame(frames);
    if (frames >= m_limit) RequestQuit(0);
    GLibAppBase::WaitFrame();
  }
  int32_t frames = 0;
  std::function<void(int32_t)> onFrame;

 private:
  int32_t m_limit;
};

// Registers the application for one input and takes it away again.
class AppScope {
 public:
  explicit AppScope(IGApp* app) : m_previous(GLibGetApp()) { GLibRegisterApp(app); }
  ~AppScope() { GLibRegisterApp(m_previous); }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;

 private:
  IGApp* m_previous;
};

// The log files of a fuzz program go nowhere: every record of a log is
// flushed to disk, which costs more than the input that wrote it. The records
// are still formatted. Called again after an application installs its own
// log folder.
inline void QuietLogFiles() {
  GLibSetLogPathProc([](const char*) { return std::string("/dev/null"); });
  GLibSystemLog.Close();
  GLibDeviceLog.Close();
}

// A fresh folder of this process below the temporary folder, made on first
// use and removed when the process ends.
inline const std::string& ProcessFolder() {
  struct Folder {
    std::string dir;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "petallamp-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Folder folder;
  return folder.dir;
}

}  // namespace fuzz_support

namespace fuzz_support {

// The inputs kept in a folder (sorted by name), for a test to replay; none
// when the folder does not exist.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> KeptInputs(const std::string& dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(entry.path().filename().string(),
                        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace fuzz_support
