#include "platform/debug_output.h"

#include <iconv.h>

#include <cerrno>

#include <cstdio>
#include <mutex>

namespace platform {
namespace detail {

// CP932 text as UTF-8 for the terminal; bytes that do not convert become "?".
std::string EchoText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string in(text);
  char* src = in.data();
  size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof(buf);
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace detail
namespace {

// Kept for the whole process (never destroyed), so output written while
// statics are being torn down still works.
struct DebugOutputState {
  std::mutex lock;
  bool recording = false;
  bool echo = true;
  std::string recorded;
};

DebugOutputState& State() {
  static DebugOutputState* state = new DebugOutputState();
  return *state;
}

}  // namespace

void DebugOutput(const char* text) {
  if (text == nullptr) return;
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.recording) s.recorded += text;
  if (s.echo) {
    std::fputs(detail::EchoText(text).c_str(), stderr);
    std::fflush(stderr);
  }
}

void SetDebugOutputRecording(bool on) {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.recording = on;
  if (!on) s.recorded.clear();
}

std::string TakeRecordedDebugOutput() {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::string out;
  out.swap(s.recorded);
  return out;
}

void SetDebugOutputEcho(bool on) {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.echo = on;
}

}  // namespace platform
