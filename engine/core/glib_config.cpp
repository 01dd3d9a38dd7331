/*
 * Reads and writes settings in INI-style text files, parses the process arguments into named
 * options, and picks the folders that hold saves, screenshots and app data. Text is handled as
 * CP932: trimming, cutting and path conversion step over double-byte characters so that a trail
 * byte is never taken as a separator. ConfigInfo maps a "section/key" name onto
 * GLibReadProfileString and GLibWriteProfileString for one file. GLibSpecialFolder turns a mode
 * into a folder, makes it on demand through CreateFolder, and on failure reports once per folder
 * through Tell and falls back to the bare file name.
 */
#include "engine/core/glib_config.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process_args.h"

namespace {

// This is the longest value GLibReadProfileString returns, in bytes; CutText trims longer values
// to fit without splitting a double-byte character.
constexpr size_t kMaxValue = 1023;

// These are the CP932 lead-byte ranges: a byte here starts a two-byte character whose second byte
// may be 0x5C, the backslash.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Only ASCII A to Z change; every other byte passes through as it is.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes are compared one by one, ignoring ASCII case. Strings of different length never match, so
// "Key" equals "KEY" but not "Key ".
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Spaces, tabs, CR and LF go from both ends; an all-blank line becomes empty, which SectionOf and
// KeyOf treat as no match.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// Cuts a CP932 text to at most n bytes without splitting a character.
std::string CutText(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t i = 0;
  // Walks whole characters: with n = 3, "a" followed by two two-byte characters gives i = 1, then
  // 3, and stops at 3 bytes; "ab" followed by one two-byte character stops at "ab".
  while (i < n) {
    const size_t step = IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    // A lead byte at position n - 1 would need byte n as well, so the cut stops before it.
    if (i + step > n) break;
    i += step;
  }
  return s.substr(0, i);
}

enum class ReadResult { kRead, kMissing, kUnreadable };

// Tells a missing file from one that exists but cannot be read, because GLibWriteProfileString may
// create the first but must leave the second untouched.
ReadResult ReadWholeFile(const char* path, std::string* out) {
  out->clear();
  platform::FileHandle* f = platform::FileOpen(path, "rb");
  if (f == nullptr) {
    // When the open fails, only a path with no entry at all counts as missing; any other path type
    // counts as unreadable.
    return platform::GetPathType(path) == platform::PathType::kNone ? ReadResult::kMissing : ReadResult::kUnreadable;
  }
  const int64_t size = platform::FileSize(f);
  // A failed size query (negative) or anything over 16 << 20 bytes (16 MiB) is refused before any
  // allocation.
  if (size < 0 || size > (16 << 20)) {  // a settings file is small
    platform::FileClose(f);
    return ReadResult::kUnreadable;
  }
  out->assign(static_cast<size_t>(size), '\0');
  // An empty file skips the read, so got is 0 and matches the empty text.
  const size_t got = size > 0 ? platform::FileRead(f, out->data(), out->size()) : 0;
  platform::FileClose(f);
  // A short read clears the text, so callers never see part of a file.
  if (got != out->size()) {
    out->clear();
    return ReadResult::kUnreadable;
  }
  return ReadResult::kRead;
}

// Lines with their endings.
std::vector<std::string> SplitLines(const std::string& text) {
  // Each piece keeps its '\n' (and any '\r' before it), so joining the pieces restores the text
  // byte for byte; an empty text gives no lines.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // With no further newline the rest is one line, so "a\nb" gives "a\n" and "b".
    if (nl == std::string::npos) nl = text.size() - 1;
    lines.push_back(text.substr(start, nl - start + 1));
    start = nl + 1;
  }
  return lines;
}

// "[name]" gives name; anything else false.
bool SectionOf(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  // The line needs '[' first and a ']' somewhere. Text after ']' is ignored and the name is
  // trimmed, so "[ Video ] ;x" names "Video".
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  // Blank lines, lines starting with ';' and lines without '=' are not keys.
  if (t.empty() || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  // value may be null when only the key is wanted, as in GLibWriteProfileString.
  if (value != nullptr) {
    std::string v = Trim(t.substr(eq + 1));
    // One matching pair of quotes is removed: "\"x\"" gives x, while "\"x'" stays as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    *value = v;
  }
  return true;
}

// Splits at the first '/', and the key ends at the first whitespace, so "Video/Width 800" gives
// section "Video" and key "Width". Without a '/', the whole name is the section and the key stays
// empty, which both profile functions reject.
void SplitName(const char* name, std::string* section, std::string* key) {
  section->clear();
  key->clear();
  if (name == nullptr) return;
  const char* slash = std::strchr(name, '/');
  if (slash == nullptr) {
    *section = name;
    return;
  }
  section->assign(name, slash);
  const char* k = slash + 1;
  const char* end = k;
  while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
  key->assign(k, end);
}

}  // namespace

// Appends separator unless the text already ends in a real '/' or '\'; an empty folder stays empty
// rather than becoming a root.
void GLibNormalizeDirectory(std::string& folder, char separator) {
  if (folder.empty()) return;
  const char last = folder.back();
  if (last == '/' || last == '\\') {
    // A 0x5C that is the trail byte of a double-byte character is no separator.
    if (last == '\\' && folder.size() >= 2) {
      // A lone byte cannot show whether a final '\' is a trail byte, so character boundaries are
      // walked from the start. For 'a', 0x83, 0x5C: i = 0 is plain, and i = 1 is a lead byte whose
      // pair ends at the last index, so trail is true and a separator is added.
      size_t i = 0;
      bool trail = false;
      while (i < folder.size()) {
        if (IsLeadByte(static_cast<unsigned char>(folder[i])) && i + 1 < folder.size()) {
          trail = (i + 1 == folder.size() - 1);
          i += 2;
        } else {
          trail = false;
          ++i;
        }
      }
      if (trail) folder += separator;
    }
    return;
  }
  folder += separator;
}

// Every '\' becomes '/', except trail bytes, which are copied together with their lead byte; Tell
// uses this for every path it shows or logs.
std::string GLibSlashPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      out += path[i];
      out += path[++i];
    } else {
      out += c == '\\' ? '/' : path[i];
    }
  }
  return out;
}

std::string GLibReadProfileString(const char* section, const char* key, const char* path) {
  // A null or empty key or path, a null section, or a missing or unreadable file all give an empty
  // result. An absent key cannot be told from an empty value.
  if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0' || key[0] == '\0') return {};
  std::string text;
  if (ReadWholeFile(path, &text) != ReadResult::kRead) return {};
  bool inSection = false;
  for (const std::string& line : SplitLines(text)) {
    std::string name;
    if (SectionOf(line, &name)) {
      // Each header decides inSection again, so a section name that appears twice is searched in
      // both places and the first matching key wins.
      inSection = EqualNoCase(name, section);
      continue;
    }
    if (!inSection) continue;
    std::string k, v;
    if (KeyOf(line, &k, &v) && EqualNoCase(k, key)) return CutText(v, kMaxValue);
  }
  return {};
}

bool GLibWriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  // Returns false without writing when an argument is missing or the file exists but cannot be
  // read; a missing file counts as empty and gets created.
  if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0' || key[0] == '\0') return false;
  std::string text;
  // A file that exists but could not be read keeps its bytes: writing the
  // one key into an empty text would throw every other setting away.
  if (ReadWholeFile(path, &text) == ReadResult::kUnreadable) {
    GLibSystemLog.Printf("settings not written: %s could not be read and is left as it is", path);
    return false;
  }
  // New lines follow the file: CRLF if any CRLF is present, otherwise LF, which is also what a new
  // or empty file gets.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitLines(text);
  // A last line without an ending gets one, or an appended header or entry would join it.
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += eol;
  // The value is written unquoted, and a null value is written as empty; reading trims, so leading
  // or trailing blanks of a value do not survive a round trip.
  const std::string entry = std::string(key) + "=" + (value != nullptr ? value : "") + eol;

  bool inSection = false, found = false;
  // sectionEnd is the line after the header or after the last non-blank line of the section, so a
  // new key lands before the blank lines that precede the next section.
  size_t sectionEnd = std::string::npos;  // where a new key of the section goes
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOf(lines[i], &name)) {
      // Only the first section with the name is edited, because reaching the next header ends the
      // search.
      if (inSection) break;
      inSection = EqualNoCase(name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    std::string k;
    if (KeyOf(lines[i], &k, nullptr) && EqualNoCase(k, key)) {
      // An existing key line is replaced whole, including any text after its value.
      lines[i] = entry;
      found = true;
      break;
    }
    if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
  }
  // Example: for lines "[a]", "x=1", "", "[b]" and a new key y, sectionEnd is 1 at the header and
  // 2 after x=1, and stays 2 at the blank line. The loop breaks at "[b]", and the entry is
  // inserted at index 2, before the blank line.
  if (!found) {
    if (sectionEnd != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
      // With no such section, a header and the entry are appended at the end of the file.
      lines.push_back("[" + std::string(section) + "]" + eol);
      lines.push_back(entry);
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l;

  // The whole file is rewritten from the joined lines, and the result is whatever
  // WriteFileReplacing reports.
  return platform::WriteFileReplacing(path, out.data(), out.size());
}

// ---- ConfigInfo ------------------------------------------------------------

ConfigInfo::ConfigInfo(const char* fileName) {
  // A null or empty name leaves m_path empty: GetString then returns empty, and SetString returns
  // 0 without writing.
  if (fileName == nullptr || fileName[0] == '\0') return;
  // A file that exists now is pinned to its full path; a missing one keeps the name as given.
  m_path = platform::FileExists(fileName) ? platform::FullPath(fileName) : std::string(fileName);
}

std::string ConfigInfo::GetString(const char* name) const {
  if (m_path.empty()) return {};
  std::string section, key;
  SplitName(name, &section, &key);
  return GLibReadProfileString(section.c_str(), key.c_str(), m_path.c_str());
}

int32_t ConfigInfo::SetString(const char* name, const std::string& value) {
  if (m_path.empty()) return 0;
  std::string section, key;
  SplitName(name, &section, &key);
  // Returns 0 on success and -1 when the write fails, which includes a name without a key.
  return GLibWriteProfileString(section.c_str(), key.c_str(), value.c_str(), m_path.c_str()) ? 0 : -1;
}

// ---- GLibCommandLine -----------------------------------------------------

GLibCommandLine::GLibCommandLine() { Parse(platform::GetProcessArguments()); }

GLibCommandLine::GLibCommandLine(const std::vector<std::string>& args) { Parse(args); }

// Each argument may start with one '/' or '-', which is dropped, and a lone "/" or "-" is skipped.
// "-Window=1" stores Window = "1", "debug" stores debug = "", and a name repeated exactly keeps
// its last value.
void GLibCommandLine::Parse(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string rest = arg;
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '-')) {
      if (rest.size() == 1) continue;
      rest.erase(0, 1);
    }
    const size_t eq = rest.find('=');
    if (eq == std::string::npos) {
      m_options[rest] = std::string();
    } else {
      m_options[rest.substr(0, eq)] = rest.substr(eq + 1);
    }
  }
}

// A linear scan lets case be ignored, so "-Window" makes HasOption("window") true; names that
// differ only in case are stored apart, but either one matches.
bool GLibCommandLine::HasOption(const std::string& name) const {
  for (const auto& [k, v] : m_options) {
    if (EqualNoCase(k, name)) return true;
  }
  return false;
}

// ---- GLibSpecialFolder -----------------------------------------------------

GLibSpecialFolder::GLibSpecialFolder() : m_systemVersion(platform::SystemVersion()) {}

// New names reset the object to mode 0 and forget any explicit folder, so SetMode has to be called
// again afterwards.
void GLibSpecialFolder::SetNames(const char* company, const char* product) {
  m_company = company != nullptr ? company : "";
  m_product = product != nullptr ? product : "";
  m_mode = 0;
  m_folder.clear();
}

void GLibSpecialFolder::SetMode(int32_t mode, const char* folder) {
  const int32_t oldMode = m_mode;
  const std::string oldFolder = m_folder;
  // Mode 2 falls back to mode 1 on a system version below 60, where ModeFolder gives no folder for
  // mode 2.
  m_mode = (mode == 2 && m_systemVersion < 60) ? 1 : mode;
  if (folder != nullptr) m_folder = folder;
  int own = 0;
  const std::string path = ModeFolder(m_mode, m_folder, &own);
  // The new mode and folder stay only when the folder can be made; otherwise both previous values
  // come back.
  if (!CreateFolder(path.c_str(), own)) {
    m_mode = oldMode;
    m_folder = oldFolder;
  }
}

namespace {

// How many components a folder path ends in ("a/b/" and "a/b" both 2).
int Components(const std::string& path) {
  // A component is counted at each non-separator byte followed by a separator or the end, so "My
  // Games/C/P/" counts 3.
  int n = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\' && (i + 1 == path.size() || path[i + 1] == '/' || path[i + 1] == '\\')) ++n;
  }
  return n;
}

// フォルダ「%s」は使えません。\n%s\n代わりに作業フォルダ「%s」を使います。
constexpr char kTextFolderUnusable[] =
    "\x83t\x83H\x83\x8B\x83_\x81u%s\x81v\x82\xCD\x8Eg\x82\xA6\x82\xDC\x82\xB9\x82\xF1\x81" "B\n%s\n\x91\xE3\x82\xED"
    "\x82\xE8\x82\xC9\x8D\xEC\x8B\xC6\x83t\x83H\x83\x8B\x83_\x81u%s\x81v\x82\xF0\x8Eg\x82\xA2\x82\xDC\x82\xB7\x81" "B";
// フォルダ「%s」は使えません。\n%s\n代わりの作業フォルダ「%s」にも書き込めません（%s）。\n今回のプレイの%sは残せません。
constexpr char kTextFolderAndFallbackUnusable[] =
    "\x83t\x83H\x83\x8B\x83_\x81u%s\x81v\x82\xCD\x8Eg\x82\xA6\x82\xDC\x82\xB9\x82\xF1\x81" "B\n%s\n"
    "\x91\xE3\x82\xED\x82\xE8\x82\xCC\x8D\xEC\x8B\xC6\x83t\x83H\x83\x8B\x83_\x81u%s\x81v\x82\xC9\x82\xE0\x8F\x91\x82\xAB\x8D\x9E"
    "\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81i%s\x81j\x81" "B\n\x8D\xA1\x89\xF1\x82\xCC\x83v\x83\x8C\x83" "C\x82\xCC%s\x82\xCD"
    "\x8E" "c\x82\xB9\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// セーブデータ
constexpr char kTextSaves[] = "\x83Z\x81[\x83u\x83" "f\x81[\x83^";
// ログ
constexpr char kTextLogs[] = "\x83\x8D\x83O";
// 「%s」を作ることも開くこともできません（%s）。
constexpr char kTextCannotMake[] =
    "\x81u%s\x81v\x82\xF0\x8D\xEC\x82\xE9\x82\xB1\x82\xC6\x82\xE0\x8AJ\x82\xAD\x82\xB1\x82\xC6\x82\xE0\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x81i%s\x81j\x81" "B";
// 「%s」はフォルダではありません。
constexpr char kTextNotAFolder[] =
    "\x81u%s\x81v\x82\xCD\x83t\x83H\x83\x8B\x83_\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// リンク「%s」の先「%s」はフォルダではありません。
constexpr char kTextLinkNotToAFolder[] =
    "\x83\x8A\x83\x93\x83N\x81u%s\x81v\x82\xCC\x90\xE6\x81u%s\x81v\x82\xCD\x83t\x83H\x83\x8B\x83_\x82\xC5\x82\xCD"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// リンク「%s」の先「%s」がありません。
constexpr char kTextLinkLeadsNowhere[] =
    "\x83\x8A\x83\x93\x83N\x81u%s\x81v\x82\xCC\x90\xE6\x81u%s\x81v\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// リンク「%s」は別のユーザーが作ったものです。
constexpr char kTextLinkNotYours[] =
    "\x83\x8A\x83\x93\x83N\x81u%s\x81v\x82\xCD\x95\xCA\x82\xCC\x83\x86\x81[\x83U\x81[\x82\xAA\x8D\xEC\x82\xC1\x82\xBD"
    "\x82\xE0\x82\xCC\x82\xC5\x82\xB7\x81" "B";
// リンク「%s」の先「%s」は別のユーザーのフォルダです。
constexpr char kTextTargetNotYours[] =
    "\x83\x8A\x83\x93\x83N\x81u%s\x81v\x82\xCC\x90\xE6\x81u%s\x81v\x82\xCD\x95\xCA\x82\xCC\x83\x86\x81[\x83U\x81[\x82\xCC"
    "\x83t\x83H\x83\x8B\x83_\x82\xC5\x82\xB7\x81" "B";
// リンク「%s」の先「%s」には他のユーザーも書き込めます。
constexpr char kTextTargetOpenToOthers[] =
    "\x83\x8A\x83\x93\x83N\x81u%s\x81v\x82\xCC\x90\xE6\x81u%s\x81v\x82\xC9\x82\xCD\x91\xBC\x82\xCC\x83\x86\x81[\x83U\x81["
    "\x82\xE0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB7\x81" "B";

// Why a folder could not be made, in the player's words and the log's.
std::pair<std::string, std::string> ErrorWords(int error) {
  // Any errno not listed goes to the default, which formats the number into both texts.
  switch (error) {
    case EACCES:
    case EPERM:
      // 書き込みが許可されていません
      return {"\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xAA\x8B\x96\x89\xC2\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1",
              "permission denied"};
    case EROFS:
      // 読み取り専用です
      return {"\x93\xC7\x82\xDD\x8E\xE6\x82\xE8\x90\xEA\x97p\x82\xC5\x82\xB7", "read-only file system"};
    case ENOSPC:
    case EDQUOT:
      // 空き容量がありません
      return {"\x8B\xF3\x82\xAB\x97" "e\x97\xCA\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1", "no space left"};
    case ENOENT:
      // 見つかりません
      return {"\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1", "not found"};
    default:
      // エラー %d
      return {GLibFormatString("\x83G\x83\x89\x81[ %d", error), GLibFormatString("error %d", error)};
  }
}

}  // namespace

// Returns the folder for a mode with a trailing '/', or empty when the mode has none. own receives
// how many trailing components the game makes itself, which CreateFolder passes to MakeOwnFolder.
// Mode 3 returns the explicit folder as given, with own 0.
std::string GLibSpecialFolder::ModeFolder(int32_t mode, const std::string& explicitFolder, int* own) const {
  std::string folder;
  if (own != nullptr) *own = 0;
  switch (mode) {
    case 1: {
      folder = platform::DocumentsFolder();
      if (folder.empty()) return {};
      GLibNormalizeDirectory(folder, '/');
      const std::string ours = "My Games/" + m_company + "/" + m_product + "/";
      // For company "C" and product "P", ours is "My Games/C/P/" and own is 3.
      if (own != nullptr) *own = Components(ours);
      return folder + ours;
    }
    case 2: {
      if (m_systemVersion < 60) return {};
      folder = platform::SavedGamesFolder();
      if (folder.empty()) return {};
      GLibNormalizeDirectory(folder, '/');
      // "Saved Games" itself is made by the game too.
      const std::string ours = m_company + "/" + m_product + "/";
      if (own != nullptr) *own = Components(ours) + 1;
      return folder + ours;
    }
    case 3:
      return explicitFolder;
    default:
      return {};
  }
}

void GLibSpecialFolder::Tell(const std::string& folder, const platform::FolderProblem& why, Holds holds) const {
  {
    // Each folder is reported at most once per object, even across threads, because the insert
    // under m_toldLock decides which caller reports it.
    std::lock_guard<std::mutex> hold(m_toldLock);
    if (!m_told.insert(folder).second) return;
  }
  const std::string shown = GLibSlashPath(folder);
  const std::string where = GLibSlashPath(why.where);
  const std::string target = GLibSlashPath(why.target);
  std::string reason, logged;
  switch (why.fault) {
    case platform::FolderFault::kNotAFolder:
      if (target.empty()) {
        reason = GLibFormatString(kTextNotAFolder, where.c_str());
        logged = where + " is not a folder";
      } else {
        reason = GLibFormatString(kTextLinkNotToAFolder, where.c_str(), target.c_str());
        logged = "the link " + where + " leads to " + target + ", which is not a folder";
      }
      break;
    case platform::FolderFault::kLinkLeadsNowhere:
      reason = GLibFormatString(kTextLinkLeadsNowhere, where.c_str(), target.c_str());
      logged = "the link " + where + " leads to " + target + ", which does not exist";
      break;
    case platform::FolderFault::kLinkNotYours:
      reason = GLibFormatString(kTextLinkNotYours, where.c_str());
      logged = "the link " + where + " was made by another user";
      break;
    case platform::FolderFault::kTargetNotYours:
      reason = GLibFormatString(kTextTargetNotYours, where.c_str(), target.c_str());
      logged = "the link " + where + " leads to " + target + ", a folder of another user";
      break;
    case platform::FolderFault::kTargetOpenToOthers:
      reason = GLibFormatString(kTextTargetOpenToOthers, where.c_str(), target.c_str());
      logged = "the link " + where + " leads to " + target + ", where other users may write";
      break;
    case platform::FolderFault::kCannotMake:
    case platform::FolderFault::kNone: {
      const auto [words, english] = ErrorWords(why.error);
      // When the platform named no failing path, the folder asked for is shown instead.
      const std::string at = where.empty() ? shown : where;
      reason = GLibFormatString(kTextCannotMake, at.c_str(), words.c_str());
      logged = at + " could not be made or opened (" + english + ")";
      break;
    }
  }
  // The working folder is promised only once it has taken a file.
  const std::string workFolder = platform::FullPath("");
  const std::string work = GLibSlashPath(workFolder);
  int refused = 0;
  // This check picks one of two messages; when it refuses, refused holds the error code that
  // ErrorWords turns into words for both texts.
  if (platform::FolderTakesFiles(workFolder.c_str(), &refused)) {
    GLibSystemLog.Printf("folder %s cannot be used: %s; the working folder %s is used instead", shown.c_str(),
                         logged.c_str(), work.c_str());
    GLibDefaultErrorBox.Printf(kTextFolderUnusable, shown.c_str(), reason.c_str(), work.c_str());
    return;
  }
  const auto [words, english] = ErrorWords(refused);
  GLibSystemLog.Printf("folder %s cannot be used: %s; the working folder %s cannot take files either (%s): this run's %s "
                       "cannot be kept",
                       shown.c_str(), logged.c_str(), work.c_str(), english.c_str(), holds == Holds::kLogs ? "logs" : "saves");
  // holds decides which kind of data the message says will be lost; CheckAppDataFolder passes
  // kLogs.
  GLibDefaultErrorBox.Printf(kTextFolderAndFallbackUnusable, shown.c_str(), reason.c_str(), work.c_str(), words.c_str(),
                             holds == Holds::kLogs ? kTextLogs : kTextSaves);
}

std::string GLibSpecialFolder::GetPath(const char* fileName) const {
  int own = 0;
  std::string folder = ModeFolder(m_mode, m_folder, &own);
  const std::string name = fileName != nullptr ? fileName : "";
  platform::FolderProblem why;
  // In mode 0 the folder is empty, so CreateFolder fails and the bare name comes back with no
  // report. In other modes a failure is reported and the bare name is returned too.
  if (!CreateFolder(folder.c_str(), own, &why)) {
    if (m_mode != 0) Tell(folder, why);
    return name;
  }
  GLibNormalizeDirectory(folder, '/');
  return folder + name;
}

std::string GLibSpecialFolder::GetScreenshotPath(const char* fileName) const {
  int own = 0;
  std::string folder = ModeFolder(m_mode, m_folder, &own);
  const std::string name = fileName != nullptr ? fileName : "";
  platform::FolderProblem why;
  if (!CreateFolder(folder.c_str(), own, &why)) {
    if (m_mode != 0) Tell(folder, why);
    return name;
  }
  GLibNormalizeDirectory(folder, '/');
  folder += "screenshot/";
  // The screenshot subfolder is one more component the game makes, hence own + 1. Reaching this
  // point means the base folder was made, so this failure is always reported.
  if (!CreateFolder(folder.c_str(), own + 1, &why)) {
    Tell(folder, why);
    return name;
  }
  return folder + name;
}

// Unlike GetPath, failures here report nothing and return the bare name; CheckAppDataFolder is the
// reporting check for the same folder.
std::string GLibSpecialFolder::GetAppDataPath(const char* fileName) const {
  std::string folder = platform::AppDataFolder();
  const std::string name = fileName != nullptr ? fileName : "";
  if (folder.empty()) return name;
  GLibNormalizeDirectory(folder, '/');
  const std::string ours = m_company + "/" + m_product + "/";
  folder += ours;
  if (!CreateFolder(folder.c_str(), Components(ours))) return name;
  return folder + name;
}

bool GLibSpecialFolder::CheckAppDataFolder() const {
  std::string folder = platform::AppDataFolder();
  platform::FolderProblem why;
  if (folder.empty()) {
    // Having no app data folder at all is reported as a folder that cannot be made, with ENOENT.
    why.fault = platform::FolderFault::kCannotMake;
    why.error = ENOENT;
  } else {
    GLibNormalizeDirectory(folder, '/');
    const std::string ours = m_company + "/" + m_product + "/";
    folder += ours;
    if (CreateFolder(folder.c_str(), Components(ours), &why)) return true;
  }
  Tell(folder, why, Holds::kLogs);
  return false;
}

// The wanted folder is tried first, and SetMode takes it if it can be made now. Otherwise the
// failure is reported and the object switches to mode 3 with the working folder, without checking
// that folder.
void GLibSpecialFolder::UseWorkingFolderFor(int32_t mode, const char* folder) {
  int own = 0;
  const std::string wanted =
      ModeFolder(mode == 2 && m_systemVersion < 60 ? 1 : mode, folder != nullptr ? folder : m_folder, &own);
  platform::FolderProblem why;
  if (CreateFolder(wanted.c_str(), own, &why)) {
    SetMode(mode, folder);  // usable again meanwhile
    return;
  }
  Tell(wanted, why);
  m_mode = 3;
  m_folder = platform::FullPath("");
}

bool GLibSpecialFolder::CreateFolder(const char* path, int ownComponents, platform::FolderProblem* why) {
  // A null or empty path fails with kCannotMake and ENOENT, which is how a mode without a folder
  // shows up as a failure; why may be null.
  if (path == nullptr || path[0] == '\0') {
    if (why != nullptr) {
      *why = platform::FolderProblem();
      why->fault = platform::FolderFault::kCannotMake;
      why->error = ENOENT;
    }
    return false;
  }
  // Otherwise the result is MakeOwnFolder's, and ownComponents says how many trailing parts of the
  // path belong to the game.
  return platform::MakeOwnFolder(path, ownComponents, true, why);
}
