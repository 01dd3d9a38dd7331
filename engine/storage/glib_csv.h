// Tables: spreadsheet CSV text in Shift-JIS, or the compact binary form BCS
// (a 24-byte header and an LZSS body of row records, cells and a sealed
// string pool). Either form loads into one table of typed cells, addressed
// column first, row second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/storage/glib_stream.h"

enum : uint8_t {
  GLIB_CSV_EMPTY = 0,
  GLIB_CSV_INT = 1,
  GLIB_CSV_FLOAT = 2,
  GLIB_CSV_STRING = 3,
};

// One row: its cell count and the index of its first cell.
struct GLibCsvRow {
  int32_t count;
  int32_t first;
};

// One cell as stored in BCS: a type byte, three bytes of padding (written as
// zeros, never read) and a 32-bit value: the integer, the float's bits, or
// the text's offset in the string pool.
struct GLibCsvCell {
  uint8_t type;
  uint8_t padding[3];
  uint32_t value;

  int32_t AsInt() const { return static_cast<int32_t>(value); }
  float AsFloat() const;
};
static_assert(sizeof(GLibCsvRow) == 8 && sizeof(GLibCsvCell) == 8);

class GLibCsvRead : public GLibObject {
 public:
  static constexpr uint32_t kBcsHeaderSize = 24;

  GLibCsvRead() = default;
  ~GLibCsvRead() override = default;
  GLibCsvRead(const GLibCsvRead&) = delete;
  GLibCsvRead& operator=(const GLibCsvRead&) = delete;

  // False only when the path cannot be opened (through the stream manager).
  bool Open(const char* path);
  // Reads the stream from its position: BCS when the bytes are a valid BCS
  // block, CSV text otherwise. Always true; a CSV quote error leaves the
  // table empty.
  bool Load(IGStream* stream);
  // True when the bytes are a valid BCS block, which is then loaded.
  bool LoadBcs(const uint8_t* data, uint32_t length);
  // One pass over zero-terminated text: counting (fill false) sizes the
  // table, filling stores the cells. False on a quote error.
  bool ParseCsv(const char* text, bool fill);
  // False when the output takes fewer bytes than written.
  bool SaveBcs(IGStream* out);
  void Clear();

  int32_t GetRowCount() const { return m_rowCount; }
  // The cells of the widest row.
  int32_t GetMaxColumnCount() const { return m_columnCount; }
  int32_t GetCellCount() const { return m_cellCount; }
  // That row's cell count; 0 outside the table.
  int32_t GetColumnCount(int32_t row) const;
  // Null outside the table. Valid until the next Clear or Load.
  const GLibCsvCell* GetCell(int32_t column, int32_t row) const;
  uint8_t GetCellType(int32_t column, int32_t row) const;
  // Integers as they are, floats truncated toward zero, strings read as
  // decimal integers; 0 for an empty or absent cell.
  int32_t GetInt(int32_t column, int32_t row) const;
  float GetFloat(int32_t column, int32_t row) const;
  // Integers as "%d", floats as "%f", strings as stored; "" otherwise.
  std::string GetString(int32_t column, int32_t row) const;
  // The text at a string cell's pool offset; "" when it lies outside the pool.
  const char* GetPoolString(const GLibCsvCell* cell) const;

  const std::vector<char>& GetPool() const { return m_pool; }

 private:
  // LoadBcs past the magic; may leave the table half filled on failure.
  bool LoadBcsBlock(const uint8_t* data, uint32_t length);

  int32_t m_columnCount = 0;
  int32_t m_rowCount = 0;
  int32_t m_cellCount = 0;
  std::vector<char> m_pool;
  std::vector<GLibCsvRow> m_rows;
  std::vector<GLibCsvCell> m_cells;
};
