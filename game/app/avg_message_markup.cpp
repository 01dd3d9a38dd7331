/*
 * Turns CP932 message text into text-sprite appends, each a piece of text with an optional ruby
 * string. ReplaceEmotionMarks first swaps the emotion words and the double bar for private font
 * codes. MarkupReader then walks the text one character at a time and flushes its buffers before
 * every bracket, emphasis or escape, so the appends keep source order. Name substitution, read
 * from the player's local CDB, applies to plain runs and to name brackets.
 */
#include "game/app/avg_message_markup.h"

#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_text_sprite.h"

namespace {

// CP932 spellings.
constexpr char kOpenAngle[] = "\x81\x83";     // ＜
constexpr char kCloseAngle[] = "\x81\x84";    // ＞
constexpr char kEquals[] = "\x81\x81";        // ＝
constexpr char kAt[] = "\x81\x97";            // ＠
constexpr char kOpenEmph[] = "\x81\xE1";      // ≪
constexpr char kCloseEmph[] = "\x81\xE2";     // ≫
constexpr char kDot[] = "\x81\x9C";           // ●
constexpr char kOpenParen[] = "\x81\x69";     // （
constexpr char kDoubleBar[] = "\x81\x5C\x81\x5C";  // ――
constexpr char kSurname[] = "\x90\xA9";       // 姓
constexpr char kGivenName[] = "\x96\xBC";     // 名

// The words after "（", in the order they are tried; each ends in "）".
constexpr const char* kEmotionWords[] = {
    "\x8B\xC1\x81\x6A",  // 驚）
    "\x93\x7B\x81\x6A",  // 怒）
    "\x8A\xBE\x81\x6A",  // 汗）
    "\x8B\x83\x81\x6A",  // 泣）
    "\x8F\xC6\x81\x6A",  // 照）
    "\x8F\xCE\x81\x6A",  // 笑）
    "\x98\xEB\x81\x6A",  // 俯）
};

// A byte counts as a two-byte character only when it is a lead byte and a trail byte follows. A
// lead byte at the very end counts as one byte, and a position past the end gives 0.
size_t CharLen(const std::string& s, size_t pos) {
  if (pos >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[pos]);
  return GLibIsLeadByte(c) && pos + 1 < s.size() ? 2 : 1;
}

uint32_t CharCode(const std::string& s, size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (CharLen(s, pos) == 2) return (uint32_t(c) << 8) | static_cast<unsigned char>(s[pos + 1]);
  return c;
}

bool IsKanji(uint32_t code) { return code > 0x889E; }

bool StartsWith(const std::string& s, size_t pos, const char* word) {
  return s.compare(pos, std::strlen(word), word) == 0;
}

// The position of the word at a character boundary from `from`, or npos.
size_t FindChar(const std::string& s, const char* word, size_t from = 0) {
  // Steps by whole characters, so a match never starts on a trail byte, where the end of one
  // character and the start of the next could spell a two-byte word.
  for (size_t i = from; i < s.size(); i += CharLen(s, i)) {
    if (StartsWith(s, i, word)) return i;
  }
  return std::string::npos;
}

void ReplaceFirst(std::string& s, const std::string& from, const std::string& to) {
  // An empty name would match at position 0 and insert the new name at the front, so it is
  // skipped.
  if (from.empty()) return;
  const size_t at = FindChar(s, from.c_str());
  if (at != std::string::npos) s.replace(at, from.size(), to);
}

struct NameSubst {
  bool active = false;
  std::string defFirst, defLast, curFirst, curLast;
};

NameSubst ReadNames(IGScPlayer* player) {
  NameSubst n;
  IGCDBNode* local = player != nullptr ? player->GetLocalCDB() : nullptr;
  if (local == nullptr) return n;
  n.defFirst = GLibScReadString(local, "namemod/default/first");
  n.defLast = GLibScReadString(local, "namemod/default/last");
  n.curFirst = GLibScReadString(local, "namemod/current/first");
  n.curLast = GLibScReadString(local, "namemod/current/last");
  // Substitution is on only when namemod/enable is nonzero and a current name differs from its
  // default; a null player or no local CDB leaves it off.
  n.active = GLibScReadLong(local, "namemod/enable") != 0 && (n.curFirst != n.defFirst || n.curLast != n.defLast);
  return n;
}

// One reader serves one AddMessageText call. m_settled holds text that can no longer take ruby,
// and m_run holds the last run, which a following angle bracket uses as its ruby base.
class MarkupReader {
 public:
  MarkupReader(GLibTextSprite* sprite, IGScPlayer* player) : m_sprite(sprite), m_player(player) {}

  HRESULT Run(const std::string& text);

 private:
  void Plain(std::string& pending) {
    if (!pending.empty()) m_sprite->AppendText(pending.c_str(), nullptr);
    pending.clear();
  }
  HRESULT Fail(const char* what) {
    // Keep what was read so far on the page rather than dropping it.
    Plain(m_settled);
    Plain(m_run);
    const std::string line = std::string("message markup error: ") + what;
    if (m_player != nullptr) {
      m_player->WriteLog(line.c_str());
    } else {
      GLibDefaultDebugTrace.Printf("%s", line.c_str());
    }
    return E_FAIL;
  }
  void Bracket(const std::string& inner);

  GLibTextSprite* m_sprite;
  IGScPlayer* m_player;
  NameSubst m_names;
  std::string m_settled;
  std::string m_run;
};

void MarkupReader::Bracket(const std::string& inner) {
  const size_t eq = FindChar(inner, kEquals);
  if (eq != std::string::npos) {
    Plain(m_run);
    // Explicit ruby: the pending run goes out plainly, then the text before kEquals is the base
    // and the text after its two bytes is the ruby.
    m_sprite->AppendText(inner.substr(0, eq).c_str(), inner.substr(eq + 2).c_str());
    return;
  }
  const size_t at = FindChar(inner, kAt);
  if (at != std::string::npos) {
    Plain(m_run);
    // With substitution off, only the default spelling before kAt is shown. With it on, each
    // character after kAt is copied, and kSurname and kGivenName become the current last and first
    // names.
    if (!m_names.active) {
      const std::string def = inner.substr(0, at);
      if (!def.empty()) m_sprite->AppendText(def.c_str(), nullptr);
      return;
    }
    const std::string marks = inner.substr(at + 2);
    for (size_t i = 0; i < marks.size(); i += CharLen(marks, i)) {
      std::string piece = marks.substr(i, CharLen(marks, i));
      if (piece == kSurname) piece = m_names.curLast;
      else if (piece == kGivenName) piece = m_names.curFirst;
      if (!piece.empty()) m_sprite->AppendText(piece.c_str(), nullptr);
    }
    return;
  }
  // Otherwise the whole bracket is the ruby of m_run: two kanji followed by a bracketed reading
  // are appended once, with that reading. With no run, the bracket text is dropped.
  if (!m_run.empty()) m_sprite->AppendText(m_run.c_str(), inner.c_str());
  m_run.clear();
}

HRESULT MarkupReader::Run(const std::string& source) {
  std::string text = source;
  ReplaceEmotionMarks(text);
  m_names = ReadNames(m_player);
  bool prevKanji = false;  // the last character was a kanji read as plain text
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = CharLen(text, i);
    // An escape settles the current run and makes the escaped character the new run, so it never
    // merges with neighbouring kanji; prevKanji resets for the same reason.
    if (text[i] == '\\') {
      if (i + 1 >= text.size()) return Fail("a backslash ends the text");
      m_settled += m_run;
      const size_t escLen = CharLen(text, i + 1);
      // "\n" resumes right after the "n", as every other escape does.
      m_run = text[i + 1] == 'n' ? std::string("\n") : text.substr(i + 1, escLen);
      i += 1 + escLen;
      prevKanji = false;
      continue;
    }
    // Settled text goes out first so only m_run can become the ruby base. The search starts past
    // the two-byte opener, and the next index skips the two-byte closer.
    if (StartsWith(text, i, kOpenAngle)) {
      Plain(m_settled);
      const size_t close = FindChar(text, kCloseAngle, i + 2);
      if (close == std::string::npos) return Fail("no closing bracket for a ruby or name");
      Bracket(text.substr(i + 2, close - i - 2));
      i = close + 2;
      prevKanji = false;
      continue;
    }
    if (StartsWith(text, i, kOpenEmph)) {
      Plain(m_settled);
      Plain(m_run);
      const size_t close = FindChar(text, kCloseEmph, i + 2);
      if (close == std::string::npos) return Fail("no closing bracket for an emphasis");
      const std::string inner = text.substr(i + 2, close - i - 2);
      // Each emphasised character is appended alone with kDot as its ruby, so every character gets
      // its own dot.
      for (size_t k = 0; k < inner.size(); k += CharLen(inner, k)) {
        m_sprite->AppendText(inner.substr(k, CharLen(inner, k)).c_str(), kDot);
      }
      i = close + 2;
      prevKanji = false;
      continue;
    }
    const bool kanji = IsKanji(CharCode(text, i));
    // Consecutive plain kanji grow one run, and any other character settles the run and starts a
    // new one, so a ruby bracket covers the whole kanji run before it.
    if (kanji && prevKanji) {
      m_run += text.substr(i, len);
    } else {
      m_settled += m_run;
      m_run = text.substr(i, len);
    }
    prevKanji = kanji;
    // Names are replaced inside the run as it grows, so a default name written in kanji is swapped
    // once its last character arrives.
    if (m_names.active) {
      ReplaceFirst(m_run, m_names.defFirst, m_names.curFirst);
      ReplaceFirst(m_run, m_names.defLast, m_names.curLast);
    }
    i += len;
  }
  Plain(m_settled);
  Plain(m_run);
  return S_OK;
}

}  // namespace

void ReplaceEmotionMarks(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Each emotion word is one two-byte character plus the two-byte closing parenthesis, hence the
    // 4-byte skip. For example, the third word becomes AVG_EMOTION_FIRST + 2 = 0x9882, written as
    // the bytes 0x98 and 0x82. When no word matches, the parenthesis is kept and scanning resumes
    // after it.
    if (StartsWith(text, i, kOpenParen)) {
      i += 2;
      int code = -1;
      for (int k = 0; k < 7; ++k) {
        if (StartsWith(text, i, kEmotionWords[k])) {
          code = AVG_EMOTION_FIRST + k;
          i += 4;
          break;
        }
      }
      if (code < 0) {
        out += kOpenParen;
      } else {
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
      }
      continue;
    }
    // The two two-byte characters become the single code AVG_EMOTION_DASH, high byte first.
    if (StartsWith(text, i, kDoubleBar)) {
      out += static_cast<char>(AVG_EMOTION_DASH >> 8);
      out += static_cast<char>(AVG_EMOTION_DASH & 0xFF);
      i += 4;
      continue;
    }
    const size_t len = CharLen(text, i);
    out.append(text, i, len);
    i += len;
  }
  text.swap(out);
}

HRESULT AddMessageText(GLibTextSprite* sprite, const char* text, IGScPlayer* player) {
  if (sprite == nullptr || text == nullptr) return E_FAIL;
  MarkupReader reader(sprite, player);
  return reader.Run(text);
}
