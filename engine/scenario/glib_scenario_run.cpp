// The run loop: playthroughs, macros and replays, and the handling of each
// row kind.
#include <string>
#include <utility>

#include "engine/core/glib_app.h"
#include "engine/core/glib_log.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

namespace txt = glib_sc_text;

namespace {

constexpr const char* kArgPaths[9] = {"define/arg1", "define/arg2", "define/arg3", "define/arg4", "define/arg5",
                                      "define/arg6", "define/arg7", "define/arg8", "define/arg9"};

}  // namespace

void GLibScenario::SetupDirector(IGScDirector* director) {
  ref_ptr<IGScDirector> given(director);
  m_director = given;
}

void GLibScenario::ClearPlayStates() {
  if (!m_system) return;
  m_system->GetLong("avg/auto_play/state")->SetValue(0);
  m_system->GetLong("avg/skip_to_menu/state")->SetValue(0);
  m_system->GetLong("avg/viewpoint/frametype")->SetValue(0);
}

HRESULT GLibScenario::Run(IGScDirector* director) {
  SetVariable("%memory%", 0);
  SaveGlobalData();
  WaitFrame();
  const int32_t depth = m_runDepth;
  try {
    SetupDirector(director);
    if (m_director) m_director->Begin(this);
    PrepareThumbnail();
    WaitFrame();
    ++m_runDepth;
    RunLoop();
    --m_runDepth;
    WaitFrame();
    if (m_director) m_director->End();
    m_director.Reset();
    SaveGlobalData();
  } catch (...) {
    SaveGlobalData();
    if (m_runDepth == depth) ++m_runDepth;  // the abort save looks for a running game
    Abort();
    m_runDepth = depth;
    if (m_director) m_director->End();
    m_director.Reset();
    SaveGlobalData();
    throw;
  }
  return S_OK;
}

HRESULT GLibScenario::RunLoop() {
  const bool outermost = m_runDepth == 1;
  if (outermost) {
    ClearPlayStates();
    m_freshStart = true;
  }
  // A run of rows that jumps, calls or loops without reaching a wait would
  // hold the window for ever: no drawing, no input, no way to close it. So
  // after kRowsPerFrame (1000) rows without a frame passing, the loop lets
  // one pass itself; a quit request then ends the run as in any wait. Why
  // 1000: scripts run a few dozen rows between two waits (variables, jumps,
  // a macro's set-up), far below it, and their pages play exactly as before;
  // while 1000 rows take about a millisecond in a release build
  // (bench_scenario's BM_RowsWithoutWait) and about 0.2 s in the sanitizer
  // build, so a script that spins still has its window answer within a
  // frame or two.
  uint64_t frameSeen = GLibFrameSerial();
  int32_t rowsWithoutFrame = 0;
  while (!IsStopped()) {
    if (GLibFrameSerial() != frameSeen) {
      frameSeen = GLibFrameSerial();
      rowsWithoutFrame = 0;
    } else if (++rowsWithoutFrame >= m_rowsPerFrame) {
      WaitFrame();
      frameSeen = GLibFrameSerial();
      rowsWithoutFrame = 0;
      if (IsStopped()) break;
    }
    if (m_current->file != nullptr && m_current->row >= m_current->file->RunRowCount()) {
      // Only a file that failed to load part-way ends before its table does.
      Return(false);
      continue;
    }
    if (m_current->stepPastOnResume) {
      m_current->stepPastOnResume = false;
      if (NextRow() == 2) break;
      continue;
    }
    GLibTrace(GLibDefaultTrace, "[%s]",
              m_current->file != nullptr ? m_current->file->Cell(kColLine, m_current->row).c_str() : "");
    const int32_t kind = ClassifyRow();
    if (kind == 0) {
      if (NextRow() == 2) break;
    } else if (kind == 1) {
      ExecJumpRow();
      if (NextRow() == 2) break;
    } else if (kind == 2) {
      const ScriptFile* file = m_current->file;
      const int32_t row = m_current->row;
      const CallFrame* frame = m_current;
      if (ExecSequence(false) == GLIB_SC_SEQ_EXIT) {
        const std::string code = GLibScFindString(m_system.Get(), "exit/code");
        Exit(code.c_str());
        break;
      }
      if (IsStopped()) break;
      AgeContinualEffects();
      if (m_current == frame && m_current->file == file && m_current->row == row) {
        if (NextRow() == 2) break;
      }
    } else {
      const bool read = CheckReadMark();
      const std::string line = m_current->file != nullptr ? m_current->file->Cell(kColLine, m_current->row) : "";
      if (line != txt::kTextContinued) MarkSavePoint();
      BeginPage();
      if (m_freshStart) {
        m_prevPage = GLibNewCDBNode();
        m_freshStart = false;
      }
      if (read) m_page->GetLong("page_setting/page_skip/readflag")->SetValue(1);
      if (PlayCurrentPage() == GLIB_SC_SEQ_EXIT) {
        const std::string code = GLibScFindString(m_system.Get(), "exit/code");
        Exit(code.c_str());
        break;
      }
      AgeContinualEffects();
      if (NextRow() == 2) break;
    }
  }
  if (outermost && m_system) {
    m_system->GetLong("avg/auto_play/state")->SetValue(0);
    m_system->GetLong("avg/skip_to_menu/state")->SetValue(0);
  }
  return S_OK;
}

int32_t GLibScenario::ClassifyRow() {
  if (m_current == nullptr || m_current->file == nullptr) return 0;
  const ScriptFile& file = *m_current->file;
  const std::string line = file.Cell(kColLine, m_current->row);
  if (line != txt::kTextContinued) m_current->line = GLibScLeadingInt(line.c_str());
  const std::string seq = file.Cell(kColSeq, m_current->row);
  const char mark = seq.empty() ? '\0' : seq[0];
  if (mark == '#') return 0;
  if (mark == '@' || mark == '&' || mark == '*') return 1;
  if (mark == '$') {
    ParsedCommand parsed;
    ParseCommand(seq.c_str(), parsed);  // a format error keeps what was read
    if (m_page) {
      m_page->RemoveNode("sequence");
      m_page->GetString("sequence/command")->SetString(parsed.command.c_str());
      IGCDBDataStringArray* params = m_page->GetStringArray("sequence/param");
      for (size_t i = 0; i < parsed.params.size(); ++i) {
        params->SetString(parsed.params[i].c_str(), static_cast<int32_t>(i));
      }
    }
    return 2;
  }
  return 3;
}

int32_t GLibScenario::ExecJumpRow() {
  if (m_current == nullptr || m_current->file == nullptr) return 1;
  const std::string seq = m_current->file->Cell(kColSeq, m_current->row);
  std::string full = seq.substr(1);
  if (seq[0] == '*') full = m_current->label.mainLabel + "." + full;
  const LabelInfo* label = FindLabel(full);
  if (label == nullptr) {
    // Left over from a file that failed part-way: report and step past.
    ReportScriptError(txt::kMsgGoNotFound, full.c_str());
    return 1;
  }
  if (FAILED(EnterLabel(*label))) return 1;
  if (m_director && m_current != nullptr) m_director->SetChapter(m_current->label.fullName.c_str());
  return 1;
}

GLIB_SC_SEQ_RESULT GLibScenario::PlayCurrentPage() {
  if (!m_director) return GLIB_SC_SEQ_CONTINUE;
  return m_director->PlayPage();
}

namespace {

// What a nested run sets aside and puts back, also when a quit unwinds it.
struct NestedRun {
  GLibScenario::CallStack aside;
  ref_ptr<IGScDirector> director;
  bool hadDirector = false;
  bool savePoints = true;
  bool begun = false;
};

}  // namespace

HRESULT GLibScenario::CallMacro(IGScDirector* director, const char* label, const char* arg1, const char* arg2,
                                const char* arg3, const char* arg4, const char* arg5, const char* arg6,
                                const char* arg7, const char* arg8, const char* arg9) {
  const char* args[9] = {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9};
  if (m_runDepth >= kMaxRunDepth) {
    ReportScriptError("macro %s: more than %d nested runs", label != nullptr ? label : "", kMaxRunDepth);
    return S_OK;
  }
  NestedRun run;
  run.hadDirector = static_cast<bool>(m_director);
  run.director = m_director;
  if (director != nullptr) SetupDirector(director);
  run.aside = std::move(m_stack);
  m_stack.clear();
  m_asideStacks.push_back(&run.aside);
  ++m_runDepth;
  m_current = nullptr;
  auto clearArgs = [&]() {
    if (!m_local) return;
    for (const char* path : kArgPaths) m_local->GetString(path)->SetString("");
  };
  auto restore = [&]() {
    m_stack = std::move(run.aside);
    m_asideStacks.pop_back();
    --m_runDepth;
    SyncCurrent();
    m_director = run.director;
  };

  if (SUCCEEDED(GoEx(label))) {
    clearArgs();
    if (m_local) {
      for (int i = 0; i < 9; ++i) {
        if (args[i] != nullptr) m_local->GetString(kArgPaths[i])->SetString(args[i]);
      }
    }
    run.savePoints = m_savePointsEnabled;
    m_savePointsEnabled = false;
    try {
      if (!run.hadDirector && m_director) {
        m_director->Begin(this);
        run.begun = true;
        WaitFrame();
      }
      RunLoop();
    } catch (...) {
      if (run.begun && m_director) m_director->End();
      m_savePointsEnabled = run.savePoints;
      restore();
      throw;
    }
    if (run.begun && m_director) {
      WaitFrame();
      m_director->End();
    }
    m_savePointsEnabled = run.savePoints;
    clearArgs();
  }
  restore();
  return S_OK;
}

HRESULT GLibScenario::PlayMemory(IGScDirector* director, const char* label, bool flag) {
  if (m_runDepth >= kMaxRunDepth) {
    ReportScriptError("replay %s: more than %d nested runs", label != nullptr ? label : "", kMaxRunDepth);
    return S_OK;
  }
  NestedRun run;
  run.hadDirector = static_cast<bool>(m_director);
  run.director = m_director;
  if (director != nullptr) SetupDirector(director);
  run.aside = std::move(m_stack);
  m_stack.clear();
  m_asideStacks.push_back(&run.aside);
  m_current = nullptr;
  auto restore = [&]() {
    m_stack = std::move(run.aside);
    m_asideStacks.pop_back();
    SyncCurrent();
    m_director = run.director;
  };

  if (SUCCEEDED(GoEx(label))) {
    SetVariable("%memory%", flag ? 1 : 2);
    run.savePoints = m_savePointsEnabled;
    m_savePointsEnabled = false;
    try {
      if (!run.hadDirector && m_director) {
        m_director->Begin(this);
        run.begun = true;
        WaitFrame();
      }
      ++m_runDepth;
      try {
        RunLoop();
      } catch (...) {
        --m_runDepth;
        throw;
      }
      --m_runDepth;
    } catch (...) {
      if (run.begun && m_director) m_director->End();
      SetVariable("%memory%", 0);
      m_savePointsEnabled = run.savePoints;
      restore();
      throw;
    }
    if (run.begun && m_director) {
      WaitFrame();
      m_director->End();
    }
    SetVariable("%memory%", 0);
    m_savePointsEnabled = run.savePoints;
  }
  restore();
  return S_OK;
}
