// Page trees: carrying a page over to the next one and building a page from
// the cells of its row.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

namespace txt = glib_sc_text;

namespace {

int32_t Number(const std::string& text) { return GLibScLeadingInt(text.c_str()); }

// The piece, or "" past the end of the list.
const std::string& Piece(const std::vector<std::string>& pieces, size_t i) {
  static const std::string kNone;
  return i < pieces.size() ? pieces[i] : kNone;
}

// parent/name becomes a copy of source (empty when there is no source).
void CopyInto(IGCDBNode* parent, const char* name, IGCDBNode* source) {
  parent->RemoveNode(name);
  IGCDBNode* node = parent->CreateNode(name);
  if (source != nullptr) node->CopyFrom(source);
}

// The text before the first comma, and the first word after it (up to a
// space); `hasSecond` false when there is no comma. `pieces` is room to split in.
void SplitPart(const std::string& cell, std::string& first, std::string& second, bool& hasSecond,
               std::vector<std::string>& pieces) {
  GLibSplitByComma(cell.c_str(), pieces);
  first = pieces[0];
  hasSecond = pieces.size() > 1;
  second.clear();
  if (hasSecond) {
    // Rejoin: the word runs to a space, commas included.
    std::string rest = cell.substr(first.size() + 1);
    const size_t space = rest.find(' ');
    second = space == std::string::npos ? rest : rest.substr(0, space);
  }
}

void SetPair(IGCDBNode* node, const char* path, int32_t a, int32_t b) {
  IGCDBDataLongArray* list = node->GetLongArray(path);
  list->SetValue(a, 0);
  list->SetValue(b, 1);
}

// A zoom piece as its decimal value times 4096, truncated toward zero and
// held to 32 bits as the number pieces are; false for a piece that is no
// finite number ("nan", "inf").
bool ZoomOf(const std::string& piece, int32_t* out) {
  const double v = std::strtod(piece.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  const double z = std::trunc(v * 4096.0);  // infinite only past the 32-bit ends
  *out = z >= double(INT32_MAX) ? INT32_MAX : z <= double(INT32_MIN) ? INT32_MIN : static_cast<int32_t>(z);
  return true;
}

// Number, position and zoom of a bg or cg node from the cell's pieces; the
// text of a zoom piece that was refused (its zoom stays as it was), else "".
std::string SetPlane(IGCDBNode* plane, const std::vector<std::string>& pieces) {
  if (!Piece(pieces, 0).empty()) plane->GetLong("no")->SetValue(Number(pieces[0]));
  IGCDBDataLongArray* pos = plane->GetLongArray("plane_info/pos");
  if (!Piece(pieces, 1).empty()) pos->SetValue(Number(pieces[1]), 0);
  if (!Piece(pieces, 2).empty()) pos->SetValue(Number(pieces[2]), 1);
  if (!Piece(pieces, 3).empty()) {
    int32_t zoom = 0;
    if (!ZoomOf(pieces[3], &zoom)) return pieces[3];
    SetPair(plane, "plane_info/zoom", zoom, zoom);
  }
  return std::string();
}

}  // namespace

HRESULT GLibScenario::BeginPage() {
  ShiftPage();
  return BuildPage(m_page.Get(), m_page.Get());
}

HRESULT GLibScenario::ShiftPage() {
  if (!m_page) return E_FAIL;
  HRESULT hr = S_OK;
  // The page becomes the previous one, ordered as a copy of it would be; the
  // next starts as a copy without what every page sets afresh (only that
  // part of the page is copied), made in the tree of the page before, which
  // is let go of here. Nor is the last stand copied: the stand takes its
  // place below, which leaves the tree a copy and the move would.
  ref_ptr<IGCDBNode> next = GLibCopyCDBTreeWithout(
      m_page.Get(), {"info", "sequence", "effect/line", "text", "page_setting", "plane/cg", "plane/last_stand"},
      std::move(m_prevPage));
  if (!next) return E_FAIL;
  GLibRenewCDBOrder(m_page.Get());
  m_prevPage = m_page;
  m_page = next;
  IGCDBNode* plane = m_page->CreateNode("plane");
  GLibMoveCDBChild(plane, "stand", "last_stand");
  plane->RemoveNode("overlap");
  if (m_pageSetting) hr = m_page->CreateNode("page_setting")->CopyFrom(m_pageSetting.Get());
  return hr;
}

std::string& GLibScenario::PageCell(int32_t column, std::string& out) {
  if (m_current == nullptr || m_current->file == nullptr) {
    out.clear();
    return out;
  }
  // The text is read where the table keeps it; ReplaceDefines trims it.
  std::string number;
  return ReplaceDefines(out, m_current->file->CellText(column, m_current->row, number));
}

HRESULT GLibScenario::BuildPage(IGCDBNode* source, IGCDBNode* target) {
  if (target == nullptr) return S_OK;
  if (source != nullptr && source != target) target->CopyFrom(source);
  if (m_current == nullptr || m_current->file == nullptr) return S_OK;
  const ScriptFile& file = *m_current->file;
  IGCDBNode* plane = target->CreateNode("plane");
  // Nodes looked up once a page, each made where the page first writes to it.
  IGCDBNode* stands = nullptr;
  IGCDBNode* text = nullptr;
  auto textNode = [&] { return text != nullptr ? text : (text = target->CreateNode("text")); };
  IGCDBNode* local = m_local.Get();
  auto macroRef = [&](const std::string& which, const std::string& path) -> IGCDBNode* {
    if (local == nullptr) return nullptr;
    return local->GetNode(("macro_ref/page/" + which.substr(1) + "/" + path).c_str());
  };
  auto isRef = [](const std::string& s) { return s == "$prior" || s == "$next"; };
  // The cells being read, their room reused from one to the next.
  std::string cell;
  std::string nameCell;
  std::string faceCell;
  std::string position;
  std::vector<std::string> pieces;

  if (file.HasColumn(kColBg)) {
    PageCell(kColBg, cell);
    if (!cell.empty()) {
      GLibSplitByComma(cell.c_str(), pieces);
      if (isRef(pieces[0])) {
        CopyInto(plane, "bg", macroRef(pieces[0], "plane/bg"));
      } else {
        IGCDBNode* bg = plane->CreateNode("bg");
        const std::string refused = SetPlane(bg, pieces);
        if (!refused.empty()) ReportScriptError("%%bg%%: zoom \"%s\" is not a number", refused.c_str());
        bg->GetLong("plane_info/alpha")->SetValue(255);
      }
    }
  }

  if (file.HasColumn(kColCg)) {
    GLibSplitByComma(PageCell(kColCg, cell).c_str(), pieces);
    if (isRef(pieces[0])) {
      CopyInto(plane, "cg", macroRef(pieces[0], "plane/cg"));
    } else {
      IGCDBNode* cg = plane->CreateNode("cg");
      const std::string refused = SetPlane(cg, pieces);
      if (!refused.empty()) ReportScriptError("%%cg%%: zoom \"%s\" is not a number", refused.c_str());
      cg->GetLong("plane_info/alpha")->SetValue(255);
    }
  }

  for (int32_t n = 0; n < 10; ++n) {
    if (!file.HasColumn(kColStName + n)) continue;
    if (stands == nullptr) stands = plane->CreateNode("stand");
    const char digit[2] = {static_cast<char>('0' + n), '\0'};
    IGCDBNode* stand = stands->CreateNode(digit);
    PageCell(kColStName + n, nameCell);
    if (isRef(nameCell)) {
      CopyInto(stands, digit, macroRef(nameCell, std::string("plane/stand/") + digit));
      continue;
    }
    if (nameCell.empty()) continue;
    std::string name;
    std::string cloth;
    bool hasCloth = false;
    SplitPart(nameCell, name, cloth, hasCloth, pieces);
    stand->GetString("name")->SetString(name.c_str());
    PageCell(kColStFace + n, faceCell);
    PageCell(kColStPos + n, position);
    if (!faceCell.empty()) {
      if (faceCell == txt::kTextContinued) {
        const char lastPath[] = {'p', 'l', 'a', 'n', 'e', '/', 'l', 'a', 's', 't', '_', 's', 't', 'a', 'n', 'd', '/', digit[0], '\0'};
        IGCDBNode* last = (source != nullptr ? source : target)->GetNode(lastPath);
        if (GLibScFindString(last, "name") == name) {
          IGCDBDataLong* face = GLibFindCDBLong(last, "face");
          IGCDBDataLong* manpu = GLibFindCDBLong(last, "manpu");
          stand->GetLong("face")->SetValue(face != nullptr ? face->GetValue() : 0);
          stand->GetLong("manpu")->SetValue(manpu != nullptr ? manpu->GetValue() : 0);
        } else {
          // Another character: the slot is emptied.
          name.clear();
          cloth.clear();
          position.clear();
          stand->GetString("name")->SetString("");
        }
      } else {
        std::string face;
        std::string mark;
        bool hasMark = false;
        SplitPart(faceCell, face, mark, hasMark, pieces);
        stand->GetLong("face")->SetValue(Number(face));
        stand->GetLong("manpu")->SetValue(hasMark ? Number(mark) : 0);
      }
    }
    std::string remembered;
    if (!name.empty()) {
      IGCDBDataString* kept = target->GetString(("cloth_info/" + name).c_str());
      if (!cloth.empty()) kept->SetString(cloth.c_str());
      remembered = kept->GetString();
    }
    stand->GetString("cloth")->SetString(remembered.empty() ? "default" : remembered.c_str());
    std::vector<std::string>& pos = pieces;
    GLibSplitByComma(position.c_str(), pos);
    IGCDBNode* info = stand->CreateNode("plane_info");
    SetPair(info, "pos", Number(Piece(pos, 0)), Number(Piece(pos, 1)));
    std::string alpha;
    if (pos.size() > 2) {
      const std::string rest = position.substr(pos[0].size() + pos[1].size() + 2);
      alpha = rest.substr(0, rest.find(' '));
    }
    info->GetLong("alpha")->SetValue(alpha.empty() ? 255 : Number(alpha));
  }

  if (file.HasColumn(kColOv)) {
    PageCell(kColOv, cell);
    if (isRef(cell)) {
      CopyInto(plane, "overlap", macroRef(cell, "plane/overlap"));
    } else if (!cell.empty()) {
      plane->GetString("overlap/name")->SetString(cell.c_str());
    }
  }

  if (file.HasColumn(kColEffect)) {
    std::list<GLibTagInfo> tags;
    PageCell(kColEffect, cell);
    if (SUCCEEDED(ParseTagCommands(cell.c_str(), tags)) && !tags.empty()) {
      IGCDBDataLong* counter = target->GetLong("effect/setting/uid_count");
      int32_t uid = counter->GetValue();
      IGCDBNode* lines = target->CreateNode("effect/line");
      int32_t k = 0;
      for (const GLibTagInfo& tag : tags) {
        IGCDBNode* line = lines->CreateNode(std::to_string(k++).c_str());
        line->GetLong("uid")->SetValue(uid++);
        line->GetString("command")->SetString(tag.name.c_str());
        IGCDBNode* param = line->CreateNode("param");
        for (const auto& [attr, value] : tag.attributes) param->GetString(attr.c_str())->SetString(value.c_str());
        IGCDBNode* sys = line->CreateNode("sys");
        sys->GetString("label")->SetString(m_current->label.mainLabel.c_str());
        sys->GetLong("lifetime")->SetValue(0);
        sys->GetLong("stack_level")->SetValue(static_cast<int32_t>(m_stack.size()));
        sys->GetLong("exec_count")->SetValue(m_runDepth);
      }
      counter->SetValue(uid);
    }
  }

  if (file.HasColumn(kColMusic)) {
    GLibSplitByComma(PageCell(kColMusic, cell).c_str(), pieces);
    if (isRef(pieces[0])) {
      CopyInto(target, "music", macroRef(pieces[0], "music"));
    } else {
      IGCDBNode* music = target->CreateNode("music");
      IGCDBDataLong* volumeDatum = music->GetLong("volume");
      int32_t volume = volumeDatum->GetValue();
      if (!pieces[0].empty()) {
        music->GetLong("no")->SetValue(Number(pieces[0]));
        volume = 0;
      }
      if (!Piece(pieces, 1).empty()) volume = Number(pieces[1]);
      volumeDatum->SetValue(volume);
      music->GetLong("from")->SetValue(Piece(pieces, 2).empty() ? 0 : Number(pieces[2]));
    }
  }

  if (file.HasColumn(kColPageFlag)) {
    target->GetString("page_setting/page_skip/pageflag")->SetString(PageCell(kColPageFlag, cell).c_str());
  }
  if (file.HasColumn(kColText)) textNode()->GetString("text")->SetString(PageCell(kColText, cell).c_str());
  if (file.HasColumn(kColName)) textNode()->GetString("name")->SetString(PageCell(kColName, cell).c_str());
  if (file.HasColumn(kColTrueName)) {
    textNode()->GetString("true_name")->SetString(PageCell(kColTrueName, cell).c_str());
  }
  if (file.HasColumn(kColVoice)) {
    GLibSplitByComma(PageCell(kColVoice, cell).c_str(), pieces);
    if (!pieces[0].empty()) textNode()->GetString("voice")->SetString(pieces[0].c_str());
    if (!Piece(pieces, 1).empty()) {
      target->GetLong("page_setting/voice_setting/volume")->SetValue(Number(pieces[1]));
    }
  }
  if (file.HasColumn(kColComment)) textNode()->GetString("comment")->SetString(PageCell(kColComment, cell).c_str());

  IGCDBNode* exec = target->CreateNode("exec_ptr");
  exec->GetString("label")->SetString(m_current->label.fullName.c_str());
  exec->GetLong("lineno")->SetValue(m_current->line);
  return S_OK;
}
