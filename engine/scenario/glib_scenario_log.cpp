// Script error reports and the debug dump of the player's state.
#include <cstdarg>
#include <string>

#include "engine/core/glib_log.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

namespace txt = glib_sc_text;

void GLibScenario::WriteLog(const char* text) {
  if (!m_logStream && !m_errorBox) return;  // nobody reads it
  std::string line;
  if (m_current != nullptr) {
    if (m_current->file != nullptr) {
      line = GLibFormatString("file[%s(%d):%d] ", m_current->file->name.c_str(), m_current->row, m_current->line);
    } else {
      line = GLibFormatString("mem[(%d):%d] ", m_current->row, m_current->line);
    }
  }
  line += text != nullptr ? text : "";
  if (m_logStream) {
    const std::string record = line + "\r\n";
    m_logStream->Write(record.data(), static_cast<uint32_t>(record.size()));
  }
  // Shown as text, never as a format: a "%" in a label stays as it is.
  if (m_errorBox) GLibDefaultErrorBox.Printf("%s", line.c_str());
}

// The error-box flag is stored even when the stream is unchanged. A null stream empties
// m_logStream, so only the error box, if set, still gets lines.
void GLibScenario::SetLogStream(IGStream* stream, bool errorBox) {
  m_errorBox = errorBox;
  if (m_logStream.Get() == stream) return;  // no new hold on the stream it has
  ref_ptr<IGStream> given(stream);
  m_logStream = given;
}

// Formats nothing when no output is set; otherwise WriteLog adds the location prefix.
void GLibScenario::ReportScriptError(const char* format, ...) {
  if (!m_logStream && !m_errorBox) return;  // nobody reads it
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  WriteLog(text.c_str());
}

// Unlike ReportScriptError, this ignores m_errorBox and the log stream: it always shows the box,
// with no location prefix.
void GLibScenario::ShowScriptError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  GLibDefaultErrorBox.Printf("%s", text.c_str());
}

// Writes the bytes without a terminator; out must not be null.
void GLibScenario::WriteRaw(IGStream* out, const std::string& text) {
  out->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Each flag bit picks one section, written in a fixed order: 0x1 call stack, 0x2 page, 0x4
// previous page, 0x100 history, 0x10 local, 0x20 global, 0x40 table, 0x80 system. A null stream
// gives S_OK with nothing written.
HRESULT GLibScenario::WriteDebugInfo(IGStream* out, uint32_t flags) {
  if (out == nullptr) return S_OK;
  // A section whose bit is off or whose tree is null is skipped whole, header included.
  auto tree = [&](uint32_t bit, const char* head, IGCDBNode* node) {
    if ((flags & bit) == 0 || node == nullptr) return;
    WriteRaw(out, head);
    node->Dump(out, 0);
  };
  if ((flags & 0x1) != 0) {
    WriteRaw(out, txt::kHeadCallStack);
    // The chapter title is read once and repeated on every frame line.
    const std::string chapter = GLibScFindString(m_local.Get(), "game/chaptor/title");
    int32_t i = 0;
    for (const CallFrame& f : m_stack) {
      // Frames are numbered from 0 in stack order, and only the last, newest frame takes the
      // current-frame format.
      const bool newest = &f == &m_stack.back();
      std::string line = GLibFormatString(newest ? txt::kFmtFrameCurrent : txt::kFmtFrameOther, i);
      line += f.label.fullName;
      line += GLibFormatString(txt::kFmtFrameLine, f.line);
      line += txt::kTextChapterOpen;
      line += "\"" + chapter + "\"";
      line += txt::kTextChapterClose;
      line += "\n";
      WriteRaw(out, line);
      ++i;
    }
  }
  tree(0x2, txt::kHeadPage, m_page.Get());
  tree(0x4, txt::kHeadPrevPage, m_prevPage.Get());
  if ((flags & 0x100) != 0) {
    WriteRaw(out, txt::kHeadHistory);
    // At most the first ten entries are written: with 25 entries, only [00] to [09] appear.
    for (size_t i = 0; i < m_history.size() && i < 10; ++i) {
      IGCDBNode* entry = m_history[i].Get();
      std::string line = GLibFormatString("[%02d]", static_cast<int>(i));
      line += GLibScFindString(entry, "text/name");
      line += txt::kTextWideSpace;
      line += GLibScFindString(entry, "text/text");
      line += "\n";
      WriteRaw(out, line);
    }
  }
  tree(0x10, txt::kHeadLocal, m_local.Get());
  tree(0x20, txt::kHeadGlobal, m_global.Get());
  tree(0x40, txt::kHeadTable, m_table.Get());
  tree(0x80, txt::kHeadSystem, m_system.Get());
  return S_OK;
}

// A null path or a failed open returns S_OK with nothing written. Otherwise the replacement is
// committed even when WriteDebugInfo fails, and that call's result is returned.
HRESULT GLibScenario::WriteDebugInfoFile(const char* path, uint32_t flags) {
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (path == nullptr || !file->OpenReplacing(path)) return S_OK;
  const HRESULT hr = WriteDebugInfo(file.Get(), flags);
  file->CommitReplacing();
  return hr;
}
