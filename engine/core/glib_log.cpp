/*
 * Formats printf-style text and sends it to one of several sinks: log files opened on first use, a
 * modal error box, a fatal stop that shows two boxes and ends the process, and the debugger
 * output. Each sink formats through GLibFormatV. Three process-wide hooks are plain function
 * pointers, set by the setter functions and read on every call: one picks the log path, one
 * watches each log record and one intercepts the fatal stop. The shared instances are defined at
 * the end of the file.
 */
#include "engine/core/glib_log.h"

#include <cstdio>
#include <vector>

#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_window.h"
#include "platform/debug_output.h"
#include "platform/exit.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

// "エラー"
constexpr char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5b";
// "システムエラー"
constexpr char kSystemErrorCaption[] = "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5b";
// "システムを終了します"
constexpr char kSystemExit[] = "\x83\x56\x83\x58\x83\x65\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7";

GLibLogPathProc g_logPath = nullptr;
GLibLogObserver g_logObserver = nullptr;
GLibFatalErrorHandler g_fatalHandler = nullptr;

// The main window's handle, or 0. Looked up directly rather than through the
// window's service accessor: an accessor built before the window is
// published would keep answering "no window" for the rest of the run.
HWND MainWindow() {
  // Goes through the interface manager on every call; the handle is read before found is released.
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return 0;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(OBJID_IGWindow, &found)) || found == nullptr) return 0;
  HWND hwnd = 0;
  if (IGWindow* window = GLibCastInterface<IGWindow>(found)) hwnd = window->GetHandle();
  found->Release();
  return hwnd;
}

}  // namespace

std::string GLibFormatV(const char* format, va_list args) {
  if (format == nullptr) return {};
  va_list count;
  // vsnprintf consumes a va_list, so the sizing pass works on a copy and the writing pass on the
  // original.
  va_copy(count, args);
  const int n = std::vsnprintf(nullptr, 0, format, count);
  va_end(count);
  // A negative result (an encoding error) and an empty result both give an empty string.
  if (n <= 0) return {};
  // One extra byte for the terminator that vsnprintf writes: for "%d" with 42, n is 2, the buffer
  // is 3 bytes, and the resize trims it back to "42".
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// ---- log files --------------------------------------------------------------------

GLibLogFile::GLibLogFile(const char* fileName, bool echo)
    : m_fileName(fileName != nullptr ? fileName : ""), m_echo(echo) {}

GLibLogFile::~GLibLogFile() {
  Close();
  // Records that arrive while the process is being torn down are dropped.
  m_enabled = false;
}

void GLibLogFile::Close() {
  if (m_stream != nullptr) {
    platform::FileClose(m_stream);
    m_stream = nullptr;
  }
}

void GLibLogFile::Printf(const char* format, ...) {
  if (!m_enabled) return;
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);

  // The file opens in "wb" mode on the first enabled record, so each run, and each reopen after
  // Close, starts with an empty file.
  if (m_stream == nullptr) {
    std::string path = g_logPath != nullptr ? g_logPath(m_fileName.c_str()) : std::string();
    // A missing resolver and an empty answer both fall back to the bare name, relative to the
    // working directory.
    if (path.empty()) path = m_fileName;
    m_stream = platform::FileOpen(path.c_str(), "wb");
  }
  // When the open fails, nothing is written, but the echo and the observer still get the record,
  // and the next record tries to open the file again.
  if (m_stream != nullptr) {
    // Engine text is CP932; the file is read on this system, in UTF-8.
    const std::string readable = platform::ReadableText(text);
    platform::FileWrite(m_stream, readable.data(), readable.size());
    static const char kEnd[2] = {'\n', '\0'};
    // sizeof(kEnd) is 2, so a zero byte follows each line feed.
    platform::FileWrite(m_stream, kEnd, sizeof(kEnd));
    platform::FileFlush(m_stream);
  }
  // The echo and the observer get the unconverted text, and the echo adds no line feed.
  if (m_echo) platform::DebugOutput(text.c_str());
  if (g_logObserver != nullptr) g_logObserver(m_fileName.c_str(), text);
}

void GLibSetLogPathProc(GLibLogPathProc proc) { g_logPath = proc; }

void GLibSetLogObserver(GLibLogObserver observer) { g_logObserver = observer; }

// ---- error boxes ------------------------------------------------------------------

GLibErrorBox::GLibErrorBox(bool enabled, const char* caption)
    : m_enabled(enabled), m_caption(caption != nullptr ? caption : "") {}

GLibErrorBox::~GLibErrorBox() { m_enabled = false; }

void GLibErrorBox::Printf(const char* format, ...) {
  if (!m_enabled) return;
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  platform::ShowMessageBox(MainWindow(), text.c_str(), m_caption.c_str(), platform::MB_OK);
}

void GLibFatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  // Both boxes have no owner window, and the handler runs only after the user has closed both of
  // them.
  platform::ShowMessageBox(0, text.c_str(), kSystemErrorCaption, platform::MB_OK);
  platform::ShowMessageBox(0, kSystemExit, kSystemErrorCaption, platform::MB_OK);
  if (g_fatalHandler != nullptr) g_fatalHandler(text);
  platform::ExitProcess(-1);
}

void GLibSetFatalErrorHandler(GLibFatalErrorHandler handler) { g_fatalHandler = handler; }

// ---- traces ---------------------------------------------------------------------------

void GLibDebugTrace::Printf(const char* format, ...) const {
  if (!m_enabled) return;
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  platform::DebugOutput(text.c_str());
  platform::DebugOutput("\n");
}

// ---- shared instances, in their order of construction ----------------------------------

GLibLogFile GLibSystemLog("system.log", false);
GLibErrorBox GLibDefaultErrorBox(true, kErrorCaption);
GLibLogFile GLibDeviceLog("device.log", false);
// constinit makes these two constant-initialized, so they can be used before any dynamic
// initializer runs, unlike the three objects above.
constinit const GLibDebugTrace GLibDefaultDebugTrace(true);
constinit const GLibTraceChannel GLibDefaultTrace{};
