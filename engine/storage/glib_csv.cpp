/*
 * Loads a table of cells from either a compressed binary block or CSV text, and writes the binary
 * block back. Load tries LoadBcs first; text goes through ParseCsv twice, a counting pass that
 * sizes the pool, row records and cells, then a fill pass that writes into them, and a fill that
 * disagrees with its count empties the table. Each cell keeps a type and a 32-bit value, which
 * holds an int, a float's bits or an offset into the pool of NUL-terminated strings. The getters
 * convert between these types on each call and give 0 or empty text for a missing cell.
 */
#include "engine/storage/glib_csv.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "engine/core/glib_log.h"
#include "engine/storage/glib_csv_number.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/storage/storage_support.h"

namespace {

constexpr char kBcsMagic[4] = {'B', 'C', 'S', '\0'};

#pragma pack(push, 1)
// Packed, so the header is read and written byte for byte with memcpy, with no padding between the
// counts.
struct BcsHeader {
  char magic[4];
  uint32_t bodySize;
  int32_t rowRecords;
  int32_t columnCount;
  int32_t cellCount;
  int32_t poolSize;
};
#pragma pack(pop)
static_assert(sizeof(BcsHeader) == GLibCsvRead::kBcsHeaderSize);

bool IsLead(char c) { return GLibIsSjisLead(static_cast<uint8_t>(c)); }

// Bytes of the character at p: a lead byte takes the byte after it, unless
// that is the end of the text.
size_t CharLength(const char* p) { return IsLead(*p) && p[1] != '\0' ? 2 : 1; }

// Removes one pair of surrounding quotes when the text opens with a single
// quote (a doubled one is a quote character); false when it opens with one
// and does not close with one.
bool StripQuotePair(std::string_view& text) {
  // A text opening with a doubled quote is left whole: for example `""x` stays as it is.
  if (text.empty() || text[0] != '"') return true;
  if (text.size() > 1 && text[1] == '"') return true;
  // A lone `"` (size 1) or `"ab` has no closing quote and fails; `"ab"` becomes `ab`.
  if (text.size() < 2 || text.back() != '"') return false;
  text = text.substr(1, text.size() - 2);
  return true;
}

// Number shape: a digit at least, at most one point, at most one sign and
// only in front, nothing else; a quote that opens or closes the text is
// not looked at.
enum class Shape { kString, kInt, kFloat };
// The caller passes only non-empty content. For example, "-12" gives kInt, "+.5" gives kFloat, and
// "." (no digit) or "1-2" (a sign after the first character) give kString.
Shape ShapeOf(std::string_view content) {
  size_t lo = content[0] == '"' ? 1 : 0;
  size_t hi = content.size();
  if (hi > lo && content[hi - 1] == '"') --hi;
  int digits = 0;
  int points = 0;
  int signs = 0;
  for (size_t i = lo; i < hi; ++i) {
    const char c = content[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else if (c == '+' || c == '-') {
      if (i != lo) return Shape::kString;
      ++signs;
    } else {
      return Shape::kString;
    }
  }
  if (digits == 0 || points > 1 || signs > 1) return Shape::kString;
  return points == 1 ? Shape::kFloat : Shape::kInt;
}

// The float's bit pattern is kept in the cell's 32-bit value; AsFloat copies it back.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Saturates rather than overflowing the cast: 3e9 gives INT32_MAX and NaN gives 0. Values in range
// truncate toward zero, so -1.7 gives -1.
int32_t TruncateToInt(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

}  // namespace

float GLibCsvCell::AsFloat() const {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

void GLibCsvRead::Clear() {
  m_pool.clear();
  m_rows.clear();
  m_cells.clear();
  m_columnCount = 0;
  m_rowCount = 0;
  m_cellCount = 0;
}

// ---------------------------------------------------------------------------
// Reading

bool GLibCsvRead::Open(const char* path) {
  ref_ptr<IGStream> stream = GLibOpenStream(path);
  if (!stream.IsValid()) return false;
  return Load(stream.Get());
}

bool GLibCsvRead::Load(IGStream* stream) {
  Clear();
  if (stream == nullptr) return true;
  const uint32_t size = stream->GetSize();
  // One more byte than the stream holds, so the text always ends in the '\0' that ParseCsv stops
  // at.
  std::unique_ptr<char[]> bytes(new char[size_t{size} + 1]);
  const uint32_t got = size == 0 ? 0 : stream->Read(bytes.get(), size);
  bytes[got] = '\0';
  // A block that opens with the magic but fails its checks falls through here and is parsed as
  // text.
  if (LoadBcs(reinterpret_cast<const uint8_t*>(bytes.get()), got)) return true;
  // When the counting pass fails it has written nothing, so the table stays as Clear left it. Load
  // returns true whether or not the text parsed.
  if (ParseCsv(bytes.get(), false) && !ParseCsv(bytes.get(), true)) Clear();
  return true;
}

bool GLibCsvRead::LoadBcs(const uint8_t* data, uint32_t length) {
  Clear();
  if (data == nullptr || length < kBcsHeaderSize) return false;
  if (std::memcmp(data, kBcsMagic, sizeof kBcsMagic) != 0) return false;  // plain CSV text
  if (LoadBcsBlock(data, length)) return true;
  Clear();
  GLibDefaultDebugTrace.Printf("table: damaged BCS block of %u bytes", length);
  return false;
}

bool GLibCsvRead::LoadBcsBlock(const uint8_t* data, uint32_t length) {
  BcsHeader header;
  // Copied rather than cast, since the data may not be aligned for the header.
  std::memcpy(&header, data, sizeof header);
  if (header.rowRecords < 0 || header.cellCount < 0 || header.poolSize < 0 || header.columnCount < 0) {
    return false;
  }
  const uint8_t* coded = data + kBcsHeaderSize;
  const uint32_t codedSize = length - kBcsHeaderSize;
  // The body must be one the coded bytes can hold before it is allocated.
  if (header.bodySize == 0 || codedSize == 0 ||
      uint64_t{header.bodySize} > uint64_t{codedSize} * GLibLZSS::kMaxExpansion) {
    return false;
  }
  // The row and cell tables take 8 bytes a record at the front of the body, summed in 64 bits. For
  // example, 3 rows and 10 cells need 104 bytes of the body.
  const uint64_t tables = (uint64_t{static_cast<uint32_t>(header.rowRecords)} +
                           static_cast<uint32_t>(header.cellCount)) * 8;
  if (tables > header.bodySize) return false;

  std::vector<uint8_t> body(header.bodySize);
  GLibLZSS lzss;
  if (lzss.DecodeChecked(coded, codedSize, body.data(), header.bodySize, nullptr) != S_OK) return false;

  std::vector<GLibCsvRow> rows(static_cast<size_t>(header.rowRecords));
  std::vector<GLibCsvCell> cells(static_cast<size_t>(header.cellCount));
  const size_t rowBytes = rows.size() * sizeof(GLibCsvRow);
  if (!rows.empty()) std::memcpy(rows.data(), body.data(), rowBytes);
  if (!cells.empty()) std::memcpy(cells.data(), body.data() + rowBytes, cells.size() * sizeof(GLibCsvCell));

  // The bytes after the two tables are a sealed stream that holds the string pool.
  ref_ptr<GLibMemStream> rest(new GLibMemStream(body.data() + tables, static_cast<uint32_t>(body.size() - tables)));
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  if (!sealed->Load(rest.Get())) return false;
  if (static_cast<uint32_t>(header.poolSize) > sealed->GetSize()) return false;
  std::vector<char> pool(static_cast<size_t>(header.poolSize));
  sealed->Seek(0);
  if (!pool.empty() && sealed->Read(pool.data(), static_cast<uint32_t>(pool.size())) != pool.size()) return false;

  // Every row and every text must lie inside the table.
  for (const GLibCsvRow& r : rows) {
    // Summed in 64 bits, so that first = INT32_MAX with count 1 cannot wrap past the check.
    if (r.count < 0 || r.first < 0 || int64_t{r.first} + r.count > header.cellCount) return false;
  }
  for (GLibCsvCell& c : cells) {
    if (c.type > GLIB_CSV_STRING) return false;
    // An empty pool rejects every string cell, since any offset is then >= 0. A pool whose last
    // byte is '\0' keeps each string terminated.
    if (c.type == GLIB_CSV_STRING && (c.value >= pool.size() || pool.back() != '\0')) return false;
  }

  // The members change only after every check has passed; on a failure LoadBcs clears them.
  m_rowCount = header.rowRecords;
  m_columnCount = header.columnCount;
  m_cellCount = header.cellCount;
  m_rows = std::move(rows);
  m_cells = std::move(cells);
  m_pool = std::move(pool);
  return true;
}

bool GLibCsvRead::ParseCsv(const char* text, bool fill) {
  if (text == nullptr) return false;
  int64_t cellIndex = 0;
  int64_t row = 0;
  int64_t columns = 0;
  int64_t inRow = 0;
  size_t poolBytes = 0;
  // Keeps cellIndex + 1 within int32, since the counts are stored as int32.
  constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max() - 1;

  const char* p = text;
  for (;;) {
    // Find the cell's end: a comma, a carriage return or the end, outside quotes.
    const char* start = p;
    bool quoted = false;
    for (;;) {
      const char c = *p;
      if (!quoted) {
        // A quote opens quoted mode wherever it appears outside quotes, so in a"b,c"d the comma
        // does not end the cell.
        if (c == '"') {
          quoted = true;
          ++p;
        } else if (c == ',' || c == '\r' || c == '\0') {
          break;
        } else {
          // A double-byte character is stepped over whole, so its second byte is never taken for a
          // comma or a quote.
          p += CharLength(p);
        }
      } else if (c == '\0') {
        return false;  // unterminated quote
      } else if (c == '"') {
        // Inside quotes a doubled quote is a literal quote and does not close them.
        if (p[1] == '"') {
          p += 2;
        } else {
          quoted = false;
          ++p;
        }
      } else {
        p += CharLength(p);
      }
    }

    std::string_view content(start, static_cast<size_t>(p - start));
    // Drops the outer quotes, so `"12"` takes the shape of 12 and gives an int cell.
    if (!content.empty() && content[0] == '"') {
      if (content.size() < 2 || content.back() != '"') return false;
      content = content.substr(1, content.size() - 2);
    }

    GLibCsvCell cell{};
    if (!content.empty()) {
      const Shape shape = ShapeOf(content);
      std::string_view inner = content;
      if (!StripQuotePair(inner)) return false;
      if (shape == Shape::kInt) {
        cell.type = GLIB_CSV_INT;
        // Copied into a std::string because the converter takes NUL-terminated text.
        cell.value = static_cast<uint32_t>(GLibCsvTextToInt(std::string(inner).c_str()));
      } else if (shape == Shape::kFloat) {
        cell.type = GLIB_CSV_FLOAT;
        cell.value = FloatBits(static_cast<float>(GLibCsvTextToDouble(std::string(inner).c_str())));
      } else {
        cell.type = GLIB_CSV_STRING;
        cell.value = static_cast<uint32_t>(poolBytes);
        // The text with its doubled quotes made single, straight into the
        // pool when filling (only its length when counting).
        char* out = nullptr;
        if (fill) {
          // The fill pass writes into the pool the counting pass sized: the counted bytes plus one
          // per column.
          if (poolBytes + 1 > m_pool.size()) return false;  // not the text that was counted
          out = m_pool.data() + poolBytes;
        }
        const size_t room = fill ? m_pool.size() - poolBytes - 1 : SIZE_MAX;
        size_t n = 0;
        for (size_t i = 0; i < inner.size();) {
          const char c = inner[i];
          size_t take = 1;
          // A lead byte that is the last byte of the text is taken alone.
          if (IsLead(c) && i + 1 < inner.size()) {
            take = 2;
          } else if (c == '"') {
            // Any quote left inside must be doubled; the pair writes one quote, so `a""b` stores
            // the three bytes a"b.
            if (i + 1 >= inner.size() || inner[i + 1] != '"') return false;  // a lone quote
          }
          if (out != nullptr) {
            if (n + take > room) return false;  // not the text that was counted
            std::memcpy(out + n, inner.data() + i, take);
          }
          n += take;
          i += c == '"' ? 2 : take;
        }
        // Keeps every pool offset within the cell's 32-bit value.
        if (poolBytes > UINT32_MAX - n - 1) return false;
        if (out != nullptr) out[n] = '\0';
        poolBytes += n + 1;
      }
    }

    if (fill) {
      if (cellIndex >= static_cast<int64_t>(m_cells.size()) || row >= static_cast<int64_t>(m_rows.size())) {
        return false;  // not the text that was counted
      }
      m_cells[static_cast<size_t>(cellIndex)] = cell;
      ++m_rows[static_cast<size_t>(row)].count;
    }
    ++cellIndex;
    ++inRow;
    if (cellIndex > kMaxCount) return false;

    const char end = *p;
    if (end == ',') {
      ++p;
    } else {
      // A carriage return or the end of the text closes the row, and columns keeps the widest
      // row's cell count.
      columns = std::max(columns, inRow);
      inRow = 0;
      ++row;
      if (fill) {
        if (row >= static_cast<int64_t>(m_rows.size())) return false;
        // The next row's record starts at the current cell. The text "a,b\r\nc" gives 3 cells,
        // records {2,0},{1,2},{0,3} (count, first) and a row count of 2; the last record is empty.
        m_rows[static_cast<size_t>(row)] = GLibCsvRow{0, static_cast<int32_t>(cellIndex)};
      }
      if (end == '\0') break;
      ++p;  // the carriage return
    }
    // A line feed is skipped only straight after a comma or a carriage return; anywhere else it is
    // cell text. Text ending in "\r\n" therefore gains a row holding one empty cell.
    if (*p == '\n') ++p;
  }

  if (!fill) {
    Clear();
    // The counts are set below on the counting pass as well; the fill pass then sets the same
    // values again.
    m_pool.assign(poolBytes + static_cast<size_t>(columns), '\0');
    m_rows.assign(static_cast<size_t>(row) + 1, GLibCsvRow{0, 0});
    m_cells.assign(static_cast<size_t>(cellIndex), GLibCsvCell{});
  }
  m_columnCount = static_cast<int32_t>(columns);
  m_rowCount = static_cast<int32_t>(row);
  m_cellCount = static_cast<int32_t>(cellIndex);
  return true;
}

// ---------------------------------------------------------------------------
// Writing

bool GLibCsvRead::SaveBcs(IGStream* out) {
  if (out == nullptr) return false;
  // The body is laid out as LoadBcsBlock reads it: the row records, the cells, then the sealed
  // pool. The header's bodySize is its size before compression.
  ref_ptr<GLibMemStream> body(new GLibMemStream());
  const auto rowBytes = static_cast<uint32_t>(m_rows.size() * sizeof(GLibCsvRow));
  const auto cellBytes = static_cast<uint32_t>(m_cells.size() * sizeof(GLibCsvCell));
  if (rowBytes != 0 && body->Write(m_rows.data(), rowBytes) != rowBytes) return false;
  if (cellBytes != 0 && body->Write(m_cells.data(), cellBytes) != cellBytes) return false;
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  sealed->Seek(0);
  const auto poolBytes = static_cast<uint32_t>(m_pool.size());
  if (poolBytes != 0 && sealed->Write(m_pool.data(), poolBytes) != poolBytes) return false;
  if (sealed->Save(body.Get()) == 0) return false;

  BcsHeader header;
  std::memcpy(header.magic, kBcsMagic, sizeof kBcsMagic);
  header.bodySize = body->GetSize();
  // Counts every row record, including the empty one after the last row.
  header.rowRecords = static_cast<int32_t>(m_rows.size());
  header.columnCount = m_columnCount;
  header.cellCount = static_cast<int32_t>(m_cells.size());
  header.poolSize = static_cast<int32_t>(poolBytes);

  std::vector<uint8_t> plain(body->GetSize());
  body->Seek(0);
  if (body->Read(plain.data(), static_cast<uint32_t>(plain.size())) != plain.size()) return false;
  ref_ptr<IGBuffer> coded = GLibLZSSCompressToBuffer(plain.data(), static_cast<uint32_t>(plain.size()));
  if (!coded.IsValid()) return false;
  if (out->Write(&header, sizeof header) != sizeof header) return false;
  return out->Write(coded->GetData(), coded->GetSize()) == coded->GetSize();
}

// ---------------------------------------------------------------------------
// Cells

int32_t GLibCsvRead::GetColumnCount(int32_t row) const {
  // Gives the number of cells in that row, not the table's widest row count.
  if (row < 0 || row >= m_rowCount || static_cast<size_t>(row) >= m_rows.size()) return 0;
  return m_rows[static_cast<size_t>(row)].count;
}

const GLibCsvCell* GLibCsvRead::GetCell(int32_t column, int32_t row) const {
  if (row < 0 || row >= m_rowCount || static_cast<size_t>(row) >= m_rows.size()) return nullptr;
  const GLibCsvRow& r = m_rows[static_cast<size_t>(row)];
  if (column < 0 || column >= r.count) return nullptr;
  // Columns count from the row's first cell, so a short row gives null past its own end.
  const int64_t index = int64_t{r.first} + column;
  if (index < 0 || index >= static_cast<int64_t>(m_cells.size())) return nullptr;
  return &m_cells[static_cast<size_t>(index)];
}

uint8_t GLibCsvRead::GetCellType(int32_t column, int32_t row) const {
  const GLibCsvCell* c = GetCell(column, row);
  return c == nullptr ? uint8_t{GLIB_CSV_EMPTY} : c->type;
}

const char* GLibCsvRead::GetPoolString(const GLibCsvCell* cell) const {
  if (cell == nullptr || cell->value >= m_pool.size() || m_pool.back() != '\0') return "";
  return m_pool.data() + cell->value;
}

int32_t GLibCsvRead::GetInt(int32_t column, int32_t row) const {
  const GLibCsvCell* c = GetCell(column, row);
  if (c == nullptr) return 0;
  switch (c->type) {
    case GLIB_CSV_INT:
      return c->AsInt();
    case GLIB_CSV_FLOAT:
      return TruncateToInt(c->AsFloat());
    case GLIB_CSV_STRING:
      // A string cell's text is converted again on each call.
      return GLibCsvTextToInt(GetPoolString(c));
    default:
      return 0;
  }
}

float GLibCsvRead::GetFloat(int32_t column, int32_t row) const {
  const GLibCsvCell* c = GetCell(column, row);
  if (c == nullptr) return 0.0f;
  switch (c->type) {
    case GLIB_CSV_INT:
      return static_cast<float>(c->AsInt());
    case GLIB_CSV_FLOAT:
      return c->AsFloat();
    case GLIB_CSV_STRING:
      return static_cast<float>(GLibCsvTextToDouble(GetPoolString(c)));
    default:
      return 0.0f;
  }
}

std::string GLibCsvRead::GetString(int32_t column, int32_t row) const {
  const GLibCsvCell* c = GetCell(column, row);
  if (c == nullptr) return std::string();
  switch (c->type) {
    case GLIB_CSV_INT:
      return std::to_string(c->AsInt());
    case GLIB_CSV_FLOAT: {
      // "%f" without the locale's decimal point.
      char text[400];
      // Fixed notation with six decimals, so 1.5f gives "1.500000".
      const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(c->AsFloat()),
                                   std::chars_format::fixed, 6);
      return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
    }
    case GLIB_CSV_STRING:
      return GetPoolString(c);
    default:
      return std::string();
  }
}
