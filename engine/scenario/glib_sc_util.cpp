// Small text helpers of the scenario player.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_text_scanner.h"
#include "engine/scenario/glib_scenario.h"

std::vector<std::string> GLibSplitByComma(const char* text) {
  std::vector<std::string> pieces;
  if (text == nullptr) {
    pieces.emplace_back();
    return pieces;
  }
  // A comma ends a piece unless it is the second byte of a double-byte
  // character. The commas are counted first: the list is made once and each
  // piece copied whole.
  auto next = [](const char* p) {
    // A lead byte right before the terminator advances one byte only, so a cut-off double-byte
    // character never steps past the end.
    return GLibIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? p + 2 : p + 1;
  };
  size_t count = 1;
  // For "a,b,," three commas give a reserve of four pieces: "a", "b", "" and "".
  for (const char* p = text; *p != '\0'; p = next(p)) count += *p == ',' ? 1 : 0;
  pieces.reserve(count);
  const char* start = text;
  const char* p = text;
  for (; *p != '\0'; p = next(p)) {
    if (*p == ',') {
      pieces.emplace_back(start, p);
      start = p + 1;
    }
  }
  // The text after the last comma is always a piece, so a trailing comma yields an empty last
  // piece.
  pieces.emplace_back(start, p);
  return pieces;
}

void GLibSplitByComma(const char* text, std::vector<std::string>& pieces) {
  size_t n = 0;
  auto put = [&](const char* b, const char* e) {
    // Slots already in the list are overwritten by index, so their string buffers are reused.
    if (n == pieces.size()) {
      pieces.emplace_back(b, e);
    } else {
      pieces[n].assign(b, e);
    }
    ++n;
  };
  if (text == nullptr) {
    put("", "");
  } else {
    const char* start = text;
    const char* p = text;
    while (*p != '\0') {
      if (*p == ',') {
        put(start, p);
        start = ++p;
      } else {
        p += GLibIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
      }
    }
    put(start, p);
  }
  // Drops any pieces left over from a longer earlier list.
  pieces.resize(n);
}

std::string GLibAppendPathSeparator(const char* path) {
  std::string s = path != nullptr ? path : "";
  if (s.empty()) return s;
  const char last = s.back();
  // A "\" that is the trail byte of a double-byte character is no separator.
  bool trail = false;
  if (last == '\\') {
    // Whether a byte is a trail byte depends on every byte before it, so the scan runs from the
    // start; trail is set only when the final byte is consumed as the second half of a pair.
    for (size_t i = 0; i < s.size(); ++i) {
      if (GLibIsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
        if (i + 1 == s.size() - 1) trail = true;
        ++i;
      }
    }
  }
  if (last == '/' || (last == '\\' && !trail)) return s;
  return s + "/";
}

int32_t GLibScLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The clamp at INT32_MAX+1 keeps the product from overflowing and still lets "-2147483648"
    // come out exact; "99999999999" gives 2147483647 and "-99999999999" gives -2147483648.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

bool GLibScEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string GLibScFindString(IGCDBNode* node, const char* path) {
  if (node == nullptr) return std::string();
  IGCDBData* d = node->GetData(path);
  // A datum of any other type counts as missing.
  if (d == nullptr || d->GetType() != GLIB_CDB_STRING) return std::string();
  const char* text = static_cast<IGCDBDataString*>(d)->GetString();
  return text != nullptr ? text : "";
}
