// Cursor over one zero-terminated Shift-JIS text, stepping by characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

// True for a Shift-JIS lead byte.
constexpr bool GLibIsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Moves *pos past spaces and tabs (and CR/LF unless blanksOnly). S_OK when a
// character follows, E_FAIL at the terminating zero.
HRESULT GLibSkipBlank(const char** pos, bool blanksOnly);

class GLibTextScanner {
 public:
  explicit GLibTextScanner(const char* text = "", bool copy = false);
  GLibTextScanner(const GLibTextScanner&) = default;
  GLibTextScanner& operator=(const GLibTextScanner&) = default;
  virtual ~GLibTextScanner() = default;

  HRESULT SetText(const char* text, bool copy);

  void Next();
  GLibTextScanner operator++(int);
  bool IsEnd() const { return m_cur == m_end; }
  uint32_t GetChar() const;
  std::string GetCharString() const;
  bool SkipLineEnd();
  HRESULT SkipBlank();
  bool Match(const char* word, bool caseSensitive);
  HRESULT ReadInt(int32_t* out);
  HRESULT ReadUntil(const char* delimiter, std::string& out, bool caseSensitive);
  std::string ReadUntil(const char* delimiter, bool caseSensitive);

  const char* GetPos() const { return m_cur; }
  void SetPos(const char* pos) { m_cur = pos; }
  const char* GetStart() const { return m_start; }
  const char* GetEnd() const { return m_end; }

 private:
  const char* m_cur = nullptr;
  const char* m_start = nullptr;
  const char* m_end = nullptr;
  bool m_blanksOnly = false;
  // An owned copy lives as long as any scanner copied from this one.
  std::shared_ptr<std::string> m_owned;
};
