/*
 * Builds strings from printf formats, strips ASCII blanks, and parses option texts made of <name
 * attr=value ...> tags into GLibTagInfo records. The parser walks a GLibTextScanner one character
 * at a time, so a two-byte character is copied whole and is never taken for a delimiter. Any
 * malformed tag empties the whole result.
 */
#include "engine/core/glib_string.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/glib_text_scanner.h"

const char* GLibTagInfo::GetAttribute(const char* name) const {
  // A null name is looked up as the empty name, which a tag such as "<a =x>" does hold.
  auto it = attributes.find(name == nullptr ? std::string() : std::string(name));
  return it == attributes.end() ? nullptr : it->second.c_str();
}

std::string GLibFormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list count;
  // The sizing call consumes its va_list, so the second vsnprintf needs an untouched copy.
  va_copy(count, args);
  const int n = std::vsnprintf(nullptr, 0, format, count);
  va_end(count);
  std::string out;
  if (n > 0) {
    // One byte more for the terminator that vsnprintf writes, then cut off: "%d" with 42 gives n =
    // 2, fills 3 bytes and keeps 2. A negative n gives an empty string.
    out.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string GLibTrimString(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  size_t b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  size_t e = s.size();
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

namespace {

// Reads characters into out until one of the stop characters (not passed).
// Backslash escapes apply only inside values. False at the end of the text.
bool ReadToken(GLibTextScanner& sc, std::string& out, const char* stops) {
  for (;;) {
    if (sc.IsEnd()) return false;
    const uint32_t c = sc.GetChar();
    if (c < 256) {
      for (const char* s = stops; *s != '\0'; ++s) {
        if (c == static_cast<unsigned char>(*s)) return true;
      }
    }
    out += sc.GetCharString();
    sc.Next();
  }
}

// A value after "=": quoted or bare, with backslash escapes.
bool ReadValue(GLibTextScanner& sc, std::string& out) {
  uint32_t close = 0;
  const uint32_t first = sc.GetChar();
  if (first == '"' || first == '\'') {
    close = first;
    sc.Next();
  }
  for (;;) {
    if (sc.IsEnd()) return false;
    const uint32_t c = sc.GetChar();
    // A backslash copies the next character as it is, quoted or bare, so an escaped quote does not
    // close a quoted value. A backslash at the very end fails.
    if (c == '\\') {
      sc.Next();
      if (sc.IsEnd()) return false;
      out += sc.GetCharString();
      sc.Next();
      continue;
    }
    if (close != 0) {
      if (c == close) {
        sc.Next();
        return true;
      }
    } else if (c == ' ' || c == '>') {
      return true;
    }
    out += sc.GetCharString();
    sc.Next();
  }
}

}  // namespace

std::list<GLibTagInfo> GLibParseTags(const char* text) {
  std::list<GLibTagInfo> tags;
  if (text == nullptr) return tags;
  GLibTextScanner sc(text, false);
  for (;;) {
    sc.SkipBlank();
    if (sc.IsEnd()) return tags;
    // Any text other than blanks between tags discards the tags already read.
    if (sc.GetChar() != '<') return {};
    sc.Next();
    sc.SkipBlank();
    if (sc.IsEnd() || sc.GetChar() == '>') return {};
    GLibTagInfo tag;
    if (!ReadToken(sc, tag.name, " >")) return {};
    for (;;) {
      sc.SkipBlank();
      if (sc.IsEnd()) return {};
      if (sc.GetChar() == '>') {
        sc.Next();
        break;
      }
      std::string attr;
      if (!ReadToken(sc, attr, "= >")) return {};
      sc.SkipBlank();
      if (sc.IsEnd()) return {};
      std::string value;
      if (sc.GetChar() == '=') {
        sc.Next();
        sc.SkipBlank();
        if (!ReadValue(sc, value)) return {};
      } else {
        // An attribute without '=' is a flag: "<jpeg baseline>" stores baseline = "true".
        value = "true";
      }
      tag.attributes[attr] = value;
    }
    tags.push_back(std::move(tag));
  }
}
