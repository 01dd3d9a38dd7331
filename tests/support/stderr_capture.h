// What the process writes to standard error while a capture lives: file
// descriptor 2 points to a temporary file meanwhile, so the output of every
// part of the process is caught, not only what goes through stdio.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace test_support {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = ::dup(2);
    if (m_file != nullptr) ::dup2(::fileno(m_file), 2);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      ::dup2(m_saved, 2);
      ::close(m_saved);
    }
    if (m_file != nullptr) std::fclose(m_file);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far.
  std::string Text() const {
    std::fflush(stderr);
    std::string out;
    if (m_file == nullptr) return out;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(::fileno(m_file), buf, sizeof buf, at)) > 0; at += n) out.append(buf, size_t(n));
    return out;
  }
  // Everything written so far, and forgets it.
  std::string Take() {
    std::string out = Text();
    if (m_file != nullptr && ::ftruncate(::fileno(m_file), 0) == 0) ::lseek(::fileno(m_file), 0, SEEK_SET);
    return out;
  }

 private:
  std::FILE* m_file = nullptr;
  int m_saved = -1;
};

}  // namespace test_support
