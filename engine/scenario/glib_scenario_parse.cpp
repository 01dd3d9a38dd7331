// The parsers of "$" command cells and of tag cells ("<move x=10 wait>").
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/glib_text_scanner.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

namespace {

// Bytes of the character at p: 2 for a lead byte with its trail, else 1.
size_t CharLength(const char* p) {
  // A lead byte followed by the terminator counts as 1, so stepping by this length never passes
  // the string's end.
  return GLibIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
}

void SkipSpacesTabs(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// Unlike SkipSpacesTabs, this also takes line breaks, so the tag parser accepts tags and
// attributes spread over several lines.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

}  // namespace

// Splits a "$name p1,p2" cell. The command keeps its leading "$" and runs to the first space.
// Parameters are separated by commas and are either quoted, with the quotes dropped, or bare. A
// backslash takes the next character as it is. On a format error, out holds what was read up to
// that point. Example: "$bg a, \"b,c\"" gives command "$bg" and params "a" and "b,c".
HRESULT GLibScenario::ParseCommand(const char* text, ParsedCommand& out) {
  if (text == nullptr || text[0] != '$') return E_FAIL;
  out.command.clear();
  out.params.clear();
  const char* p = text;
  while (*p != '\0' && *p != ' ') p += CharLength(p);
  out.command.assign(text, p);
  SkipSpacesTabs(p);
  // At most one parameter more than the commas: the list is made once.
  size_t commas = 0;
  for (const char* c = std::strchr(p, ','); c != nullptr; c = std::strchr(c + 1, ',')) ++commas;
  out.params.reserve(commas + 1);

  // Every format error reports the whole cell text and returns GLIB_SC_E_FORMAT.
  auto formatError = [&]() {
    ReportScriptError(glib_sc_text::kMsgFormatError, text);
    return GLIB_SC_E_FORMAT;
  };

  while (true) {
    SkipSpacesTabs(p);
    if (*p == '\0') return S_OK;
    std::string param;
    if (*p == '"') {
      ++p;
      while (true) {
        // A quote that is never closed is a format error.
        if (*p == '\0') return formatError();
        if (*p == '"') {
          ++p;
          break;
        }
        // The backslash itself is dropped and the character after it is copied, even a quote; a
        // backslash as the last byte is an error.
        if (*p == '\\') {
          ++p;
          if (*p == '\0') return formatError();
        }
        const size_t n = CharLength(p);
        param.append(p, n);
        p += n;
      }
      // The closing quote ends this parameter; whatever follows it is read by the next pass of the
      // loop.
      out.params.push_back(std::move(param));
      continue;
    }
    while (true) {
      if (*p == '\0') {
        out.params.push_back(std::move(param));
        return S_OK;
      }
      if (*p == ',') {
        ++p;
        out.params.push_back(std::move(param));
        break;
      }
      // A quote inside a bare parameter is a format error.
      if (*p == '"') return formatError();
      if (*p == '\\') {
        ++p;
        if (*p == '\0') return formatError();
      }
      const size_t n = CharLength(p);
      param.append(p, n);
      p += n;
    }
  }
}

// Reads a run of tags such as <move x=10 wait> into out, one GLibTagInfo per tag, in order. An
// attribute without "=" gets the value "true". Values may be double-quoted, single-quoted or bare.
// A null text gives no tags and S_OK. Tags completed before a failure stay in out.
HRESULT GLibScenario::ParseTagCommands(const char* text, std::list<GLibTagInfo>& out) {
  if (text == nullptr) return S_OK;
  const char* p = text;
  // The number passed in tells apart the places where parsing stopped.
  auto fail = [&](int code) {
    ReportScriptError(glib_sc_text::kMsgTagFormatError, code);
    return GLIB_SC_E_FORMAT;
  };
  // A value up to `quote` (0: a bare value, ended by a space or ">").
  auto readValue = [&](char quote, std::string& value, int endCode, int escapeCode) -> bool {
    while (true) {
      if (*p == '\0') {
        fail(endCode);
        return false;
      }
      if (quote != 0 && *p == quote) {
        ++p;
        return true;
      }
      if (quote == 0 && (*p == ' ' || *p == '>')) return true;
      if (*p == '\\') {
        ++p;
        if (*p == '\0') {
          fail(escapeCode);
          return false;
        }
      }
      const size_t n = CharLength(p);
      value.append(p, n);
      p += n;
    }
  };

  while (true) {
    SkipBlanks(p);
    if (*p == '\0') return S_OK;
    // Anything but blanks between two tags is an error.
    if (*p != '<') return fail(0);
    ++p;
    SkipBlanks(p);
    if (*p == '>') return fail(1);
    GLibTagInfo tag;
    // The tag name runs to a space or ">"; a tab or line break does not end it.
    while (*p != ' ' && *p != '>') {
      if (*p == '\0') return fail(2);
      const size_t n = CharLength(p);
      tag.name.append(p, n);
      p += n;
    }
    while (true) {
      SkipBlanks(p);
      if (*p == '>') {
        ++p;
        break;
      }
      std::string name;
      while (*p != '=' && *p != ' ' && *p != '>') {
        if (*p == '\0') return fail(4);
        const size_t n = CharLength(p);
        name.append(p, n);
        p += n;
      }
      SkipBlanks(p);
      if (*p == '\0') return fail(12);
      std::string value;
      // No "=" after the name makes a flag: in <move x=10 wait>, "x" gets "10" from a bare value
      // ended by the space, and "wait" meets ">" and is stored as "true".
      if (*p != '=') {
        value = "true";
      } else {
        ++p;
        SkipBlanks(p);
        bool ok;
        if (*p == '"') {
          ++p;
          ok = readValue('"', value, 6, 7);
        } else if (*p == '\'') {
          ++p;
          ok = readValue('\'', value, 8, 9);
        } else {
          ok = readValue(0, value, 10, 11);
        }
        // readValue has already reported the error.
        if (!ok) return GLIB_SC_E_FORMAT;
      }
      // A repeated attribute name keeps its last value.
      tag.attributes[name] = std::move(value);
    }
    out.push_back(std::move(tag));
  }
}
