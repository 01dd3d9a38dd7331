// The "$" command interpreter: flow, conditions and variables, requests,
// clothes, choice menus and jump tables; other words go to the director.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"
#include "platform/random.h"

namespace txt = glib_sc_text;

namespace {

// One command word with the inclusive bounds on its parameter count; `ExecSequence` rejects a call
// outside these bounds before it dispatches.
struct CommandDef {
  const char* word;
  int32_t min;
  int32_t max;
};

// Words are matched here after lowercasing. `$cmp`, `$and_cmp` and `$or_cmp` are not in this table
// and are tested on the text as written. `$menu_disable` is also absent, so outside a menu block
// it falls through to the director.
const CommandDef kCommands[] = {
    {"$go", 1, 1},           {"$gosub", 2, 2},          {"$return", 0, 0},          {"$event_return", 0, 0},
    {"$exit", 0, 1},         {"$true", 0, 0},           {"$false", 0, 0},           {"$true_begin", 0, 0},
    {"$true_end", 0, 0},     {"$false_begin", 0, 0},    {"$false_end", 0, 0},       {"$fset", 2, 2},
    {"$frand", 2, 2},        {"$fadd", 2, 2},           {"$fsub", 2, 2},            {"$fmul", 2, 2},
    {"$fdiv", 2, 2},         {"$fmod", 2, 2},           {"$fcdb_get_local", 2, 2},  {"$fcdb_get_global", 2, 2},
    {"$fcdb_get_table", 2, 2}, {"$fcdb_set_local", 2, 2}, {"$fcdb_set_global", 2, 2}, {"$fcdb_set_table", 2, 2},
    {"$request_enable", 0, 0}, {"$request_disable", 0, 0}, {"$request", 1, 2},        {"$request_proc", 0, 0},
    {"$stand", 1, 2},        {"$stand_reset", 0, 0},    {"$menu_begin", 0, 2},      {"$menu_item", 3, 4},
    {"$menu_end", 0, 0},     {"$jump_begin", 0, 0},     {"$jump_item", 3, 3},       {"$jump_end", 0, 0},
    {"$macro", 2, 11},
};

// Only ASCII capitals change. Every other byte, including those of multibyte text, passes through
// unchanged.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// 32-bit wrapping arithmetic.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

// In check mode nothing is executed: each command only validates its target labels, parameters or
// block shape, so a whole script can be scanned for errors. In run mode the result tells the
// caller whether to continue. `BeginBlock`, `RunMenu`, `RunJumpTable`, `ProcessRequest` or the
// director can return something other than CONTINUE.
GLIB_SC_SEQ_RESULT GLibScenario::ExecSequence(bool checkOnly) {
  if (m_current == nullptr || !m_page) return GLIB_SC_SEQ_CONTINUE;
  // True when the current row starts a new script line rather than continuing the previous one. A
  // row without a file counts as a line start. Only the menu and jump begin commands look at it.
  const bool lineTop = m_current->file == nullptr ||
                       m_current->file->Cell(kColLine, m_current->row) != txt::kTextContinued;
  // The written form is kept for error messages and for the case-sensitive compare test. The
  // lowercased form is used for the table lookup.
  const std::string written = GLibScFindString(m_page.Get(), "sequence/command");
  const std::string word = Lower(written);
  std::vector<std::string> p;
  // Parameters are read only when the node is a string array; any other shape leaves the count at
  // zero.
  if (IGCDBData* d = m_page->GetData("sequence/param"); d != nullptr && d->GetType() == GLIB_CDB_STRINGARRAY) {
    auto* list = static_cast<IGCDBDataStringArray*>(d);
    for (int32_t i = 0; i < list->GetCount(); ++i) p.emplace_back(list->GetString(i));
  }
  const auto count = static_cast<int32_t>(p.size());

  const CommandDef* cmd = nullptr;
  if (!word.empty()) {
    for (const CommandDef& c : kCommands) {
      if (word == c.word) {
        cmd = &c;
        break;
      }
    }
  }
  if (cmd == nullptr) {
    // Because this test uses the written form, `$CMP` is not a compare and goes to the director
    // instead.
    if (written == "$cmp" || written == "$and_cmp" || written == "$or_cmp") return Compare(written, p, checkOnly);
    // In run mode the director's result is returned as it stands; with no director the word is
    // silently passed over.
    if (!checkOnly) return m_director ? m_director->ExecCommand(m_page.Get(), false) : GLIB_SC_SEQ_CONTINUE;
    // In check mode the director validates the word. Only an ERROR from it, or having no director,
    // reports an unknown command, and the scan still continues.
    if (m_director && m_director->ExecCommand(m_page.Get(), true) != GLIB_SC_SEQ_ERROR) return GLIB_SC_SEQ_CONTINUE;
    ReportScriptError(txt::kMsgUnknownCommand, written.c_str());
    return GLIB_SC_SEQ_CONTINUE;
  }
  // Each parameter is traced with its index before the error is raised. For example, `$go a b` has
  // a count of 2 against a maximum of 1.
  if (count > cmd->max) {
    for (int32_t i = 0; i < count; ++i) GLibTrace(GLibDefaultTrace, "%d:%s", i, p[i].c_str());
    ReportScriptError(txt::kMsgTooManyParams, word.c_str(), count, cmd->max);
    return GLIB_SC_SEQ_ERROR;
  }
  if (count < cmd->min) {
    ReportScriptError(txt::kMsgTooFewParams, word.c_str());
    return GLIB_SC_SEQ_ERROR;
  }
  // Optional parameters are read through this lambda and fall back to the default when absent.
  // Direct `p[i]` access is used only below the command's minimum count, which the checks above
  // guarantee exists.
  auto param = [&](size_t i, const char* fallback = "") { return i < p.size() ? p[i] : std::string(fallback); };

  if (word == "$go") {
    Go(p[0].c_str(), checkOnly);
  } else if (word == "$gosub") {
    Gosub(p[0].c_str(), p[1].c_str(), checkOnly);
  } else if (word == "$return") {
    Return(checkOnly);
  } else if (word == "$event_return") {
    // Checking always validates the return. At run time it returns only when `%memory%` is
    // nonzero; otherwise execution carries on with the next row.
    if (checkOnly) {
      Return(true);
    } else if (GetVariable("%memory%") != 0) {
      Return(false);
    }
  } else if (word == "$exit") {
    // An empty first parameter is passed to `Exit` as null.
    if (!checkOnly) Exit(param(0).empty() ? nullptr : p[0].c_str(), false);
  } else if (word == "$true" || word == "$false") {
    if (!checkOnly) SkipLine(word == "$true");
  } else if (word == "$true_begin" || word == "$false_begin") {
    if (!checkOnly) return BeginBlock(word == "$true_begin");
  } else if (word == "$true_end" || word == "$false_end") {
    if (!checkOnly) {
      // An end with no open block is a scope error. Otherwise the comparison flag saved by the
      // matching begin is restored, so compares made inside the block do not change the flag seen
      // after it.
      if (m_scopeStack.empty()) {
        ReportScriptError(txt::kMsgScope, word.c_str());
        return GLIB_SC_SEQ_ERROR;
      }
      m_local->GetLong("flags/%cmp_flag%")->SetValue(m_scopeStack.back());
      m_scopeStack.pop_back();
    }
  } else if (word.rfind("$fcdb_", 0) == 0) {
    // This must come before the generic `f` test, because every `$fcdb_` word also has `f` as its
    // second character.
    if (!checkOnly) TreeCommand(word, p[0], p[1]);
  } else if (word[1] == 'f') {
    if (!checkOnly) VariableCommand(word, p[0], p[1]);
  } else if (word == "$request_enable" || word == "$request_disable") {
    if (!checkOnly) EnableRequests(word == "$request_enable");
  } else if (word == "$request") {
    if (!checkOnly) PostRequest(p[0].c_str(), param(1).c_str());
  } else if (word == "$request_proc") {
    if (!checkOnly) {
      // A save point is marked before the pending request is handed to its callback.
      MarkSavePoint();
      return ProcessRequest();
    }
  } else if (word == "$stand") {
    // The outfit for the character named by the first parameter is stored on the page, defaulting
    // to `"default"`.
    if (!checkOnly) m_page->GetString(("cloth_info/" + p[0]).c_str())->SetString(param(1, "default").c_str());
  } else if (word == "$stand_reset") {
    if (!checkOnly) m_page->RemoveNode("cloth_info");
  } else if (word == "$menu_begin" || word == "$jump_begin") {
    // A begin in the middle of a line is reported, but the block is still checked or run.
    if (!lineTop) ReportScriptError(txt::kMsgLineTop, word.c_str());
    if (checkOnly) return CheckBlock(word == "$menu_begin");
    return word == "$menu_begin" ? RunMenu(param(0), param(1)) : RunJumpTable();
  } else if (word == "$menu_item" || word == "$jump_item") {
    // Items are consumed by `RunMenu` and `RunJumpTable` at run time, so on their own they act
    // only while checking, where the target label in the third parameter is verified.
    if (checkOnly) Go(p[2].c_str(), true);
  } else if (word == "$macro") {
    // Parameters three to eleven fill `define/arg1` to `define/arg9`, and missing ones are set to
    // empty. For example, `$macro f lbl x` gives `arg1 = "x"` and empty `arg2` to `arg9`. The
    // `Gosub` below runs in check mode too.
    if (!checkOnly && m_local) {
      for (int i = 1; i <= 9; ++i) {
        m_local->GetString(GLibFormatString("define/arg%d", i).c_str())->SetString(param(static_cast<size_t>(i + 1)).c_str());
      }
    }
    Gosub(p[0].c_str(), p[1].c_str(), checkOnly);
  }
  return GLIB_SC_SEQ_CONTINUE;
}

// Takes exactly three parameters: left operand, operator, right operand. Both operands are
// evaluated even in check mode, and an unknown operator is an error in either mode.
GLIB_SC_SEQ_RESULT GLibScenario::Compare(const std::string& word, const std::vector<std::string>& p,
                                         bool checkOnly) {
  if (p.size() != 3) {
    ReportScriptError("%s", txt::kMsgCmpParams);
    return GLIB_SC_SEQ_ERROR;
  }
  const int32_t a = EvaluateOperand(p[0].c_str());
  const int32_t b = EvaluateOperand(p[2].c_str());
  const std::string& op = p[1];
  bool result;
  if (op == "==") {
    result = a == b;
  } else if (op == "!=") {
    result = a != b;
  } else if (op == "<") {
    result = a < b;
  } else if (op == "<=") {
    result = a <= b;
  } else if (op == ">") {
    result = a > b;
  } else if (op == ">=") {
    result = a >= b;
  } else if (op == "||") {
    result = a != 0 || b != 0;
  } else if (op == "&&") {
    result = a != 0 && b != 0;
  } else {
    ReportScriptError("%s", txt::kMsgCmpOperator);
    return GLIB_SC_SEQ_ERROR;
  }
  // In check mode, or with no local tree, the flag is left untouched.
  if (checkOnly || !m_local) return GLIB_SC_SEQ_CONTINUE;
  IGCDBDataLong* flag = m_local->GetLong("flags/%cmp_flag%");
  // The chained forms combine with the previous flag. For example, with the flag at 1, `$and_cmp 3
  // < 2` stores 0, while `$or_cmp 3 < 2` keeps 1.
  if (word == "$and_cmp") {
    result = flag->GetValue() != 0 && result;
  } else if (word == "$or_cmp") {
    result = flag->GetValue() != 0 || result;
  }
  flag->SetValue(result ? 1 : 0);
  return GLIB_SC_SEQ_CONTINUE;
}

// Reads as false when there is no local tree.
bool GLibScenario::CmpFlag() {
  return m_local && m_local->GetLong("flags/%cmp_flag%")->GetValue() != 0;
}

// Advances one row. It reports failure when `NextRow` returns 2, or when the step left the given
// frame or changed the call-stack depth, so a scan never runs into another frame's rows.
bool GLibScenario::StepWithin(CallFrame* frame, size_t depth) {
  if (NextRow() == 2) return false;
  return m_current == frame && m_stack.size() == depth;
}

void GLibScenario::SkipLine(bool onTrue) {
  // "$true" skips when the flag is 0, "$false" when it is not.
  if (CmpFlag() == onTrue) return;
  // Walks over the continued rows of the current line. It halts before a new line or before a row
  // holding the opposite word, then takes one more `NextRow`. Leaving the frame mid-walk returns
  // without that final step.
  const char* stop = onTrue ? "$false" : "$true";
  CallFrame* frame = m_current;
  const size_t depth = m_stack.size();
  while (frame->file != nullptr && frame->row + 1 < frame->file->RowCount()) {
    const int32_t next = frame->row + 1;
    if (frame->file->Cell(kColLine, next) != txt::kTextContinued || frame->file->Cell(kColSeq, next) == stop) break;
    if (!StepWithin(frame, depth)) return;
  }
  NextRow();
}

// When the flag matches the block kind, the block is entered and the current flag is pushed for
// the end command to restore. Otherwise rows are skipped up to the matching end of the same kind.
GLIB_SC_SEQ_RESULT GLibScenario::BeginBlock(bool onTrue) {
  const int32_t v = CmpFlag() ? 1 : 0;
  const char* word = onTrue ? "$true_begin" : "$false_begin";
  if ((v == 1) == onTrue) {
    m_scopeStack.push_back(v);
    return GLIB_SC_SEQ_CONTINUE;
  }
  const char* closing = onTrue ? "$true_end" : "$false_end";
  CallFrame* frame = m_current;
  const size_t depthOfStack = m_stack.size();
  // Every nested begin of either kind raises the depth and every end lowers it. Only an end of the
  // same kind reached at depth zero finishes the skip.
  int32_t depth = 1;
  while (true) {
    if (!StepWithin(frame, depthOfStack)) {
      // The frame's rows ran out before the block was closed.
      ReportScriptError(txt::kMsgScope, word);
      return GLIB_SC_SEQ_ERROR;
    }
    const std::string line = frame->file->Cell(kColLine, frame->row);
    const std::string seq = frame->file->Cell(kColSeq, frame->row);
    // A row from another line means the block crossed a line boundary. A `$false_begin` skip stops
    // with an error here, while a `$true_begin` skip reports it and keeps scanning.
    if (line != txt::kTextContinued) {
      ReportScriptError(txt::kMsgScope, word);
      if (!onTrue) return GLIB_SC_SEQ_ERROR;
      continue;
    }
    if (seq == "$true_begin" || seq == "$false_begin") ++depth;
    if (seq == "$true_end" || seq == "$false_end") {
      --depth;
      if (seq == closing && depth == 0) {
        // Steps past the closing row so execution resumes after it.
        NextRow();
        return GLIB_SC_SEQ_CONTINUE;
      }
      // An end past the opening level is reported. As above, only a `$false_begin` skip aborts on
      // it.
      if (depth < 0) {
        ReportScriptError(txt::kMsgScope, word);
        if (!onTrue) return GLIB_SC_SEQ_ERROR;
      }
    }
  }
}

// `$fset` stores the evaluated operand. `$frand` stores `Random() % n`, where `n` is the operand's
// leading integer, or stores 0 when `n` is 0. The arithmetic words combine the variable's current
// value with the operand.
void GLibScenario::VariableCommand(const std::string& word, const std::string& name, const std::string& operand) {
  if (word == "$fset") {
    SetVariable(name.c_str(), EvaluateOperand(operand.c_str()));
    return;
  }
  if (word == "$frand") {
    const int32_t n = GLibScLeadingInt(operand.c_str());
    SetVariable(name.c_str(), n == 0 ? 0 : platform::Random() % n);
    return;
  }
  // Working in 64 bits keeps the raw result exact before `Wrap` cuts it to 32 bits. For example,
  // `2000000000 * 2` gives 4000000000, which is stored as -294967296.
  const int64_t a = GetVariable(name.c_str());
  const int64_t b = EvaluateValue(operand.c_str());
  int64_t r;
  if (word == "$fadd") {
    r = a + b;
  } else if (word == "$fsub") {
    r = a - b;
  } else if (word == "$fmul") {
    r = a * b;
  } else {
    if (b == 0) {
      // Nothing sensible to store: the variable stays.
      ReportScriptError(txt::kMsgDivideByZero, word.c_str(), operand.c_str());
      return;
    }
    // In 64 bits INT32_MIN / -1 does not trap; it wraps back to INT32_MIN.
    r = word == "$fdiv" ? a / b : a % b;
  }
  SetVariable(name.c_str(), Wrap(r));
}

// The tree is chosen by the word's suffix, and with no such tree nothing happens. A get copies the
// number at path `second` into variable `first`. A set evaluates `second` into the number at path
// `first`. If no number is found at the path, nothing changes.
void GLibScenario::TreeCommand(const std::string& word, const std::string& first, const std::string& second) {
  IGCDBNode* tree = nullptr;
  if (word.find("_local") != std::string::npos) tree = m_local.Get();
  if (word.find("_global") != std::string::npos) tree = m_global.Get();
  if (word.find("_table") != std::string::npos) tree = m_table.Get();
  if (tree == nullptr) return;
  if (word.rfind("$fcdb_get_", 0) == 0) {
    if (IGCDBDataLong* d = GLibFindCDBLong(tree, second.c_str())) SetVariable(first.c_str(), d->GetValue());
  } else if (IGCDBDataLong* d = GLibFindCDBLong(tree, first.c_str())) {
    d->SetValue(EvaluateOperand(second.c_str()));
  }
}

// ---------------------------------------------------------------------------
// Menus and jump tables

namespace {

// Mode words are compared ignoring case.
bool IsMemOnly(const std::string& mode) { return GLibScEqualNoCase(mode, "mem_only"); }
bool IsMemNo(const std::string& mode) { return GLibScEqualNoCase(mode, "mem_no"); }

// Writes the item number at position `index`, so the order array lists items as they were met in
// the script.
void AppendOrder(IGCDBNode* menu, int32_t index, int32_t number) {
  menu->GetLongArray("menu_info/order")->SetValue(number, index);
}

}  // namespace

// `mem_only` hides the menu while `%memory%` is 0, and `mem_no` hides it while `%memory%` is
// nonzero. A hidden menu is still walked to its end so its rows are consumed. `WaitFrame` and the
// save point come before the walk.
GLIB_SC_SEQ_RESULT GLibScenario::RunMenu(const std::string& title, const std::string& mode) {
  const int32_t memory = GetVariable("%memory%");
  bool show = true;
  if (IsMemOnly(mode) && memory == 0) show = false;
  if (IsMemNo(mode) && memory != 0) show = false;
  WaitFrame();
  MarkSavePoint();
  ref_ptr<IGCDBNode> menu = GLibNewCDBNode();
  menu->GetString("menu_info/title")->SetString(title.c_str());
  menu->GetString("menu_info/param")->SetString(mode.c_str());
  int32_t count = 0;
  CallFrame* frame = m_current;
  const size_t depth = m_stack.size();
  while (true) {
    if (!StepWithin(frame, depth)) {
      ReportScriptError(txt::kMsgScope, "$menu_begin");
      return GLIB_SC_SEQ_ERROR;
    }
    // The whole menu must sit within one script line; a row from another line aborts with an
    // error.
    if (frame->file->Cell(kColLine, frame->row) != txt::kTextContinued) {
      ReportScriptError(txt::kMsgSameLine, "$menu_begin");
      return GLIB_SC_SEQ_ERROR;
    }
    ParsedCommand row;
    const std::string seq = frame->file->Cell(kColSeq, frame->row);
    // Rows that fail to parse are skipped without a report.
    if (ParseCommand(seq.c_str(), row) == E_FAIL) continue;
    if (row.command == "$menu_end") break;
    if (row.command == "$menu_item") {
      if (row.params.size() < 3 || row.params.size() > 4) {
        ReportScriptError(txt::kMsgItemParams, "$menu_item");
        continue;
      }
      // The target is looked up first under the frame's main label, then as written. It counts as
      // read when the global tree has a `labels/<fullName>` number.
      const LabelInfo* target = FindLabel(frame->label.mainLabel + "." + row.params[2]);
      if (target == nullptr) target = FindLabel(row.params[2]);
      const bool read =
          target != nullptr && m_global && GLibFindCDBLong(m_global.Get(), ("labels/" + target->fullName).c_str());
      // With `%memory%` at 2, only items whose target has already been read are offered.
      if (memory == 2 && !read) continue;
      const int32_t number = GLibScLeadingInt(row.params[0].c_str());
      IGCDBNode* item = menu->CreateNode(GLibFormatString("menu_item/%d", number).c_str());
      item->GetString("text")->SetString(row.params[1].c_str());
      item->GetString("jump")->SetString(row.params[2].c_str());
      item->GetLong("jumpflag")->SetValue(read ? 1 : 0);
      // An optional fourth parameter is a condition, and 0 hides the item. `$menu_disable` below
      // marks an item with show value 2 instead.
      const bool visible = row.params.size() < 4 || EvaluateOperand(row.params[3].c_str()) != 0;
      item->GetLong("show")->SetValue(visible ? 1 : 0);
      AppendOrder(menu.Get(), count++, number);
    } else if (row.command == "$menu_disable" && row.params.size() == 1) {
      const int32_t number = GLibScLeadingInt(row.params[0].c_str());
      menu->GetLong(GLibFormatString("menu_item/%d/show", number).c_str())->SetValue(2);
    }
  }

  // A shown menu with no items ends the scenario through `Exit` instead of asking the director.
  if (show && count == 0) {
    Exit(nullptr);
    return GLIB_SC_SEQ_CONTINUE;
  }
  if (show) {
    ShowPendingPage();
    const GLIB_SC_SEQ_RESULT r = m_director ? m_director->SelectMenu(menu.Get()) : GLIB_SC_SEQ_CONTINUE;
    // A non-CONTINUE result from the director is passed up before any choice is read.
    if (r != GLIB_SC_SEQ_CONTINUE) return r;
    IGCDBDataLong* chosen = GLibFindCDBLong(menu.Get(), "result/id");
    if (chosen == nullptr) {
      ReportScriptError(txt::kMsgMenuResult, 1);
      return GLIB_SC_SEQ_ERROR;
    }
    const int32_t id = chosen->GetValue();
    // A `mem_only` menu shown while `%memory%` is nonzero only records the choice in `pre_select`,
    // without jumping. The hidden `mem_no` branch below reads that value back.
    if (IsMemOnly(mode) && memory != 0) {
      if (m_local) m_local->GetLong("system/menu/memory/pre_select")->SetValue(id);
      return GLIB_SC_SEQ_CONTINUE;
    }
    // A missing id reports 1 and an item without a jump label reports 0, so the two failures can
    // be told apart.
    const std::string label = GLibScFindString(menu.Get(), GLibFormatString("menu_item/%d/jump", id).c_str());
    if (label.empty()) {
      ReportScriptError(txt::kMsgMenuResult, 0);
      return GLIB_SC_SEQ_ERROR;
    }
    Go(label.c_str());
    return GLIB_SC_SEQ_CONTINUE;
  }
  // A hidden `mem_no` menu replays the stored choice, or id 0 when none is stored. A hidden
  // `mem_only` menu falls through without jumping.
  if (IsMemNo(mode) && memory != 0) {
    IGCDBDataLong* pre = m_local ? GLibFindCDBLong(m_local.Get(), "system/menu/memory/pre_select") : nullptr;
    const int32_t id = pre != nullptr ? pre->GetValue() : 0;
    const std::string label = GLibScFindString(menu.Get(), GLibFormatString("menu_item/%d/jump", id).c_str());
    if (label.empty()) {
      ReportScriptError(txt::kMsgMemNoLabel, id);
      return GLIB_SC_SEQ_ERROR;
    }
    Go(label.c_str());
  }
  return GLIB_SC_SEQ_CONTINUE;
}

// Item 99999 stands for the value of `%jump%` and always comes first in the order. Without
// `%debug%` equal to 1, the item numbered `%jump%` is taken directly. For example, with `%jump%`
// at 3 and items 1 and 3, control goes to item 3's label; with `%jump%` at 5 it simply moves to
// the next row.
GLIB_SC_SEQ_RESULT GLibScenario::RunJumpTable() {
  WaitFrame();
  MarkSavePoint();
  ref_ptr<IGCDBNode> menu = GLibNewCDBNode();
  const int32_t jump = GetVariable("%jump%");
  IGCDBNode* original = menu->CreateNode("menu_item/99999");
  original->GetString("text")->SetString(GLibFormatString(txt::kFmtJumpOriginal, jump).c_str());
  original->GetLong("show")->SetValue(1);
  AppendOrder(menu.Get(), 0, 99999);
  int32_t count = 1;
  CallFrame* frame = m_current;
  const size_t depth = m_stack.size();
  while (true) {
    if (!StepWithin(frame, depth)) {
      ReportScriptError(txt::kMsgScope, "$jump_begin");
      return GLIB_SC_SEQ_ERROR;
    }
    if (frame->file->Cell(kColLine, frame->row) != txt::kTextContinued) {
      ReportScriptError(txt::kMsgSameLine, "$jump_begin");
      return GLIB_SC_SEQ_ERROR;
    }
    ParsedCommand row;
    const std::string seq = frame->file->Cell(kColSeq, frame->row);
    if (ParseCommand(seq.c_str(), row) == E_FAIL) continue;
    if (row.command == "$jump_end") break;
    // Other commands inside the table are ignored here; `CheckBlock` reports them.
    if (row.command != "$jump_item") continue;
    if (row.params.size() != 3) {
      ReportScriptError(txt::kMsgItemParams, "$jump_item");
      continue;
    }
    const int32_t number = GLibScLeadingInt(row.params[0].c_str());
    IGCDBNode* item = menu->CreateNode(GLibFormatString("menu_item/%d", number).c_str());
    // Display text gets the item number appended. For example, `Start` with number 2 shows as
    // `Start(2)`.
    item->GetString("text")->SetString(GLibFormatString("%s(%d)", row.params[1].c_str(), number).c_str());
    item->GetString("jump")->SetString(row.params[2].c_str());
    item->GetLong("show")->SetValue(1);
    AppendOrder(menu.Get(), count++, number);
  }

  int32_t id = jump;
  // In debug mode the director shows the table. Picking item 99999 maps back to `%jump%`, and that
  // value is also written into `result/id`.
  if (IsVariableDefined("%debug%") && GetVariable("%debug%") == 1) {
    const GLIB_SC_SEQ_RESULT r = m_director ? m_director->SelectMenu(menu.Get()) : GLIB_SC_SEQ_CONTINUE;
    if (r != GLIB_SC_SEQ_CONTINUE) return r;
    IGCDBDataLong* chosen = GLibFindCDBLong(menu.Get(), "result/id");
    if (chosen == nullptr) {
      ReportScriptError(txt::kMsgMenuResult, 1);
      return GLIB_SC_SEQ_ERROR;
    }
    id = chosen->GetValue();
    if (id == 99999) {
      id = jump;
      chosen->SetValue(id);
    }
  }
  const std::string label = GLibScFindString(menu.Get(), GLibFormatString("menu_item/%d/jump", id).c_str());
  if (label.empty()) {
    NextRow();
  } else {
    Go(label.c_str());
  }
  return GLIB_SC_SEQ_CONTINUE;
}

// Reads the file's rows directly from the next row onward, without moving execution. Every problem
// is reported and the scan goes on, so the result is always CONTINUE. Items with fewer than three
// parameters are not reported here.
GLIB_SC_SEQ_RESULT GLibScenario::CheckBlock(bool menu) {
  const char* begin = menu ? "$menu_begin" : "$jump_begin";
  const char* item = menu ? "$menu_item" : "$jump_item";
  const char* end = menu ? "$menu_end" : "$jump_end";
  const ScriptFile* file = m_current->file;
  if (file == nullptr) return GLIB_SC_SEQ_CONTINUE;
  for (int32_t r = m_current->row + 1;; ++r) {
    if (r >= file->RowCount()) {
      // The file ended before the block did.
      ReportScriptError(txt::kMsgScope, begin);
      break;
    }
    // A row from another line is reported, and the row is still examined.
    if (file->Cell(kColLine, r) != txt::kTextContinued) ReportScriptError(txt::kMsgSameLine, begin);
    ParsedCommand row;
    const std::string seq = file->Cell(kColSeq, r);
    if (ParseCommand(seq.c_str(), row) == E_FAIL) continue;
    if (row.command == end) break;
    if (row.command == item) {
      if (row.params.size() >= 3 && Go(row.params[2].c_str(), true) == E_FAIL) {
        ReportScriptError(txt::kMsgItemLabel, item);
      }
    } else {
      // "$menu_disable" too: the run obeys it, but the scan names it.
      ReportScriptError(menu ? txt::kMsgMenuForeign : txt::kMsgJumpForeign, row.command.c_str());
    }
  }
  return GLIB_SC_SEQ_CONTINUE;
}

// ---------------------------------------------------------------------------
// Requests

HRESULT GLibScenario::PostRequest(const char* name, const char* param) {
  // A disabled or blocked request is dropped but still returns `S_OK`. There is one pending slot,
  // so a new post replaces any request not yet processed.
  if (name == nullptr || !m_requestsEnabled || IsRequestBlocked(name)) return S_OK;
  m_pendingName = name;
  m_pendingParam = param != nullptr ? param : "";
  return S_OK;
}

// Only registered requests can be blocked; an unknown or null name gives `E_FAIL`.
HRESULT GLibScenario::SetRequestBlocked(const char* name, bool blocked) {
  auto it = name != nullptr ? m_requests.find(name) : m_requests.end();
  if (it == m_requests.end()) return E_FAIL;
  it->second.blocked = blocked;
  return S_OK;
}

// Unregistered names are never blocked.
bool GLibScenario::IsRequestBlocked(const char* name) {
  auto it = name != nullptr ? m_requests.find(name) : m_requests.end();
  return it != m_requests.end() && it->second.blocked;
}

// While a request is running no other is reported pending, so a request posted by a callback waits
// until the current one finishes.
const char* GLibScenario::GetPendingRequest() {
  if (m_pendingName.empty() || !m_runningName.empty()) return nullptr;
  return m_pendingName.c_str();
}

HRESULT GLibScenario::ClearPendingRequest() {
  m_pendingName.clear();
  m_pendingParam.clear();
  return S_OK;
}

// A due thumbnail is captured first, whatever else happens. Requests run only at run depth 1. The
// pending request moves into the running slot before its callback, so the callback can post a new
// one.
GLIB_SC_SEQ_RESULT GLibScenario::ProcessRequest() {
  if (m_savePoint.thumbnailDue) {
    CaptureThumbnail(0);
    m_savePoint.thumbnailDue = false;
  }
  if (m_runDepth != 1 || GetPendingRequest() == nullptr) return GLIB_SC_SEQ_CONTINUE;
  // The running slot is cleared on every exit path. Left set after a throw, it would make
  // `GetPendingRequest` return null from then on.
  m_runningName = m_pendingName;
  m_runningParam = m_pendingParam;
  m_pendingName.clear();
  m_pendingParam.clear();
  GLIB_SC_SEQ_RESULT result = GLIB_SC_SEQ_ERROR;
  auto it = m_requests.find(m_runningName);
  if (it != m_requests.end() && it->second.callback) {
    // The entry may be replaced while the callback runs.
    ref_ptr<IGScRequestProc> callback = it->second.callback;
    const std::string name = m_runningName;
    const std::string param = m_runningParam;
    try {
      result = callback->Invoke(name.c_str(), param.c_str(), this);
    } catch (...) {
      m_runningName.clear();
      m_runningParam.clear();
      throw;
    }
  } else {
    // A request with no callback is traced and yields ERROR.
    GLibTrace(GLibDefaultTrace, txt::kMsgUnknownRequest, m_runningName.c_str(), m_runningParam.c_str());
  }
  m_runningName.clear();
  m_runningParam.clear();
  return result;
}
