// The engine's base exception. Exceptions only unwind (quitting, ending a
// micro thread); errors are reported by status codes.
#pragma once

#include <cstdint>

class GLibException {
 public:
  explicit GLibException(int32_t value = 0) : m_value(value) {}
  virtual ~GLibException() = default;
  virtual const char* GetText() const { return ""; }
  int32_t GetValue() const { return m_value; }

 private:
  int32_t m_value;
};
