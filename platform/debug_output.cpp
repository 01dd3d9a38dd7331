/*
 * Routes developer traces to a recording and to a target: nobody, stderr, or a file opened for
 * appending. All of this is kept in one heap object that is never freed, behind one mutex. The
 * target is taken from the environment variable on first use, unless SetDebugOutputTarget chose
 * one earlier. Text is kept as CP932 in the recording and converted to UTF-8 only when it is
 * written out. TerminalNotice skips all of this and always writes to stderr.
 */
#include "platform/debug_output.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace detail {

// CP932 text as UTF-8 for the terminal; bytes that do not convert become "?".
std::string EchoText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // If the converter cannot be opened, the bytes pass through unconverted.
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
    // E2BIG only means buf is full, so the loop goes on. An invalid or incomplete sequence gives
    // '?' and one skipped byte, so a lone lead byte at the end becomes '?'.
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

enum class Target { Nobody, Stderr, File };

// Kept for the whole process (never destroyed), so output written while
// statics are being torn down still works.
struct DebugOutputState {
  std::mutex lock;
  bool recording = false;
  bool echo = true;
  // Once set, the environment variable is never read again, even after a later explicit choice.
  bool targetChosen = false;
  Target target = Target::Nobody;
  std::FILE* file = nullptr;
  std::string recorded;
};

void ChooseTarget(DebugOutputState& s, const std::string& target) {
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
  s.targetChosen = true;
  s.target = Target::Nobody;
  if (target.empty()) return;
  if (target == "stderr" || target == "-") {
    s.target = Target::Stderr;
    return;
  }
  // "a" appends; glibc's "e" sets close-on-exec. On failure the target stays Nobody.
  s.file = std::fopen(target.c_str(), "ae");
  if (s.file != nullptr) {
    s.target = Target::File;
  } else {
    std::fprintf(stderr, "%s: cannot open %s\n", kDebugOutputVariable, target.c_str());
  }
}

DebugOutputState& State() {
  static DebugOutputState* state = new DebugOutputState();
  return *state;
}

// The caller holds the lock.
Target CurrentTarget(DebugOutputState& s) {
  if (!s.targetChosen) {
    const char* env = std::getenv(kDebugOutputVariable);
    ChooseTarget(s, env != nullptr ? env : "");
  }
  // With echo off, nothing is written, but the chosen target is kept for when echo is turned back
  // on.
  return s.echo ? s.target : Target::Nobody;
}

}  // namespace

void DebugOutput(const char* text) {
  if (text == nullptr) return;
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // The recording keeps the raw text whatever the echo setting or target.
  if (s.recording) s.recorded += text;
  switch (CurrentTarget(s)) {
    case Target::Nobody:
      break;
    case Target::Stderr:
      std::fputs(detail::EchoText(text).c_str(), stderr);
      std::fflush(stderr);
      break;
    case Target::File:
      std::fputs(detail::EchoText(text).c_str(), s.file);
      std::fflush(s.file);
      break;
  }
}

bool IsDebugOutputHeard() {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.recording || CurrentTarget(s) != Target::Nobody;
}

void SetDebugOutputTarget(const std::string& target) {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ChooseTarget(s, target);
}

void SetDebugOutputRecording(bool on) {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.recording = on;
  // Turning recording off discards whatever was not yet taken.
  if (!on) s.recorded.clear();
}

std::string TakeRecordedDebugOutput() {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::string out;
  // The recording is emptied but stays on.
  out.swap(s.recorded);
  return out;
}

void SetDebugOutputEcho(bool on) {
  DebugOutputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.echo = on;
}

void TerminalNoticeNative(const char* text) {
  if (text == nullptr) return;
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::string ReadableText(const std::string& cp932) { return detail::EchoText(cp932.c_str()); }

void TerminalNotice(const char* text) {
  if (text != nullptr) TerminalNoticeNative(detail::EchoText(text).c_str());
}

}  // namespace platform
