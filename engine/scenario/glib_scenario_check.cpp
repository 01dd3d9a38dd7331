// The script checker: walks every row of every loaded script without
// playing it, lets the interpreters and the director check what they can,
// and writes the report "debug.txt" in the working directory.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_string.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/glib_sc_tool_text.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream_mng.h"
#include "platform/backend.h"
#include "platform/clock.h"

namespace tt = glib_sc_tool_text;

namespace {

// Fetches a published service by id and casts it. The manager's reference is released at once, so
// the pointer is only borrowed, and it is null on any failure.
template <class T>
T* Service(const GUID& objid) {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(objid, &found)) || found == nullptr) return nullptr;
  T* typed = GLibCastInterface<T>(found);
  found->Release();
  return typed;
}

// Decided by the platform's backend name; only the exact text "headless" counts.
bool IsHeadless() { return std::string(platform::BackendName()) == "headless"; }

// The progress notice on screen.
class Progress {
 public:
  // Without fonts (a tool run with no screen) the notice is left out.
  Progress() {
    // Any font maker is enough; its interface is used only for the null test.
    if (Service<IUnknown>(OBJID_TextSpriteFontMaker) == nullptr) return;
    m_sprite = ref_ptr<GLibTextSprite>(new GLibTextSprite());
    m_sprite->SetSize(640, 480);
    if (auto* root = Service<GLibJob>(OBJID_GLibRootJob)) root->AddChild(m_sprite.Get(), 100000);
  }
  ~Progress() {
    // Detaching on destruction removes the notice however CheckScript returns, including its early
    // E_FAIL exits.
    if (m_sprite) m_sprite->Detach();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Text with "\n" as line breaks.
  void Show(const std::string& text) {
    if (!m_sprite) return;
    // Splits on each newline. Each piece that is not empty is appended and each newline becomes a
    // line break, so "a\n\nb" gives a, two breaks, b.
    size_t start = 0;
    for (;;) {
      const size_t nl = text.find('\n', start);
      const std::string part = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!part.empty()) m_sprite->AppendText(part.c_str(), nullptr);
      if (nl == std::string::npos) break;
      m_sprite->AppendNewLine();
      start = nl + 1;
    }
  }
  void Result(int32_t found, int32_t items) {
    // Zero findings shows the OK text; otherwise the count text is formatted with the findings and
    // the number of items checked.
    Show(found == 0 ? std::string(tt::kShowOk) : GLibFormatString(tt::kShowCount, found, items));
    Show("\n");
  }

 private:
  ref_ptr<GLibTextSprite> m_sprite;
};

// A null stream or empty text writes nothing; the size is narrowed to 32 bits for the stream call.
void Write(IGStream* out, const std::string& text) {
  if (out != nullptr && !text.empty()) out->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// A table entry's name and whether any page row referred to it.
struct NameUse {
  std::string name;
  bool used = false;
};

// Collects the names of one table node's direct children in iteration order, all marked unused; a
// missing table or node gives an empty list.
std::vector<NameUse> ChildNames(IGCDBNode* table, const char* node) {
  std::vector<NameUse> names;
  IGCDBNode* n = table != nullptr ? table->GetNode(node) : nullptr;
  if (n == nullptr) return names;
  GLibCDBIter* it = n->BeginChild();
  while (IGCDBNode* c = n->NextChild(it)) names.push_back({c->GetName(), false});
  n->EndChild(it);
  return names;
}

// Marks only the first entry with an equal name; matching is exact and case-sensitive, and an
// empty or unknown name changes nothing.
void MarkUsed(std::vector<NameUse>& names, const std::string& name) {
  if (name.empty()) return;
  for (NameUse& n : names) {
    if (n.name == name) {
      n.used = true;
      return;
    }
  }
}

}  // namespace

// Three passes share the report: script rows, then missing files when the system setting asks for
// it, then unused table entries. Page state, the call stack and the error-box flag are saved first
// and put back at the end. Each row is checked through the normal execution paths, with its log
// captured separately. The total of findings is left in m_checkFindings.
HRESULT GLibScenario::CheckScript(IGScDirector* director) {
  Progress progress;
  const bool headless = IsHeadless();
  IGInput* input = Service<IGInput>(OBJID_IGInput);

  // The report; a file held open elsewhere is retried every second until
  // Escape gives up (a headless run gives up at once).
  ref_ptr<GLibFileStream> report(new GLibFileStream());
  // Limits the cannot-open notice to one showing, however many retries follow.
  bool noticed = false;
  // Written beside itself and put in place whole at the end; a link planted
  // at the name is never written through.
  while (!report->OpenReplacing("debug.txt")) {
    if (!noticed) progress.Show(tt::kCannotOpen);
    noticed = true;
    if (headless) return E_FAIL;
    const uint32_t start = platform::ClockMilliseconds();
    bool cancel = false;
    // The unsigned subtraction keeps the one-second wait correct even when the millisecond clock
    // wraps.
    while (platform::ClockMilliseconds() - start < 1000 && !cancel) {
      WaitFrame();
      // Escape is key code 0x1B; the test looks at bit 0 of its state.
      cancel = input != nullptr && (input->GetKeyState(0x1B) & 0x1) != 0;
    }
    if (cancel) return E_FAIL;
  }

  // The check moves the page and the stack through every row, so the player's own state is saved
  // here and restored before the final return.
  ref_ptr<IGCDBNode> savedPage = m_page;
  ref_ptr<IGCDBNode> savedPrev = m_prevPage;
  ref_ptr<IGCDBNode> savedSetting = m_pageSetting;
  const CallStack savedStack = m_stack;
  const bool savedErrorBox = m_errorBox;
  // Held for the whole check so the director outlives every pass; it is lent to m_director only
  // around each sequence row.
  ref_ptr<IGScDirector> checkDirector(director);
  m_stack.clear();
  // Starts with one fresh frame; walk pushes another if a row leaves none current.
  PushFrame();

  int32_t errors = 0;
  int32_t rows = 0;
  // Reset here, then added to by each pass.
  m_checkFindings = 0;

  // Visits every row of every file; `visit` gets the row's kind.
  auto walk = [&](const std::function<void(ScriptFile&, int32_t k, int32_t kind, IGStream* log)>& visit,
                  int32_t frameEvery, bool perFile) {
    // Files are visited in the order of m_files; before its rows, each file enters its own label
    // "__label_<no>__" when that label exists.
    for (auto& [no, file] : m_files) {
      const LabelInfo* own = FindLabel(GLibFormatString("__label_%d__", no));
      if (own != nullptr) EnterLabel(*own);
      // Row 0 is the header and is never visited.
      for (int32_t k = 1; k < file.RowCount(); ++k) {
        if (m_current == nullptr) PushFrame();
        m_current->file = &file;
        m_current->row = k;
        // A fresh memory log per row catches only that row's messages.
        ref_ptr<GLibMemStream> log(new GLibMemStream());
        SetLogStream(log.Get(), false);
        ResetPageTrees();
        const int32_t kind = ClassifyRow();
        visit(file, k, kind, log.Get());
        SetLogStream(nullptr, false);
        // When perFile is set, the frame yield is paced by the row's index within its file;
        // otherwise by the running total across files. With 1000 and the total, the rows counted
        // 0, 1000, 2000 and so on yield.
        if (perFile ? (k % frameEvery == 0) : (rows % frameEvery == 0)) WaitFrame();
        ++rows;
      }
    }
  };

  // Script errors.
  progress.Show(tt::kShowScript);
  Write(report.Get(), tt::kHeadScript);
  WaitFrame();
  bool checking = true;
  int32_t lastFile = -1;
  walk(
      [&](ScriptFile& file, int32_t k, int32_t kind, IGStream* log) {
        // Macro skipping is switched back off at each new file, so an unclosed #macro_begin does
        // not silence later files.
        if (file.fileNo != lastFile) {
          checking = true;
          lastFile = file.fileNo;
        }
        const std::string line = file.Cell(kColLine, k);
        // Kind 0 rows only feed the macro markers. Kind 1 rows always get their jump and read-mark
        // checks. Kinds 2 and 3 are checked only outside a macro block.
        if (kind == 0) {
          const std::string seq = GLibTrimString(file.Cell(kColSeq, k));
          if (seq == "#macro_begin") checking = false;
          if (seq == "#macro_end") checking = true;
        } else if (kind == 1) {
          ExecJumpRow();
          CheckReadMark();
        } else if (kind == 2 && checking) {
          // The check director is set only for this sequence and cleared right after, so no other
          // row sees a director.
          m_director = checkDirector;
          ExecSequence(true);
          m_director.Reset();
        } else if (kind == 3 && checking) {
          BeginPage();
          if (checkDirector) checkDirector->CheckPage(this, m_page.Get(), log);
        }
        // Any output in the row's log counts as one error, however many lines it holds. The
        // heading with the row number and line cell is written first, then the whole log is
        // copied.
        if (log->GetSize() > 0) {
          ++errors;
          Write(report.Get(), GLibFormatString(tt::kRowHead, k, line.c_str()));
          log->Seek(0);
          report->CopyFrom(log, 0);
        }
      },
      1000, false);
  progress.Result(errors, rows);
  m_checkFindings += errors;
  WaitFrame();
  SetLogStream(nullptr, true);

  // Files the tables name but the data lack.
  IGCDBNode* table = m_table.Get();
  // Only the exact value 1 turns this pass on, and the table tree must exist.
  IGCDBDataLong* exist = GLibFindCDBLong(m_system.Get(), "check_avg/behavior/check_fileexist");
  if (exist != nullptr && exist->GetValue() == 1 && table != nullptr) {
    Write(report.Get(), tt::kHeadExist);
    progress.Show(tt::kShowExist);
    WaitFrame();
    // Runs over one table node: each child row goes to examine, which adds to items and returns
    // how many findings it wrote.
    auto section = [&](const char* label, const char* node,
                       const std::function<int32_t(IGCDBNode*, int32_t& items)>& examine) {
      progress.Show(label);
      WaitFrame();
      int32_t found = 0;
      int32_t items = 0;
      if (IGCDBNode* n = table->GetNode(node)) {
        GLibCDBIter* it = n->BeginChild();
        while (IGCDBNode* row = n->NextChild(it)) found += examine(row, items);
        n->EndChild(it);
      }
      progress.Result(found, items);
      m_checkFindings += found;
      WaitFrame();
    };
    auto text = [](IGCDBNode* row, const char* key) { return GLibScFindString(row, key); };
    // A picture counts as missing when loading it from the pic folder fails; stands and music are
    // tested by opening them as streams.
    auto missingPicture = [](const std::string& name) { return !GLibLoadBg(("pic/" + name).c_str(), 5); };
    auto missingStream = [](const std::string& path) { return !GLibOpenStream(path.c_str()); };
    section(tt::kShowBg, "bg", [&](IGCDBNode* row, int32_t& items) {
      ++items;
      if (!missingPicture(text(row, "filename"))) return 0;
      Write(report.Get(), GLibFormatString(tt::kMissBg, row->GetName(), text(row, "filename").c_str(),
                                           text(row, "info").c_str()));
      return 1;
    });
    section(tt::kShowCg, "cg", [&](IGCDBNode* row, int32_t& items) {
      // A cg row counts as one item but may give two findings, one for the picture and one for its
      // thumbnail.
      ++items;
      int32_t found = 0;
      if (missingPicture(text(row, "filename"))) {
        Write(report.Get(), GLibFormatString(tt::kMissCg, row->GetName(), text(row, "filename").c_str(),
                                             text(row, "info").c_str()));
        ++found;
      }
      if (missingPicture(text(row, "thumbnail"))) {
        Write(report.Get(), GLibFormatString(tt::kMissThumb, row->GetName(), text(row, "thumbnail").c_str(),
                                             text(row, "info").c_str()));
        ++found;
      }
      return found;
    });
    section(tt::kShowSt, "stand", [&](IGCDBNode* row, int32_t& items) {
      ++items;
      if (!missingStream("pic/" + text(row, "stx"))) return 0;
      Write(report.Get(), GLibFormatString(tt::kMissStand, row->GetName(), text(row, "stx").c_str(),
                                           text(row, "info").c_str()));
      return 1;
    });
    // Only music entries whose name has a nonzero leading number are counted and checked.
    section(tt::kShowMusic, "music", [&](IGCDBNode* row, int32_t& items) {
      if (GLibScLeadingInt(row->GetName()) == 0) return 0;  // saturates beyond 32 bits
      ++items;
      if (!missingStream("music/" + text(row, "filename"))) return 0;
      Write(report.Get(), GLibFormatString(tt::kMissMusic, row->GetName(), text(row, "filename").c_str(),
                                           text(row, "info").c_str()));
      return 1;
    });
  }

  // Table entries no page uses.
  Write(report.Get(), tt::kHeadUnused);
  progress.Show(tt::kShowUnused);
  WaitFrame();
  WaitFrame();
  // The three lists are in the order cg, bg, music, and the labels and line formats below follow
  // the same order.
  std::vector<NameUse> lists[3] = {ChildNames(table, "cg"), ChildNames(table, "bg"), ChildNames(table, "music")};
  for (auto& list : lists) {
    for (size_t i = 0; i < list.size(); ++i) WaitFrame();
  }
  walk(
      [&](ScriptFile&, int32_t, int32_t kind, IGStream*) {
        // Only kind 3 rows, the ones checked as pages above, are read for references.
        if (kind != 3) return;
        // Picture cells carry position and zoom after the number ("11,-40,20,1.2").
        std::string cell;
        // Keeps the cell's text before the first comma; a cell without a comma is kept whole.
        auto number = [&](int col) {
          PageCell(col, cell);
          return cell.substr(0, cell.find(','));
        };
        MarkUsed(lists[0], number(kColCg));
        MarkUsed(lists[1], number(kColBg));
        MarkUsed(lists[2], number(kColMusic));
      },
      200, true);
  progress.Show("\n");
  const char* labels[3] = {tt::kShowCg, tt::kShowBg, tt::kShowBgm};
  const char* lines[3] = {tt::kUnusedCg, tt::kUnusedBg, tt::kUnusedBgm};
  for (int i = 0; i < 3; ++i) {
    progress.Show(labels[i]);
    int32_t unused = 0;
    // Each name that no page row marked is written and counted.
    for (const NameUse& n : lists[i]) {
      if (n.used) continue;
      ++unused;
      Write(report.Get(), GLibFormatString(lines[i], n.name.c_str()));
    }
    Write(report.Get(), "\n");
    progress.Result(unused, static_cast<int32_t>(lists[i].size()));
    m_checkFindings += unused;
  }
  WaitFrame();
  SetLogStream(nullptr, true);

  // A failed commit is only logged; the check still returns S_OK.
  if (!report->CommitReplacing()) GLibSystemLog.Printf("debug.txt could not be written");
  progress.Show(tt::kShowDone);
  WaitFrame();
  // Waits for all keys to be released and then for a fresh press, so a key still held from the
  // check does not dismiss the result.
  if (!headless && input != nullptr) {
    while (input->IsAnyKeyActive()) WaitFrame();
    while (!input->IsAnyKeyPressed()) WaitFrame();
  }

  // Puts back what was saved before the passes; m_checkFindings keeps the total.
  m_page = savedPage;
  m_prevPage = savedPrev;
  m_pageSetting = savedSetting;
  m_stack = savedStack;
  SyncCurrent();
  m_errorBox = savedErrorBox;
  return S_OK;
}
