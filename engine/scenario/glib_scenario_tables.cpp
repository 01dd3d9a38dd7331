// The nine project tables under "scenario/" and what they put into the
// table tree.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

namespace txt = glib_sc_text;

namespace {

// Header cells past this column are not looked at.
constexpr int32_t kHeaderColumns = 100;

// Columns of a table by key, -1 for a key no column carries.
class Columns {
 public:
  // Every key starts at -1. The header row 0 is scanned, up to `kHeaderColumns` columns, ignoring
  // case. For example, a header `%No%` in column 3 gives `Col("%no%") == 3`.
  Columns(const GLibCsvRead& table, std::initializer_list<const char*> keys) : m_table(table) {
    for (const char* k : keys) m_columns[k] = -1;
    const int32_t count = std::min(table.GetColumnCount(0), kHeaderColumns);
    for (int32_t c = 0; c < count; ++c) {
      const std::string head = table.GetString(c, 0);
      for (auto& [key, column] : m_columns) {
        if (GLibScEqualNoCase(head, key)) column = c;  // the rightmost one counts
      }
    }
  }
  bool Has(const char* key) const { return Col(key) >= 0; }
  int32_t Col(const char* key) const {
    auto it = m_columns.find(key);
    return it == m_columns.end() ? -1 : it->second;
  }
  // A missing column reads as an empty string, 0 or 0.0f, so optional columns need no separate
  // check before reading.
  std::string Text(const char* key, int32_t row) const {
    const int32_t c = Col(key);
    return c < 0 ? std::string() : m_table.GetString(c, row);
  }
  int32_t Int(const char* key, int32_t row) const {
    const int32_t c = Col(key);
    return c < 0 ? 0 : m_table.GetInt(c, row);
  }
  float Float(const char* key, int32_t row) const {
    const int32_t c = Col(key);
    return c < 0 ? 0.0f : m_table.GetFloat(c, row);
  }
  // Used to skip rows whose key cell is not an integer, such as blank rows or comment rows.
  bool IsIntCell(const char* key, int32_t row) const {
    const int32_t c = Col(key);
    return c >= 0 && m_table.GetCellType(c, row) == GLIB_CSV_INT;
  }

 private:
  const GLibCsvRead& m_table;
  std::map<std::string, int32_t> m_columns;
};

// The text form is tried first, then the compact form. The reader is cleared before each attempt
// because one reader is reused for every table.
bool OpenTable(GLibCsvRead& reader, const char* name) {
  reader.Clear();
  const std::string base = std::string("scenario/") + name;
  if (reader.Open((base + ".csv").c_str())) return true;
  reader.Clear();
  return reader.Open((base + ".bcs").c_str());
}

// `lower` must be a lowercase letter; the text's first character may be either case. For example,
// `f` matches both `False` and `f`.
bool StartsWithNoCase(const std::string& text, char lower) {
  return !text.empty() && (text[0] == lower || text[0] == lower - 'a' + 'A');
}

void SetText(IGCDBNode* node, const char* key, const std::string& value) {
  node->GetString(key)->SetString(value.c_str());
}

// `"1.0"` when the column is absent; otherwise the `%f` form, so 1.5 becomes `"1.500000"`.
std::string ZoomText(const Columns& cols, int32_t row) {
  if (!cols.Has("%defzoom%")) return "1.0";
  return GLibFormatString("%f", static_cast<double>(cols.Float("%defzoom%", row)));
}

// Maps each cloth id to its face table, from face number to value. `file` holds the `%stx%` cell.
struct StandRecord {
  std::map<std::string, std::map<int32_t, int32_t>> clothes;
  std::string file;
  std::string defaultCloth;
};

}  // namespace

// Each table is optional and is skipped when neither of its files opens. A table missing a
// required column aborts with `E_FAIL`, keeping whatever earlier tables already wrote. Row 0 is
// the header, so data starts at row 1.
HRESULT GLibScenario::LoadTables() {
  m_table = GLibNewCDBNode();
  if (!m_table) return E_FAIL;
  IGCDBNode* tree = m_table.Get();
  ref_ptr<GLibCsvRead> holder(new GLibCsvRead());
  GLibCsvRead& reader = *holder;

  // Shows the table's message at the first missing key and fails.
  auto required = [&](const Columns& cols, std::initializer_list<const char*> keys, const char* message) {
    for (const char* k : keys) {
      if (!cols.Has(k)) {
        ShowScriptError("%s", message);
        return false;
      }
    }
    return true;
  };

  if (OpenTable(reader, "_cg")) {
    Columns cols(reader, {"%no%", "%filename%", "%thumbnail%", "%conceal%", "%info%", "%defzoom%", "%type%"});
    if (!required(cols, {"%no%", "%filename%", "%conceal%"}, txt::kMsgCgTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      // Rows whose `%no%` cell is not an integer are skipped, and each other row becomes
      // `cg/<no>`.
      if (!cols.IsIntCell("%no%", r)) continue;
      IGCDBNode* n = tree->CreateNode(GLibFormatString("cg/%d", cols.Int("%no%", r)).c_str());
      SetText(n, "filename", cols.Text("%filename%", r));
      SetText(n, "thumbnail", cols.Text("%thumbnail%", r));
      SetText(n, "conceal", cols.Text("%conceal%", r));
      if (cols.Has("%info%")) SetText(n, "info", cols.Text("%info%", r));
      // `defzoom` is written for every row, using the default when the column is absent.
      SetText(n, "defzoom", ZoomText(cols, r));
      if (cols.Has("%type%")) SetText(n, "type", cols.Text("%type%", r));
    }
  }

  if (OpenTable(reader, "_bg")) {
    Columns cols(reader, {"%no%", "%filename%", "%info%", "%defzoom%"});
    if (!required(cols, {"%no%", "%filename%"}, txt::kMsgBgTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      if (!cols.IsIntCell("%no%", r)) continue;
      IGCDBNode* n = tree->CreateNode(GLibFormatString("bg/%d", cols.Int("%no%", r)).c_str());
      SetText(n, "filename", cols.Text("%filename%", r));
      if (cols.Has("%info%")) SetText(n, "info", cols.Text("%info%", r));
      SetText(n, "defzoom", ZoomText(cols, r));
    }
  }

  // A first pass finds the marker rows by their `%sys%` cell, with the last match winning for
  // each. The `%face_no%` row gives a face number per column, and rows from `%def_begin%` to
  // `%def_end%` inclusive hold the definitions. Without both markers in order, no character is
  // defined.
  if (OpenTable(reader, "_stand")) {
    Columns cols(reader, {"%sys%", "%char_id%", "%stx%", "%cloth_id%", "%fb%", "%fe%"});
    int32_t faceRow = -1;
    int32_t beginRow = -1;
    int32_t endRow = -1;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string sys = cols.Text("%sys%", r);
      if (GLibScEqualNoCase(sys, "%face_no%")) faceRow = r;
      if (GLibScEqualNoCase(sys, "%def_begin%")) beginRow = r;
      if (GLibScEqualNoCase(sys, "%def_end%")) endRow = r;
    }
    std::map<std::string, StandRecord> chars;
    std::string current;
    bool haveCloth = false;
    const int32_t fb = cols.Col("%fb%");
    const int32_t fe = cols.Col("%fe%");
    if (beginRow >= 1 && endRow >= beginRow) {
      for (int32_t r = beginRow; r <= endRow; ++r) {
        const std::string id = cols.Text("%char_id%", r);
        // A row with a character id starts that character and must name its `%stx%` file,
        // otherwise loading fails. A repeated id reuses its record, and its default cloth becomes
        // the first cloth of the latest block.
        if (!id.empty()) {
          current = id;
          haveCloth = false;
          const std::string stx = cols.Text("%stx%", r);
          if (stx.empty()) {
            ShowScriptError(txt::kMsgStandNoFile, id.c_str());
            return E_FAIL;
          }
          chars[current].file = stx;
        }
        const std::string cloth = cols.Text("%cloth_id%", r);
        // Cloth rows before any character id, and rows without a cloth, are skipped.
        if (current.empty() || cloth.empty()) continue;
        StandRecord& rec = chars[current];
        if (!haveCloth) {
          rec.defaultCloth = cloth;
          haveCloth = true;
        }
        // A listed cloth gets its entry even when it ends up with no faces.
        std::map<int32_t, int32_t>& faces = rec.clothes[cloth];
        if (fb < 0 || fe < 0) continue;
        // Each column from `%fb%` to `%fe%` inclusive pairs the face number in the face row with
        // this row's cell, and `@` means the face number itself. For example, with 3 in the face
        // row, a cell of `12` gives `faces[3]=12` and `@` gives `faces[3]=3`. Without a face row
        // nothing is stored.
        for (int32_t c = fb; c <= fe; ++c) {
          const std::string number = faceRow >= 0 ? reader.GetString(c, faceRow) : std::string();
          if (number.empty()) continue;
          std::string value = reader.GetString(c, r);
          if (value == "@") value = number;
          if (!value.empty()) faces[GLibScLeadingInt(number.c_str())] = GLibScLeadingInt(value.c_str());
        }
      }
    }
    // Written only after all rows are read, in id order because the map is sorted.
    for (const auto& [id, rec] : chars) {
      IGCDBNode* n = tree->CreateNode(("stand/" + id).c_str());
      SetText(n, "stx", rec.file);
      for (const auto& [cloth, faces] : rec.clothes) {
        IGCDBNode* map = n->CreateNode(("face_map/" + cloth).c_str());
        for (const auto& [face, value] : faces) map->GetLong(GLibFormatString("%d", face).c_str())->SetValue(value);
      }
      SetText(n, "default_cloth", rec.defaultCloth);
    }
  }

  // Volume and start position are 0 when their columns are absent. Looping is on unless the
  // `%loop%` cell starts with f or F.
  if (OpenTable(reader, "_music")) {
    Columns cols(reader, {"%no%", "%filename%", "%volume%", "%pos%", "%loop%", "%info%", "%title%"});
    if (!required(cols, {"%no%", "%filename%"}, txt::kMsgMuTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      if (!cols.IsIntCell("%no%", r)) continue;
      IGCDBNode* n = tree->CreateNode(GLibFormatString("music/%d", cols.Int("%no%", r)).c_str());
      SetText(n, "filename", cols.Text("%filename%", r));
      n->GetLong("volume")->SetValue(cols.Int("%volume%", r));
      int32_t loop = 1;
      if (cols.Has("%loop%") && StartsWithNoCase(cols.Text("%loop%", r), 'f')) loop = 0;
      n->GetLong("loop")->SetValue(loop);
      n->GetLong("start_pos")->SetValue(cols.Int("%pos%", r));
      if (cols.Has("%info%")) SetText(n, "info", cols.Text("%info%", r));
      if (cols.Has("%title%")) SetText(n, "title", cols.Text("%title%", r));
    }
  }

  // Unlike the image tables, any non-empty `%no%` text is accepted and keyed by its leading
  // integer.
  if (OpenTable(reader, "_event")) {
    Columns cols(reader, {"%no%", "%label%", "%cg%", "%comment%", "%type%"});
    if (!required(cols, {"%no%", "%label%"}, txt::kMsgEventTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string no = cols.Text("%no%", r);
      if (no.empty()) continue;
      IGCDBNode* n = tree->CreateNode(GLibFormatString("event/%d", GLibScLeadingInt(no.c_str())).c_str());
      SetText(n, "label", cols.Text("%label%", r));
      if (cols.Has("%cg%")) n->GetLong("cg")->SetValue(cols.Int("%cg%", r));
      if (cols.Has("%comment%")) SetText(n, "comment", cols.Text("%comment%", r));
      if (cols.Has("%type%")) SetText(n, "type", cols.Text("%type%", r));
    }
  }

  // An empty type or one starting with l is local, and one starting with g is global. Any other
  // row is skipped. A missing `%default%` column stores 0.
  if (OpenTable(reader, "_variable")) {
    Columns cols(reader, {"%name%", "%type%", "%default%"});
    if (!required(cols, {"%name%", "%type%"}, txt::kMsgVaTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string name = cols.Text("%name%", r);
      if (name.empty()) continue;
      const std::string type = cols.Text("%type%", r);
      std::string path;
      if (type.empty() || StartsWithNoCase(type, 'l')) {
        path = "/variable/local/" + name;
      } else if (StartsWithNoCase(type, 'g')) {
        path = "/variable/global/" + name;
      } else {
        continue;
      }
      tree->GetLong(path.c_str())->SetValue(cols.Int("%default%", r));
    }
  }

  if (OpenTable(reader, "_define")) {
    Columns cols(reader, {"%name%", "%replace%"});
    if (!required(cols, {"%name%", "%replace%"}, txt::kMsgDefTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string name = cols.Text("%name%", r);
      if (name.empty()) continue;
      // Each name is stored under `define/` with its replacement text.
      SetText(tree->CreateNode("define"), name.c_str(), cols.Text("%replace%", r));
    }
  }

  if (OpenTable(reader, "_project")) {
    Columns cols(reader, {"%filename%", "%macro%"});
    if (!required(cols, {"%filename%"}, txt::kMsgPjTable)) return E_FAIL;
    int32_t files = 0;
    int32_t macros = 0;
    // `files` lists every non-empty file in row order. `macrofiles` lists the subset whose
    // `%macro%` cell starts with t, each array indexed by its own counter.
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string file = cols.Text("%filename%", r);
      if (file.empty()) continue;
      IGCDBNode* n = tree->CreateNode("project");
      n->GetStringArray("files")->SetString(file.c_str(), files++);
      if (cols.Has("%macro%") && StartsWithNoCase(cols.Text("%macro%", r), 't')) {
        n->GetStringArray("macrofiles")->SetString(file.c_str(), macros++);
      }
    }
  }

  if (OpenTable(reader, "_chapter")) {
    Columns cols(reader, {"%label%", "%title%", "%info%"});
    if (!required(cols, {"%label%"}, txt::kMsgCpTable)) return E_FAIL;
    for (int32_t r = 1; r < reader.GetRowCount(); ++r) {
      const std::string label = cols.Text("%label%", r);
      if (label.empty()) continue;
      // Stores `<label>/title` and `<label>/info` under `chapter`; either is empty when its column
      // is absent.
      IGCDBNode* n = tree->CreateNode("chapter");
      SetText(n, (label + "/title").c_str(), cols.Text("%title%", r));
      SetText(n, (label + "/info").c_str(), cols.Text("%info%", r));
    }
  }
  return S_OK;
}
