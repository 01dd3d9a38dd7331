// Diagnostics: the two log files, the error box, the fatal error stop, the
// debugger trace and the (silent) developer trace.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {
struct FileHandle;
}

#define GLIB_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))

// Formats printf-style into a string of exactly the formatted length.
std::string GLibFormatV(const char* format, va_list args);

// A log file in the user's application-data folder, opened on the first
// record. Each record is the text (in UTF-8 on disk), a line feed and a zero
// byte, flushed at once.
class GLibLogFile {
 public:
  GLibLogFile(const char* fileName, bool echo);
  ~GLibLogFile();
  GLibLogFile(const GLibLogFile&) = delete;
  GLibLogFile& operator=(const GLibLogFile&) = delete;

  void Printf(const char* format, ...) GLIB_PRINTF_FORMAT(2, 3);

  void SetEnabled(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  bool IsOpen() const { return m_stream != nullptr; }
  const std::string& GetFileName() const { return m_fileName; }
  // Closes the file; the next record opens (and empties) it again.
  void Close();

 private:
  platform::FileHandle* m_stream = nullptr;
  bool m_enabled = true;
  std::string m_fileName;
  bool m_echo = false;
};

// Where a log file lives: the application installs a resolver that gives the
// per-user application-data path of a bare file name. Without one (or when it
// answers an empty text) the log is the bare name in the working directory.
using GLibLogPathProc = std::string (*)(const char* fileName);
void GLibSetLogPathProc(GLibLogPathProc proc);

// Sees every record written to a log file (its file name and text); for
// tools that watch a run. Null to stop.
using GLibLogObserver = void (*)(const char* fileName, const std::string& text);
void GLibSetLogObserver(GLibLogObserver observer);

// The modal error box, owned by the main window when one is published.
class GLibErrorBox {
 public:
  GLibErrorBox(bool enabled, const char* caption);
  ~GLibErrorBox();
  GLibErrorBox(const GLibErrorBox&) = delete;
  GLibErrorBox& operator=(const GLibErrorBox&) = delete;

  void Printf(const char* format, ...) GLIB_PRINTF_FORMAT(2, 3);

  void SetEnabled(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }

 private:
  bool m_enabled;
  std::string m_caption;
};

// Shows the text in two boxes and ends the process with code -1.
[[noreturn]] void GLibFatalError(const char* format, ...) GLIB_PRINTF_FORMAT(1, 2);
// Tests can intercept the fatal stop: the handler runs after the boxes with
// the formatted text and may throw; when it returns the process still ends.
using GLibFatalErrorHandler = void (*)(const std::string& text);
void GLibSetFatalErrorHandler(GLibFatalErrorHandler handler);

// Text and a line feed to the debugger output.
class GLibDebugTrace {
 public:
  constexpr explicit GLibDebugTrace(bool enabled) : m_enabled(enabled) {}
  void Printf(const char* format, ...) const GLIB_PRINTF_FORMAT(2, 3);
  bool m_enabled;
};

// The developer trace channel: everything sent to it is dropped unread.
struct GLibTraceChannel {};
inline void GLibTrace(const GLibTraceChannel&, const char*, ...) {}

// The shared instances.
extern GLibLogFile GLibSystemLog;
extern GLibErrorBox GLibDefaultErrorBox;
extern GLibLogFile GLibDeviceLog;
extern const GLibDebugTrace GLibDefaultDebugTrace;
extern const GLibTraceChannel GLibDefaultTrace;
