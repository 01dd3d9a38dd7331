// Script files, their labels, and the flow over them: entering labels, go,
// gosub, return, exit and placing a frame on a line.
#include <string>

#include "engine/core/glib_log.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_stream_mng.h"

namespace txt = glib_sc_text;

namespace {

// Header keys in the order they are tried; the stand keys come after.
const char* const kKeys[] = {"%line%", "%seq%",  "%effect%", "%music%",    "%voice%",
                             "%cg%",   "%bg%",   "%ov%",     "%time%",     "%layer%",
                             "%truename%", "%name%", "%pageflag%", "%text%", "%comment%"};
// Parallel to kKeys: the key found at index k is stored in column slot kKeySlots[k], so both
// arrays must keep the same length and order.
const int32_t kKeySlots[] = {
    GLibScenario::kColLine,     GLibScenario::kColSeq,      GLibScenario::kColEffect, GLibScenario::kColMusic,
    GLibScenario::kColVoice,    GLibScenario::kColCg,       GLibScenario::kColBg,     GLibScenario::kColOv,
    GLibScenario::kColTime,     GLibScenario::kColLayer,    GLibScenario::kColTrueName, GLibScenario::kColName,
    GLibScenario::kColPageFlag, GLibScenario::kColText,     GLibScenario::kColComment};

// Column positions are kept in a signed byte.
constexpr int32_t kMaxColumn = 127;

}  // namespace

// Reads a CSV script, maps its header row to column slots, stores it under the next file number
// and registers its labels. Row marks: '@' starts a main label (kind 1), '&' a closed routine
// (kind 3), '*' a sublabel of the latest main (kind 2, or 4 under a routine), '#' skips the row,
// and '$' or an empty seq cell is a plain row.
HRESULT GLibScenario::AppendFile(IGStream* stream, const char* name) {
  ref_ptr<GLibCsvRead> reader(new GLibCsvRead());
  if (stream == nullptr || !reader->Load(stream)) {
    ShowScriptError("%s", txt::kMsgBadStream);
    return E_FAIL;
  }
  ScriptFile file;
  file.name = name != nullptr ? name : "";
  file.fileNo = m_nextFileNo++;
  file.reader = reader;

  const int32_t headerCells = reader->GetColumnCount(0);
  // Header cells past column 127 are left unmapped because the slot holds a signed byte.
  for (int32_t c = 0; c < headerCells && c <= kMaxColumn; ++c) {
    const std::string head = reader->GetString(c, 0);
    bool matched = false;
    for (size_t k = 0; k < std::size(kKeys) && !matched; ++k) {
      if (GLibScEqualNoCase(head, kKeys[k])) {
        // Only the first matching key counts for one cell, but a later cell with the same key
        // overwrites the slot; two "%text%" cells at columns 3 and 5 leave 5.
        file.columns[kKeySlots[k]] = static_cast<int8_t>(c);
        matched = true;
      }
    }
    // Ten stand slots per kind; "%%" formats to a literal percent, so n = 2 checks "%st2_name%",
    // "%st2_face%" and "%st2_pos%".
    for (int32_t n = 0; n < 10 && !matched; ++n) {
      if (GLibScEqualNoCase(head, GLibFormatString("%%st%d_name%%", n))) {
        file.columns[kColStName + n] = static_cast<int8_t>(c);
        matched = true;
      } else if (GLibScEqualNoCase(head, GLibFormatString("%%st%d_face%%", n))) {
        file.columns[kColStFace + n] = static_cast<int8_t>(c);
        matched = true;
      } else if (GLibScEqualNoCase(head, GLibFormatString("%%st%d_pos%%", n))) {
        file.columns[kColStPos + n] = static_cast<int8_t>(c);
        matched = true;
      }
    }
  }
  // The line column is only reported together with a missing seq column; a file with %seq% but no
  // %line% is not rejected here.
  if (!file.HasColumn(kColSeq)) {
    ShowScriptError("%s", txt::kMsgSeqRequired);
    if (!file.HasColumn(kColLine)) ShowScriptError("%s", txt::kMsgLineRequired);
    return E_FAIL;
  }

  const int32_t fileNo = file.fileNo;
  // Stored before the scan so the labels and any failed row belong to the copy in m_files that
  // fail() writes to.
  ScriptFile& stored = m_files[fileNo] = file;
  LabelInfo implicit;
  // For file number 3 this is "__label_3__" at row 1, the first row after the header, so a file
  // can be entered from its top without any label of its own.
  implicit.mainLabel = GLibFormatString("__label_%d__", fileNo);
  implicit.fullName = implicit.mainLabel;
  implicit.row = 1;
  implicit.line = 0;
  implicit.fileNo = fileNo;
  implicit.kind = 1;
  m_labels[implicit.fullName] = implicit;
  std::string mainLabel = implicit.mainLabel;
  // Carries the kind of the latest main label over to the '*' rows below it.
  bool closed = false;
  // The file stays with the labels read so far; execution stops at the row
  // that failed (what lies past it was never checked).
  auto fail = [&stored](int32_t row) {
    stored.failedRow = row;
    return E_FAIL;
  };

  // Row 0 is the header.
  for (int32_t r = 1; r < stored.RowCount(); ++r) {
    const std::string seq = stored.Cell(kColSeq, r);
    const std::string line = stored.Cell(kColLine, r);
    const char mark = seq.empty() ? '\0' : seq[0];
    if (mark == '#') continue;
    if (mark == '@' || mark == '&' || mark == '*') {
      // Only reported: the label is still registered, taking its line from whatever the cell
      // holds.
      if (line == txt::kTextContinued || line.empty()) ShowScriptError(txt::kMsgLabelOffLine, r);
      LabelInfo label;
      if (mark == '@' || mark == '&') {
        // "&sub" followed by "*a" yields the full name "sub.a" with kind 4.
        mainLabel = seq.substr(1);
        closed = mark == '&';
        label.mainLabel = mainLabel;
        label.fullName = mainLabel;
        label.kind = closed ? 3 : 1;
      } else {
        // mainLabel starts as the implicit label's name, so sublabels before any '@' or '&' attach
        // to it ("__label_3__.a"); it is empty only after a bare "@" or "&" row.
        if (mainLabel.empty()) {
          ShowScriptError(txt::kMsgBadSubLabel, seq.c_str());
          return fail(r);
        }
        label.mainLabel = mainLabel;
        label.subLabel = seq.substr(1);
        label.fullName = mainLabel + "." + label.subLabel;
        label.kind = closed ? 4 : 2;
      }
      label.row = r;
      label.line = GLibScLeadingInt(line.c_str());
      label.fileNo = fileNo;
      // m_labels is shared by every loaded file, so a name already used in another file fails too.
      if (m_labels.count(label.fullName) != 0) {
        ShowScriptError(txt::kMsgDuplicateLabel, seq.c_str());
        return fail(r);
      }
      m_labels[label.fullName] = label;
    } else if (mark != '$' && mark != '\0') {
      ShowScriptError(txt::kMsgBadSeqText, seq.c_str());
      return fail(r);
    }
    // A row without a line number passes only when all of its cells are empty.
    if (line.empty()) {
      bool any = false;
      for (int32_t c = 0; c < stored.reader->GetColumnCount(r) && !any; ++c) {
        any = !stored.reader->GetString(c, r).empty();
      }
      if (any) {
        ShowScriptError(txt::kMsgNoLineNumber, fileNo, r);
        return fail(r);
      }
    }
  }
  return S_OK;
}

// Compares frame file pointers against the main stack and every aside stack.
bool GLibScenario::IsFileInUse(const ScriptFile* file) const {
  for (const CallFrame& f : m_stack) {
    if (f.file == file) return true;
  }
  for (const CallStack* aside : m_asideStacks) {
    for (const CallFrame& f : *aside) {
      if (f.file == file) return true;
    }
  }
  return false;
}

// Only the first file whose name matches case-insensitively is considered; E_FAIL when none
// matches or a frame still uses it. Its labels are found by file number.
HRESULT GLibScenario::RemoveFile(const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  for (auto it = m_files.begin(); it != m_files.end(); ++it) {
    if (!GLibScEqualNoCase(it->second.name, wanted)) continue;
    // A frame still running in the file would be left pointing nowhere.
    if (IsFileInUse(&it->second)) return E_FAIL;
    const int32_t fileNo = it->first;
    m_files.erase(it);
    for (auto l = m_labels.begin(); l != m_labels.end();) {
      // erase returns the following element, so the loop never advances twice.
      l = l->second.fileNo == fileNo ? m_labels.erase(l) : std::next(l);
    }
    return S_OK;
  }
  return E_FAIL;
}

// Clears frames, files and labels before loading. A missing table or list leaves nothing loaded
// and still returns S_OK. Each entry is tried as scenario/<entry>.csv, then .bcs, and skipped if
// neither opens; the first AppendFile failure stops the load, keeping the files read so far.
// m_nextFileNo is not reset, so file numbers keep counting up.
HRESULT GLibScenario::OpenFiles(bool macroOnly) {
  // Frames point into the file map: they go with it.
  m_stack.clear();
  m_current = nullptr;
  m_files.clear();
  m_labels.clear();
  if (!m_table) return S_OK;
  IGCDBData* d = m_table->GetData(macroOnly ? "project/macrofiles" : "project/files");
  if (d == nullptr || d->GetType() != GLIB_CDB_STRINGARRAY) return S_OK;
  auto* list = static_cast<IGCDBDataStringArray*>(d);
  const int32_t count = list->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const std::string entry = list->GetString(i);
    const std::string path = "scenario/" + entry;
    GLibTrace(GLibDefaultTrace, "Opening Scenario : %s", path.c_str());
    ref_ptr<IGStream> stream = GLibOpenStream((path + ".csv").c_str());
    if (!stream) stream = GLibOpenStream((path + ".bcs").c_str());
    if (!stream) continue;
    const HRESULT hr = AppendFile(stream.Get(), entry.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Every push or pop of m_stack is followed by SyncCurrent; the callers here go on through
// m_current.
GLibScenario::CallFrame& GLibScenario::PushFrame() {
  m_stack.emplace_back();
  SyncCurrent();
  return m_stack.back();
}

const GLibScenario::LabelInfo* GLibScenario::FindLabel(const std::string& fullName) const {
  auto it = m_labels.find(fullName);
  return it == m_labels.end() ? nullptr : &it->second;
}

// On a label whose file is not loaded, the frame is dropped through Return.
HRESULT GLibScenario::EnterLabel(const LabelInfo& label) {
  if (m_current == nullptr) return E_FAIL;
  const LabelInfo copy = label;  // the argument may live in the frame
  auto file = m_files.find(copy.fileNo);
  if (file == m_files.end()) {
    // A frame without its file could not run a single row.
    ReportScriptError("EnterLabel: file #%d of label %s is not loaded", copy.fileNo, copy.fullName.c_str());
    Return(false);
    return E_FAIL;
  }
  m_current->label = copy;
  m_current->file = &file->second;
  m_current->row = copy.row;
  m_current->line = copy.line;
  m_current->spare = 0;
  m_current->stepPastOnResume = false;
  CheckReadMark();
  ExpireContinualEffects();
  return S_OK;
}

// A name is tried first as a sublabel of the current main label, then as a full name: from main
// "intro", "a" tries "intro.a" and then "a". With an empty stack a frame is pushed and only the
// full name is tried; that frame is popped again if nothing is found.
HRESULT GLibScenario::Go(const char* label, bool checkOnly) {
  const std::string name = label != nullptr ? label : "";
  const bool pushed = m_stack.empty();
  if (pushed) PushFrame();
  const LabelInfo* target = nullptr;
  if (!pushed) target = FindLabel(m_current->label.mainLabel + "." + name);
  if (target == nullptr) target = FindLabel(name);
  if (target == nullptr) {
    ReportScriptError(txt::kMsgGoNotFound, name.c_str());
    if (pushed) {
      m_stack.pop_back();
      SyncCurrent();
    }
    return E_FAIL;
  }
  if (!pushed) {
    const LabelInfo& current = m_current->label;
    // Plain go may not jump to a main label out of a routine (kind 3 or 4) or into one. A sublabel
    // found through the first lookup always shares the current main, so the other-main check
    // catches only names like "other.a".
    if (target->subLabel.empty()) {
      if (current.kind == 3 || current.kind == 4) {
        ReportScriptError(txt::kMsgGoFromRoutine, name.c_str());
        return E_FAIL;
      }
      if (target->kind == 3 || target->kind == 4) {
        ReportScriptError(txt::kMsgGoToRoutine, name.c_str());
        return E_FAIL;
      }
    } else if (target->mainLabel != current.mainLabel) {
      ReportScriptError(txt::kMsgGoOtherMain, name.c_str());
      return E_FAIL;
    }
  }
  if (!checkOnly && FAILED(EnterLabel(*target))) return E_FAIL;
  if (m_current != nullptr) {
    GLibTrace(GLibDefaultTrace, "EnterLabel [%s] %d", m_current->label.fullName.c_str(), m_current->line);
  }
  return S_OK;
}

// Same lookup as Go, without the routine and same-main checks.
HRESULT GLibScenario::GoEx(const char* label, bool checkOnly) {
  const std::string name = label != nullptr ? label : "";
  const bool pushed = m_stack.empty();
  if (pushed) PushFrame();
  const LabelInfo* target = nullptr;
  if (!pushed) target = FindLabel(m_current->label.mainLabel + "." + name);
  if (target == nullptr) target = FindLabel(name);
  if (target == nullptr) {
    ReportScriptError(txt::kMsgGoNotFound, name.c_str());
    if (pushed) {
      m_stack.pop_back();
      SyncCurrent();
    }
    return E_FAIL;
  }
  if (!checkOnly && FAILED(EnterLabel(*target))) return E_FAIL;
  if (m_current != nullptr) {
    GLibTrace(GLibDefaultTrace, "EnterLabel(Ex) [%s] %d", m_current->label.fullName.c_str(), m_current->line);
  }
  return S_OK;
}

// Go first moves the current frame to the return label, so popping the routine's frame resumes
// there. The routine is looked up by full name only and must be kind 3 or 4. If that lookup fails,
// the current frame has already moved.
HRESULT GLibScenario::Gosub(const char* target, const char* returnLabel, bool checkOnly) {
  if (!checkOnly && m_stack.size() >= kMaxCallFrames) {
    ReportScriptError("gosub %s: more than %zu calls deep", target != nullptr ? target : "", kMaxCallFrames);
    return E_FAIL;
  }
  const bool returnSet = SUCCEEDED(Go(returnLabel, checkOnly));
  if (!returnSet) ReportScriptError(txt::kMsgGosubReturnFailed, returnLabel != nullptr ? returnLabel : "");
  const std::string name = target != nullptr ? target : "";
  const LabelInfo* routine = FindLabel(name);
  if (routine == nullptr) {
    ReportScriptError(txt::kMsgGosubNotFound, name.c_str());
    return E_FAIL;
  }
  if (routine->kind != 3 && routine->kind != 4) {
    ReportScriptError(txt::kMsgGosubNotRoutine, name.c_str());
    return E_FAIL;
  }
  if (!checkOnly) {
    // Without its return label the caller still stands on the gosub row:
    // it steps past it when the routine is done instead of calling again.
    if (!returnSet && m_current != nullptr) m_current->stepPastOnResume = true;
    PushFrame();
    // A routine whose file is gone pops this new frame inside EnterLabel.
    EnterLabel(*routine);
  }
  return S_OK;
}

// Pops a single frame; an empty stack afterwards means the script has ended.
HRESULT GLibScenario::Return(bool checkOnly) {
  if (checkOnly || m_stack.empty()) return S_OK;
  m_stack.pop_back();
  SyncCurrent();
  if (m_current == nullptr) {
    GLibTrace(GLibDefaultTrace, "Exit");
  } else {
    GLibTrace(GLibDefaultTrace, "EnterLabel [%s] %d", m_current->label.fullName.c_str(), m_current->line);
  }
  ExpireContinualEffects();
  return S_OK;
}

// Drops every frame and stores the code under "exit/code" of the system table.
HRESULT GLibScenario::Exit(const char* code, bool checkOnly) {
  if (checkOnly) return S_OK;
  m_stack.clear();
  m_current = nullptr;
  if (m_system) m_system->GetString("exit/code")->SetString(code != nullptr ? code : "");
  GLibTrace(GLibDefaultTrace, "Exit :%s", code != nullptr ? code : "");
  ExpireContinualEffects();
  return S_OK;
}

// Enters the label named in full, then walks its rows for the first whose line cell starts with
// the requested number, skipping continued rows. If none matches it returns E_FAIL but leaves the
// frame on the label row.
HRESULT GLibScenario::GotoLabel(const char* label, int32_t line) {
  const bool pushed = m_stack.empty();
  if (pushed) PushFrame();
  const LabelInfo* target = FindLabel(label != nullptr ? label : "");
  if (target == nullptr) {
    if (pushed) {
      m_stack.pop_back();
      SyncCurrent();
    }
    return E_FAIL;
  }
  if (FAILED(EnterLabel(*target))) return E_FAIL;
  ScriptFile* file = m_current->file;
  for (int32_t r = m_current->label.row; r < file->RunRowCount(); ++r) {
    const std::string cell = file->Cell(kColLine, r);
    if (cell == txt::kTextContinued) continue;
    if (GLibScLeadingInt(cell.c_str()) == line) {
      m_current->row = r;
      m_current->line = line;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT GLibScenario::FindRow(const char* fileName, int32_t row) {
  const std::string wanted = fileName != nullptr ? fileName : "";
  const ScriptFile* file = nullptr;
  for (const auto& [no, f] : m_files) {
    if (GLibScEqualNoCase(f.name, wanted)) {
      file = &f;
      break;
    }
  }
  if (file == nullptr || file->fileNo == -1) return E_FAIL;
  int32_t line = 0;
  std::string mainName;
  std::string subName;
  bool haveMain = false;
  bool haveSub = false;
  for (int32_t n = row; n >= 1; --n) {
    if (line == 0) {
      const std::string cell = file->Cell(kColLine, n);
      if (!cell.empty() && cell != txt::kTextContinued) line = GLibScLeadingInt(cell.c_str());
    }
    const std::string seq = file->Cell(kColSeq, n);
    if (!haveSub && !seq.empty() && seq[0] == '*') {
      subName = seq.substr(1);
      haveSub = true;
    }
    if (!seq.empty() && (seq[0] == '@' || seq[0] == '&')) {
      mainName = seq.substr(1);
      haveMain = true;
      break;
    }
  }
  std::string key;
  if (haveMain) {
    key = haveSub ? mainName + "." + subName : mainName;
  } else {
    int32_t best = 0;
    bool any = false;
    for (const auto& [name, l] : m_labels) {
      if (l.fileNo != file->fileNo) continue;
      if (!any) {
        key = name;
        any = true;
      }
      // Without a main mark, the file's label with the highest row below the given row wins, later
      // map entries on ties; if none lies below, the first of the file's labels in map order
      // stays.
      if (l.row < row && l.row >= best) {
        key = name;
        best = l.row;
      }
    }
    if (!any) return E_FAIL;
  }
  return GotoLabel(key.c_str(), line);
}
