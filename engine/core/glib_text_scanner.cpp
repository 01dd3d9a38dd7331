/*
 * Walks a zero-terminated text by characters. A Shift-JIS lead byte followed by a nonzero byte
 * forms one two-byte code, and every other byte is its own code. The scanner keeps current, start
 * and end pointers into either the caller's text or a copy shared by every scanner copied from it.
 * Match and ReadUntil move the cursor only when they succeed.
 */
#include "engine/core/glib_text_scanner.h"

#include <cstring>

namespace {

// Code of the character at p and the number of bytes it takes.
uint32_t CharAt(const char* p, int* len) {
  const auto c = static_cast<unsigned char>(p[0]);
  // A lead byte just before the terminator counts as one byte, so no read passes the zero. Bytes
  // 0x82 0xA0 give code 0x82A0 of length 2.
  if (c != 0 && GLibIsLeadByte(c) && p[1] != '\0') {
    *len = 2;
    return (uint32_t(c) << 8) | static_cast<unsigned char>(p[1]);
  }
  *len = c == 0 ? 0 : 1;
  return c;
}

uint32_t Upper(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

HRESULT GLibSkipBlank(const char** pos, bool blanksOnly) {
  const char* p = *pos;
  for (;;) {
    const char c = *p;
    if (c == ' ' || c == '\t' || (!blanksOnly && (c == '\r' || c == '\n'))) {
      ++p;
      continue;
    }
    break;
  }
  *pos = p;
  return *p == '\0' ? E_FAIL : S_OK;
}

GLibTextScanner::GLibTextScanner(const char* text, bool copy) { SetText(text, copy); }

HRESULT GLibTextScanner::SetText(const char* text, bool copy) {
  m_owned.reset();
  // Null text becomes empty, so the pointers are never null after SetText.
  if (text == nullptr) text = "";
  const char* buf = text;
  if (copy) {
    m_owned = std::make_shared<std::string>(text);
    buf = m_owned->c_str();
  }
  m_cur = buf;
  m_start = buf;
  m_end = buf + std::strlen(buf);
  return S_OK;
}

void GLibTextScanner::Next() {
  if (m_cur >= m_end) return;
  int len = 0;
  CharAt(m_cur, &len);
  m_cur += len;
  if (m_cur > m_end) m_cur = m_end;
}

GLibTextScanner GLibTextScanner::operator++(int) {
  GLibTextScanner before(*this);
  Next();
  return before;
}

uint32_t GLibTextScanner::GetChar() const {
  if (m_cur >= m_end) return 0;
  int len = 0;
  return CharAt(m_cur, &len);
}

std::string GLibTextScanner::GetCharString() const {
  if (m_cur >= m_end) return std::string();
  int len = 0;
  CharAt(m_cur, &len);
  return std::string(m_cur, static_cast<size_t>(len));
}

bool GLibTextScanner::SkipLineEnd() {
  bool skipped = false;
  while (m_cur != m_end && (*m_cur == '\r' || *m_cur == '\n')) {
    Next();
    skipped = true;
  }
  return skipped;
}

HRESULT GLibTextScanner::SkipBlank() { return GLibSkipBlank(&m_cur, m_blanksOnly); }

bool GLibTextScanner::Match(const char* word, bool caseSensitive) {
  if (word == nullptr) return true;
  const char* p = word;
  const char* q = m_cur;
  for (;;) {
    int lp = 0;
    int lq = 0;
    const uint32_t c = CharAt(p, &lp);
    if (c == 0) break;
    const uint32_t d = CharAt(q, &lq);
    // Only ASCII letters fold when the match is case-insensitive, and two-byte codes must match
    // exactly. If the text ends first, its 0 fails to match the word.
    if (caseSensitive || c > 255) {
      if (c != d) return false;
    } else if (Upper(c) != Upper(d)) {
      return false;
    }
    p += lp;
    q += lq;
  }
  m_cur = q;
  return true;
}

HRESULT GLibTextScanner::ReadInt(int32_t* out) {
  if (FAILED(GLibSkipBlank(&m_cur, m_blanksOnly))) return E_FAIL;
  *out = 0;
  int32_t sign = 1;
  if (*m_cur == '+') {
    ++m_cur;
  } else if (*m_cur == '-') {
    ++m_cur;
    sign = -1;
  }
  uint32_t v = 0;  // unsigned so that overflow wraps
  bool any = false;
  while (*m_cur >= '0' && *m_cur <= '9') {
    v = v * 10u + static_cast<uint32_t>(*m_cur - '0');
    ++m_cur;
    any = true;
  }
  *out = static_cast<int32_t>(v * static_cast<uint32_t>(sign));
  // "-12" gives v = 12 times 0xFFFFFFFF, which wraps to -12. With no digits the result is E_FAIL,
  // with *out at 0 and the cursor past the blanks and the sign.
  return any ? S_OK : E_FAIL;
}

HRESULT GLibTextScanner::ReadUntil(const char* delimiter, std::string& out, bool caseSensitive) {
  out.clear();
  const char* start = m_cur;
  while (m_cur != m_end) {
    const char* here = m_cur;
    if (Match(delimiter, caseSensitive)) {
      // The cursor stops on the delimiter and out leaves it out: in "ab;cd" with ";", out is "ab"
      // and the cursor is at ';'.
      m_cur = here;
      out.assign(start, here);
      return S_OK;
    }
    Next();
  }
  m_cur = start;
  return E_FAIL;
}

std::string GLibTextScanner::ReadUntil(const char* delimiter, bool caseSensitive) {
  std::string out;
  // An empty result cannot tell a missing delimiter from one right at the cursor.
  ReadUntil(delimiter, out, caseSensitive);
  return out;
}
