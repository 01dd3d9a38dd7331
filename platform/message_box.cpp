/*
 * Routes modal message boxes through a replaceable driver held in an atomic pointer, with the
 * headless driver as both default and fallback. ShowMessageBox reads the driver, calls
 * CancelPointerCapture when the box has an owner, and passes the texts on with null turned into
 * empty. The headless driver appends a record under its mutex, echoes caption and text to stderr
 * when echo is on, and answers either the configured value or the natural one for the box type.
 * The Headless* functions read and adjust that shared state for tests.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/window.h"

namespace platform {
namespace detail {
std::string EchoText(const char* text);
}

namespace {

// Never destroyed: boxes may be shown while statics are torn down.
struct HeadlessState {
  std::mutex lock;
  std::vector<MessageBoxRecord> records;
  int32_t answer = 0;
  bool echo = true;
};

HeadlessState& Headless() {
  static HeadlessState* state = new HeadlessState();
  return *state;
}

// Only the low four bits choose the button set: MB_YESNO (4) and MB_YESNOCANCEL (3) answer IDYES,
// and every other value, MB_OKCANCEL included, answers IDOK. For example type 0x24 (MB_YESNO |
// MB_ICONQUESTION) masks to 4 and gives IDYES.
int32_t NaturalAnswer(uint32_t type) {
  switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    default:
      return IDOK;
  }
}

int32_t HeadlessShow(HWND owner, const char* text, const char* caption, uint32_t type) {
  HeadlessState& s = Headless();
  std::lock_guard<std::mutex> guard(s.lock);
  s.records.push_back(MessageBoxRecord{owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  if (s.echo) {
    std::fprintf(stderr, "[message box] %s: %s\n", detail::EchoText(caption).c_str(), detail::EchoText(text).c_str());
    std::fflush(stderr);
  }
  // A configured answer of 0 falls back to NaturalAnswer, so 0 itself can never be set as the
  // reply.
  return s.answer != 0 ? s.answer : NaturalAnswer(type);
}

const MessageBoxDriver kHeadlessDriver = {"headless", &HeadlessShow};
std::atomic<const MessageBoxDriver*> g_driver{&kHeadlessDriver};

}  // namespace

void SetMessageBoxDriver(const MessageBoxDriver* driver) {
  g_driver.store(driver != nullptr ? driver : &kHeadlessDriver);
}

const MessageBoxDriver* GetMessageBoxDriver() { return g_driver.load(); }

int32_t ShowMessageBox(HWND owner, const char* text, const char* caption, uint32_t type) {
  const MessageBoxDriver* d = g_driver.load();
  if (owner != 0) CancelPointerCapture();
  return d->show(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type);
}

const MessageBoxDriver* HeadlessMessageBoxDriver() { return &kHeadlessDriver; }

std::vector<MessageBoxRecord> HeadlessMessageBoxes() {
  HeadlessState& s = Headless();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.records;
}

void ClearHeadlessMessageBoxes() {
  HeadlessState& s = Headless();
  std::lock_guard<std::mutex> guard(s.lock);
  s.records.clear();
}

void SetHeadlessMessageBoxAnswer(int32_t answer) {
  HeadlessState& s = Headless();
  std::lock_guard<std::mutex> guard(s.lock);
  s.answer = answer;
}

void SetHeadlessMessageBoxEcho(bool on) {
  HeadlessState& s = Headless();
  std::lock_guard<std::mutex> guard(s.lock);
  s.echo = on;
}

}  // namespace platform
