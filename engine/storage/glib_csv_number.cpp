/*
 * Turns cell text into numbers. A hand scan decides how much of the text forms the number. For
 * doubles, only that prefix goes to strtod_l under a C locale, so the decimal point is '.'
 * whatever the process locale is.
 */
#include "engine/storage/glib_csv_number.h"

#include <locale.h>
#include <stdlib.h>

#include <limits>
#include <string>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t GLibCsvTextToInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  // 2^31 is the largest magnitude kept: negated it is exactly INT32_MIN, so "-2147483648" and any
  // longer negative run of digits both give INT32_MIN.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit;  // saturated; the remaining digits change nothing
  }
  if (negative) return static_cast<int32_t>(-value);
  // A positive magnitude of 2^31 or more, such as "9999999999", gives INT32_MAX.
  return value >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

double GLibCsvTextToDouble(const char* text) {
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  // Only the plain decimal form is taken (no hexadecimal, no inf or nan).
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (IsDigit(*p)) {
    ++p;
    digits = true;
  }
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) {
      ++p;
      digits = true;
    }
  }
  if (!digits) return 0.0;
  // An exponent counts only when at least one digit follows it: "1e+" stops before the e and gives
  // 1.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string number(start, p);
  return strtod_l(number.c_str(), nullptr, c_locale);
}
