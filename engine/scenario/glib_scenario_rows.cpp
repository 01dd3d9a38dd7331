// Row advance, read marks, save points, the backlog and continual effects.
#include <string>
#include <vector>

#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace txt = glib_sc_text;

// Advances the current frame one row. Returns 1 to go on, or 2 when the run is stopped or no frame
// is current. The frame ends through Return at the file's end, at an empty line cell, or at a row
// whose sequence mark starts another label. That mark is "&" for label kinds 1 and 2, and "&" or
// "@" for kinds 3 and 4.
int32_t GLibScenario::NextRow() {
  if (m_current == nullptr) return 2;
  CallFrame& f = *m_current;
  ++f.row;
  // A frame without a file ends on its first advance.
  const bool atEnd = f.file == nullptr || f.file->RunRowCount() <= f.row;
  const std::string line = atEnd ? std::string() : f.file->Cell(kColLine, f.row);
  const std::string seq = atEnd ? std::string() : f.file->Cell(kColSeq, f.row);
  const char mark = seq.empty() ? '\0' : seq[0];
  const int32_t kind = f.label.kind;
  const bool ends = atEnd || line.empty() || ((kind == 1 || kind == 2) && mark == '&') ||
                    ((kind == 3 || kind == 4) && (mark == '&' || mark == '@'));
  if (ends) Return(false);
  return IsStopped() ? 2 : 1;
}

bool GLibScenario::CheckReadMark() {
  if (m_current == nullptr || !m_global) return false;
  const std::string key = "labels/" + m_current->label.fullName;
  IGCDBDataLong* mark = m_global->GetLong(key.c_str());
  const int32_t m = mark->GetValue();
  if (m != 0 && m >= m_current->line) return true;
  mark->SetValue(m_current->line);
  return false;
}

// Snapshots what a save needs: the page and local trees as images, each frame's line and label,
// and the backlog. It also raises the serial that PrepareSave and QueueSave test against zero.
// Nothing happens while save points are off, as CallMacro and PlayMemory set them for their nested
// runs.
HRESULT GLibScenario::MarkSavePoint() {
  if (!m_savePointsEnabled) return S_OK;
  m_savePoint.serial = ++m_savePointMarks;
  GLibCDBImage(m_page.Get(), m_savePoint.page);

  // Unsigned subtraction keeps the elapsed time right across one wrap of the millisecond clock.
  // The result is rounded to whole seconds and added to the base set by Load. Example: 1499 ms
  // gives 1 s and 1500 ms gives 2 s.
  const uint32_t elapsed = platform::ClockMilliseconds() - m_playStartTick;
  const int64_t seconds = static_cast<int64_t>((elapsed + 500u) / 1000u) + m_playTimeBase;
  // Playtime is written before the local image is taken, so the save carries it.
  if (m_local) m_local->GetLong("game/playtime")->SetValue(static_cast<int32_t>(static_cast<uint32_t>(seconds)));

  GLibCDBImage(m_local.Get(), m_savePoint.local);

  // Frames are copied in m_stack's order; Load pushes them back in the same order.
  m_savePoint.callStack.resize(m_stack.size());
  auto kept = m_savePoint.callStack.begin();
  for (const CallFrame& f : m_stack) {
    kept->line = f.line;
    kept->label = f.label.fullName;
    ++kept;
  }

  ReplaceBacklogCopy();
  // This only flags the thumbnail as due.
  m_savePoint.thumbnailDue = true;
  return S_OK;
}

// Copies the backlog's page references, newest first, keeping at most keepPages of them; zero
// keeps all. The pages are shared rather than copied, which is why AddHistory replaces an entry
// instead of changing it.
void GLibScenario::ReplaceBacklogCopy() {
  m_savePoint.history.clear();
  for (const ref_ptr<IGCDBNode>& page : m_history) {
    if (m_savePoint.keepPages != 0 && static_cast<int32_t>(m_savePoint.history.size()) >= m_savePoint.keepPages) {
      break;
    }
    m_savePoint.history.push_back(page);
  }
}

// Acts only on a fresh start. It builds a copy of the current page without its text, line effects
// and page settings, and with the window hidden. m_page is swapped to this copy for the director's
// PlayPage and then restored. Continual effects then age one step.
HRESULT GLibScenario::ShowPendingPage() {
  if (!m_freshStart) return S_OK;
  ref_ptr<IGCDBNode> preview = GLibNewCDBNode();
  if (m_page) preview->CopyFrom(m_page.Get());
  preview->RemoveNode("text");
  preview->RemoveNode("effect/line");
  preview->RemoveNode("page_setting");
  // page_setting was removed just before, so the preview's settings hold only the hidden window.
  preview->GetLong("page_setting/window/hide")->SetValue(1);
  ref_ptr<IGCDBNode> held = m_page;
  m_page = preview;
  if (m_director) m_director->PlayPage();
  m_page = held;
  AgeContinualEffects();
  m_freshStart = false;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Backlog

HRESULT GLibScenario::ClearHistory() {
  // The save point's copy goes too, and any entry left open is closed.
  m_history.clear();
  m_savePoint.history.clear();
  m_historyContinue = false;
  return S_OK;
}

// Adds a copy of page as the newest backlog entry. If the previous call left the entry open
// (endsEntry false), the new page's text is joined onto the newest entry instead, and every other
// value comes from the new page. Example: "Hello" left open, then "world", gives one entry reading
// "Helloworld". Entries past m_historyMax are dropped from the oldest end; zero means no limit.
HRESULT GLibScenario::AddHistory(IGCDBNode* page, bool endsEntry) {
  if (page == nullptr) return S_OK;
  ref_ptr<IGCDBNode> entry = GLibNewCDBNode();
  entry->CopyFrom(page);
  if (!m_history.empty() && m_historyContinue) {
    // A new tree in place of the newest entry: a save point may share the old one.
    const std::string joined = GLibScFindString(m_history.front().Get(), "text/text") +
                               GLibScFindString(page, "text/text");
    entry->GetString("text/text")->SetString(joined.c_str());
    m_history.front() = entry;
  } else {
    m_history.push_front(entry);
  }
  m_historyContinue = !endsEntry;
  if (m_historyMax != 0) {
    while (static_cast<int32_t>(m_history.size()) > m_historyMax) m_history.pop_back();
  }
  return S_OK;
}

IGCDBNode* GLibScenario::GetHistoryPage(int32_t index) {
  // Index 0 is the newest entry; an index out of range gives null.
  if (index < 0 || index >= static_cast<int32_t>(m_history.size())) return nullptr;
  return m_history[static_cast<size_t>(index)].Get();
}

// Builds a tree with info/max and info/num set to the entry count and history/0 as the newest
// entry, then hands it to the director.
HRESULT GLibScenario::ShowHistory() {
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  const int32_t count = GetHistoryCount();
  tree->GetLong("info/max")->SetValue(count);
  tree->GetLong("info/num")->SetValue(count);
  for (int32_t i = 0; i < count; ++i) {
    tree->CreateNode(GLibFormatString("history/%d", i).c_str())->CopyFrom(m_history[static_cast<size_t>(i)].Get());
  }
  // The tree goes to the debugger output; it is not even written out when
  // nobody listens.
  if (platform::IsDebugOutputHeard()) {
    ref_ptr<GLibMemStream> dump(new GLibMemStream());
    tree->Dump(dump.Get(), 0);
    // The dump is read back whole into a string for the debug output.
    std::string text(dump->GetSize(), '\0');
    dump->Seek(0);
    if (!text.empty()) dump->Read(text.data(), static_cast<uint32_t>(text.size()));
    platform::DebugOutput(text.c_str());
  }
  if (m_director) m_director->ShowHistory(tree.Get(), 0);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Continual effects

HRESULT GLibScenario::AddContinualEffect(const char* id, IGCDBNode* effect) {
  // Stores a copy of effect under effect/continual/<id> on the page. An effect already under that
  // id is removed first, so the new one starts from an empty node. A null effect leaves an empty
  // node.
  if (!m_page || id == nullptr) return S_OK;
  const std::string path = std::string("effect/continual/") + id;
  if (m_page->GetNode(path.c_str()) != nullptr) RemoveContinualEffect(id);
  IGCDBNode* node = m_page->CreateNode(path.c_str());
  if (effect != nullptr) node->CopyFrom(effect);
  return S_OK;
}

HRESULT GLibScenario::RemoveContinualEffect(const char* id) {
  if (m_page && id != nullptr) m_page->RemoveNode((std::string("effect/continual/") + id).c_str());
  return S_OK;
}

// Lets the effect survive one expiry: ExpireContinualEffects clears the mark and rebinds the
// effect to the place current at that time.
HRESULT GLibScenario::KeepContinualEffect(const char* id) {
  if (!m_page || id == nullptr) return S_OK;
  if (IGCDBNode* node = m_page->GetNode((std::string("effect/continual/") + id).c_str())) {
    node->GetLong("sys/continual")->SetValue(1);
  }
  return S_OK;
}

// Removes the continual effects whose place was left. An effect has left when its exec_count
// equals the current run depth and either its stack_level is deeper than the stack, or it is at
// the same level under another main label (or no frame is current). A kept effect instead loses
// its keep mark and takes the current level, depth and label. Effects of any other run depth are
// untouched.
HRESULT GLibScenario::ExpireContinualEffects() {
  if (!m_page) return S_OK;
  const int32_t s = static_cast<int32_t>(m_stack.size());
  const int32_t d = m_runDepth;
  const std::string label = m_current != nullptr ? m_current->label.mainLabel : std::string();
  // CreateNode gives a parent to walk even when no effect exists yet.
  IGCDBNode* effects = m_page->CreateNode("effect/continual");
  std::vector<std::string> gone;
  GLibCDBIter* it = effects->BeginChild();
  while (IGCDBNode* e = effects->NextChild(it)) {
    const int32_t level = e->GetLong("sys/stack_level")->GetValue();
    const int32_t count = e->GetLong("sys/exec_count")->GetValue();
    const bool keep = e->GetLong("sys/continual")->GetValue() != 0;
    const bool otherLabel = m_current == nullptr || GLibScFindString(e, "sys/label") != label;
    const bool left = count == d && (level > s || (level == s && otherLabel));
    if (!left) continue;
    if (keep) {
      e->GetLong("sys/continual")->SetValue(0);
      e->GetLong("sys/stack_level")->SetValue(s);
      e->GetLong("sys/exec_count")->SetValue(d);
      e->GetString("sys/label")->SetString(label.c_str());
    } else {
      gone.push_back(e->GetName());
    }
  }
  effects->EndChild(it);
  // Removal waits until the child walk has ended, so the walk's children do not change while it
  // runs.
  for (const std::string& name : gone) effects->RemoveNode(name.c_str());
  return S_OK;
}

// Adds one to every continual effect's sys/lifetime. RunLoop calls it after each command row and
// page, and ShowPendingPage calls it once.
HRESULT GLibScenario::AgeContinualEffects() {
  if (!m_page) return S_OK;
  IGCDBNode* effects = m_page->GetNode("effect/continual");
  if (effects == nullptr) return S_OK;
  GLibCDBIter* it = effects->BeginChild();
  while (IGCDBNode* e = effects->NextChild(it)) {
    IGCDBDataLong* life = e->GetLong("sys/lifetime");
    life->SetValue(life->GetValue() + 1);
  }
  effects->EndChild(it);
  return S_OK;
}
