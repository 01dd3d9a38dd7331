/*
 * Tests the table reader GLibCsvRead: loading CSV text, typing each cell as int, float, string or
 * empty, converting between those types, and saving to and loading from the LZSS-coded BCS block
 * form. Text goes in through an in-memory stream built by LoadText. SaveBcs writes a table to a
 * memory stream and returns its bytes, which the BCS tests feed back through Load or LoadBcs.
 * Blocks built by CraftBcs, random bytes and damaged blocks check that bad input is refused and
 * leaves zero rows. The last tests open tables by path through the stream manager singleton and
 * make a short write fail the save.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "engine/core/glib_if_singleton.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_csv_number.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/storage/tests/archive_test_env.h"

using namespace archive_test;

namespace {

// Copies the characters of s byte for byte, with no terminating zero.
Bytes TextOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A failed load is recorded as a non-fatal expectation, so the calling test goes on with whatever
// the table then holds.
void LoadText(GLibCsvRead& t, const std::string& text) {
  EXPECT_TRUE(t.Load(storage_test::MemStreamOf(TextOf(text)).Get()));
}

// A failed save is recorded, but the bytes written so far are still returned.
Bytes SaveBcs(GLibCsvRead& t) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  EXPECT_TRUE(t.SaveBcs(out.Get()));
  return storage_test::ReadAll(out.Get());
}

// Reading stops at the first character that cannot continue the number, after leading blanks: "
// \t-12x" gives -12. Values past 32 bits saturate to the int32 limits instead of wrapping. For
// doubles, an exponent with no digits ("1e") is ignored, and hex or "inf" read as zero.
TEST(TableNumber, ReadsDecimalTextLikeTheRuntime) {
  EXPECT_EQ(GLibCsvTextToInt(" \t-12x"), -12);
  EXPECT_EQ(GLibCsvTextToInt("+7"), 7);
  EXPECT_EQ(GLibCsvTextToInt("abc"), 0);
  EXPECT_EQ(GLibCsvTextToInt("-"), 0);
  EXPECT_EQ(GLibCsvTextToInt("99999999999"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(GLibCsvTextToInt("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(GLibCsvTextToInt("-99999999999999999999"), std::numeric_limits<int32_t>::min());

  EXPECT_EQ(GLibCsvTextToDouble("1e3"), 1000.0);
  EXPECT_EQ(GLibCsvTextToDouble("  .5e-1x"), 0.05);
  EXPECT_EQ(GLibCsvTextToDouble("+2.75"), 2.75);
  EXPECT_EQ(GLibCsvTextToDouble("1e"), 1.0);
  EXPECT_EQ(GLibCsvTextToDouble("e5"), 0.0);
  EXPECT_EQ(GLibCsvTextToDouble("."), 0.0);
  EXPECT_EQ(GLibCsvTextToDouble("0x10"), 0.0);
  EXPECT_EQ(GLibCsvTextToDouble("inf"), 0.0);
}

// The first line of nine cells ended by CR LF, and nothing after it.
TEST(TableCsv, TypesCellsOfAFirstLine) {
  GLibCsvRead t;
  // The empty text after the final CR LF still counts as a row holding one empty cell, so there
  // are two rows.
  LoadText(t, "1,2.5,abc,,-7,+.5,1e3,\"x,y\",\"\"\"\"\r\n");
  ASSERT_EQ(t.GetRowCount(), 2);
  EXPECT_EQ(t.GetMaxColumnCount(), 9);
  EXPECT_EQ(t.GetColumnCount(0), 9);
  EXPECT_EQ(t.GetColumnCount(1), 1);
  EXPECT_EQ(t.GetCellType(0, 1), GLIB_CSV_EMPTY);

  // "1e3" is typed as a string, although GLibCsvTextToDouble reads it as 1000, so cell typing
  // accepts no exponent; "+.5" is a float.
  const uint8_t types[] = {GLIB_CSV_INT, GLIB_CSV_FLOAT, GLIB_CSV_STRING, GLIB_CSV_EMPTY, GLIB_CSV_INT,
                           GLIB_CSV_FLOAT, GLIB_CSV_STRING, GLIB_CSV_STRING, GLIB_CSV_STRING};
  // GetCellType and the getters take the column first, then the row.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(t.GetCellType(c, 0), types[c]) << c;
  EXPECT_EQ(t.GetInt(0, 0), 1);
  EXPECT_EQ(t.GetFloat(1, 0), 2.5f);
  EXPECT_EQ(t.GetString(2, 0), "abc");
  EXPECT_EQ(t.GetString(3, 0), "");
  EXPECT_EQ(t.GetInt(4, 0), -7);
  EXPECT_EQ(t.GetFloat(5, 0), 0.5f);
  EXPECT_EQ(t.GetString(6, 0), "1e3");
  EXPECT_EQ(t.GetString(7, 0), "x,y");
  EXPECT_EQ(t.GetString(8, 0), "\"");
  // The pool: the strings, each with its zero, then one zero per column.
  const std::string pool = std::string("abc") + '\0' + "1e3" + '\0' + "x,y" + '\0' + "\"" + '\0' +
                           std::string(9, '\0');
  // Int, float and empty cells add nothing to the pool; the strings appear in left-to-right cell
  // order.
  EXPECT_EQ(std::string(t.GetPool().begin(), t.GetPool().end()), pool);
}

TEST(TableCsv, NumberShapes) {
  struct Case {
    const char* cell;
    uint8_t type;
    const char* text;
  } cases[] = {
      {"-", GLIB_CSV_STRING, "-"},
      {".", GLIB_CSV_STRING, "."},
      {"1-2", GLIB_CSV_STRING, "1-2"},
      {"--1", GLIB_CSV_STRING, "--1"},
      {"1.2.3", GLIB_CSV_STRING, "1.2.3"},
      {" 1", GLIB_CSV_STRING, " 1"},
      {"\"12\"", GLIB_CSV_INT, "12"},
      {"\"\"\"12\"\"\"", GLIB_CSV_STRING, "\"12\""},
      {"-0.25", GLIB_CSV_FLOAT, "-0.250000"},
      {"7.", GLIB_CSV_FLOAT, "7.000000"},
      {"0042", GLIB_CSV_INT, "42"},
      {"99999999999", GLIB_CSV_INT, "2147483647"},
  };
  // Each cell is loaded alone, with no line end. Only a cell whose whole text is a number gets a
  // number type: a leading blank, a second sign or a second dot makes it a string. Outer quotes
  // are removed before typing, so a quoted 12 is an int, while quotes left inside keep the cell a
  // string. Float cells read back with six decimals, and int cells as plain decimal: "0042" gives
  // "42", and an overflowing value gives 2147483647.
  for (const Case& c : cases) {
    GLibCsvRead t;
    LoadText(t, c.cell);
    EXPECT_EQ(t.GetCellType(0, 0), c.type) << c.cell;
    EXPECT_EQ(t.GetString(0, 0), c.text) << c.cell;
  }
}

TEST(TableCsv, ConversionsBetweenTypes) {
  GLibCsvRead t;
  LoadText(t, "2.75,-2.75,2.5,3,42abc,\"\"\"x\"\"\"");
  // Float to int truncates toward zero: 2.75 gives 2 and -2.75 gives -2.
  EXPECT_EQ(t.GetInt(0, 0), 2);
  EXPECT_EQ(t.GetInt(1, 0), -2);
  EXPECT_EQ(t.GetString(2, 0), "2.500000");
  EXPECT_EQ(t.GetFloat(3, 0), 3.0f);
  EXPECT_EQ(t.GetString(3, 0), "3");
  // A string cell converts by reading its leading number, so "42abc" gives 42 as an int and 42.0
  // as a float.
  EXPECT_EQ(t.GetInt(4, 0), 42);
  EXPECT_EQ(t.GetFloat(4, 0), 42.0f);
  EXPECT_EQ(t.GetString(5, 0), "\"x\"");
  // Outside the table: zeros, empty text, no cell.
  EXPECT_EQ(t.GetCell(6, 0), nullptr);
  EXPECT_EQ(t.GetCell(-1, 0), nullptr);
  EXPECT_EQ(t.GetCell(0, 1), nullptr);
  EXPECT_EQ(t.GetInt(0, -1), 0);
  EXPECT_EQ(t.GetString(9, 9), "");
  // A row index past the table has zero columns.
  EXPECT_EQ(t.GetColumnCount(5), 0);
}

TEST(TableCsv, LineEnds) {
  GLibCsvRead t;
  // A line feed alone stays in the cell; one right after a comma or a
  // carriage return is dropped; a lone carriage return ends the row.
  LoadText(t, "a\nb,\nc\rd,e\r\n");
  // Trace: "a\nb" is cell 0, and the LF after the comma is dropped. "c" is cut by the lone CR,
  // which ends row 0. "d,e\r\n" is row 1, and the empty rest is row 2, with one empty cell.
  ASSERT_EQ(t.GetRowCount(), 3);
  EXPECT_EQ(t.GetColumnCount(0), 2);
  EXPECT_EQ(t.GetString(0, 0), "a\nb");
  EXPECT_EQ(t.GetString(1, 0), "c");
  EXPECT_EQ(t.GetString(0, 1), "d");
  EXPECT_EQ(t.GetString(1, 1), "e");
  EXPECT_EQ(t.GetColumnCount(2), 1);

  // Empty text still gives one row of one empty cell, and loading again replaces the earlier
  // contents of the same object.
  LoadText(t, "");
  EXPECT_EQ(t.GetRowCount(), 1);
  EXPECT_EQ(t.GetColumnCount(0), 1);
}

TEST(TableCsv, QuoteErrorsLeaveAnEmptyTable) {
  // The texts break quoting in turn: an unclosed quote, text after a closing quote, a quote inside
  // an unquoted cell, a doubled quote with no closing quote, and an unclosed quote across a lone
  // LF.
  for (const char* text : {"a,\"unterminated\r\nb", "\"ab\"cd,e", "ab\"cd\",e", "x,\"a\"\"", "\"a\nb"}) {
    GLibCsvRead t;
    // The table is filled first, to show that a failing text drops the old contents instead of
    // keeping them.
    LoadText(t, "old,table");
    // LoadText expects Load to succeed, so a quote error is not a load failure; it only leaves the
    // table empty.
    LoadText(t, text);
    EXPECT_EQ(t.GetRowCount(), 0) << text;
    EXPECT_EQ(t.GetCell(0, 0), nullptr) << text;
  }
}

TEST(TableCsv, DoubleByteCharactersStayWhole) {
  GLibCsvRead t;
  // ソ (83 5C) and ポ (83 7C), and a lead byte whose trail is a quote position.
  LoadText(t, "\x83\x5C\x83\x7C,\"\x83\x5C,\"\r\n\x82\xa0");
  EXPECT_EQ(t.GetString(0, 0), "\x83\x5C\x83\x7C");
  EXPECT_EQ(t.GetString(1, 0), "\x83\x5C,");
  EXPECT_EQ(t.GetString(0, 1), "\x82\xa0");
  // A lead byte at the very end is kept alone.
  LoadText(t, "ab\x83");
  EXPECT_EQ(t.GetString(0, 0), "ab\x83");
}

// ---------------------------------------------------------------------------
// BCS

class TableBcs : public ArchiveTest {
 protected:
  QuietDebugOutput m_quiet;
};

TEST_F(TableBcs, RoundTripKeepsTheCells) {
  GLibCsvRead csv;
  // Four rows of three columns; the last row is three empty cells.
  LoadText(csv, "id,name,score\r\n1,\"\x83\x5C\x83\x7C\",2.5\r\n2,\"a \"\"b\"\"\",-3\r\n,,\r\n");
  const Bytes bcs = SaveBcs(csv);
  // The first 24 bytes are the fixed header: the magic at 0, the decoded body size at 4, and four
  // 32-bit fields from 8, as CraftBcs lays them out. The coded body follows.
  ASSERT_GE(bcs.size(), 24u);
  EXPECT_EQ(std::memcmp(bcs.data(), "BCS\0", 4), 0);

  GLibCsvRead back;
  ASSERT_TRUE(back.Load(storage_test::MemStreamOf(bcs).Get()));
  // A loaded BCS keeps its end record as an extra row with zero columns, so it has one row more
  // than the CSV it came from.
  EXPECT_EQ(back.GetRowCount(), csv.GetRowCount() + 1);
  EXPECT_EQ(back.GetColumnCount(csv.GetRowCount()), 0);  // the end record
  EXPECT_EQ(back.GetMaxColumnCount(), csv.GetMaxColumnCount());
  EXPECT_EQ(back.GetCellCount(), csv.GetCellCount());
  for (int r = 0; r < csv.GetRowCount(); ++r) {
    ASSERT_EQ(back.GetColumnCount(r), csv.GetColumnCount(r));
    for (int c = 0; c < csv.GetColumnCount(r); ++c) {
      EXPECT_EQ(back.GetCellType(c, r), csv.GetCellType(c, r)) << c << "," << r;
      EXPECT_EQ(back.GetString(c, r), csv.GetString(c, r)) << c << "," << r;
    }
  }

  // Saving the loaded table again gives the same header counts.
  const Bytes again = SaveBcs(back);
  // An equal header means the end-record row of the loaded table is not counted again as a row
  // record.
  EXPECT_EQ(Bytes(again.begin(), again.begin() + 24), Bytes(bcs.begin(), bcs.begin() + 24));
}

TEST_F(TableBcs, SmallPoolIsSealedPaddedToAHundredBytes) {
  GLibCsvRead csv;
  LoadText(csv, "abcdefgh");  // 8 bytes, its zero, one column zero
  // Eight characters, the string's zero and one column zero make 10.
  ASSERT_EQ(csv.GetPool().size(), 10u);
  const Bytes bcs = SaveBcs(csv);
  uint32_t bodySize;
  int32_t poolSize;
  // Offset 4 holds the decoded body size, and offset 20 the pool size, the last of the four header
  // fields.
  std::memcpy(&bodySize, bcs.data() + 4, 4);
  std::memcpy(&poolSize, bcs.data() + 20, 4);
  EXPECT_EQ(poolSize, 10);

  Bytes body(bodySize);
  GLibLZSS lzss;
  // The coded bytes start after the 24-byte header and must decode to exactly bodySize bytes.
  ASSERT_EQ(lzss.DecodeChecked(bcs.data() + 24, static_cast<uint32_t>(bcs.size() - 24), body.data(), bodySize,
                               nullptr),
            S_OK);
  // Row and cell records are 8 bytes each. This one-cell table has its row record and the end
  // record, and the sealed pool starts right after them.
  const size_t tables = 2 * 8 + 1 * 8;  // two row records, one cell
  ref_ptr<GLibMemStream> rest = storage_test::MemStreamOf(Bytes(body.begin() + tables, body.end()));
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  ASSERT_TRUE(sealed->Load(rest.Get()));
  Bytes expected = TextOf("abcdefgh");
  // The sealed pool is padded with zeros up to 100 bytes, while the header keeps the real size,
  // 10.
  expected.resize(100, 0);
  EXPECT_EQ(storage_test::ReadAll(sealed.Get()), expected);

  GLibCsvRead back;
  // Only the 10 bytes named by the header's pool size become the pool, out of the 100 sealed ones.
  ASSERT_TRUE(back.LoadBcs(bcs.data(), static_cast<uint32_t>(bcs.size())));
  EXPECT_EQ(back.GetPool().size(), 10u);
  EXPECT_EQ(back.GetString(0, 0), "abcdefgh");
}

// A block made by hand: rows, cells and pool as given, header fields after
// the edit.
struct BcsParts {
  // Written raw, 8 bytes per record, as cell count then first-cell index, as the cases below show.
  std::vector<GLibCsvRow> rows;
  std::vector<GLibCsvCell> cells;
  std::string pool;
  // The deltas and the override make the header disagree with the body; each starts as no change.
  uint32_t bodySizeDelta = 0;
  int32_t rowRecordsDelta = 0;
  int32_t cellCountDelta = 0;
  // -1 means the real length of pool is written.
  int32_t poolSizeOverride = -1;
};

// Builds the row records, then the cell records, then the pool in a sealed stream. The whole plain
// body is LZSS-coded and put behind a 24-byte header carrying the "BCS" magic and zero, the body
// size and four counts.
Bytes CraftBcs(const BcsParts& p) {
  ref_ptr<GLibMemStream> body(new GLibMemStream());
  // Copies straight from memory, so GLibCsvRow and GLibCsvCell must each be 8 bytes.
  body->Write(p.rows.data(), static_cast<uint32_t>(p.rows.size() * 8));
  body->Write(p.cells.data(), static_cast<uint32_t>(p.cells.size() * 8));
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  sealed->Write(p.pool.data(), static_cast<uint32_t>(p.pool.size()));
  sealed->Save(body.Get());
  const Bytes plain = storage_test::ReadAll(body.Get());
  ref_ptr<IGBuffer> coded = GLibLZSSCompressToBuffer(plain.data(), static_cast<uint32_t>(plain.size()));
  Bytes out(24);
  std::memcpy(out.data(), "BCS", 4);
  const uint32_t bodySize = static_cast<uint32_t>(plain.size()) + p.bodySizeDelta;
  // The fields at offset 8 are the row record count, a constant 1, the cell count and the pool
  // size.
  const int32_t fields[4] = {static_cast<int32_t>(p.rows.size()) + p.rowRecordsDelta, 1,
                             static_cast<int32_t>(p.cells.size()) + p.cellCountDelta,
                             p.poolSizeOverride >= 0 ? p.poolSizeOverride : static_cast<int32_t>(p.pool.size())};
  std::memcpy(out.data() + 4, &bodySize, 4);
  std::memcpy(out.data() + 8, fields, 16);
  out.insert(out.end(), coded->GetData(), coded->GetData() + coded->GetSize());
  return out;
}

TEST_F(TableBcs, InconsistentBlocksAreRefused) {
  // Row 0 has 2 cells starting at cell 0, and the end record has 0 cells starting at 2. The string
  // cell points at pool offset 0, "ab", and the int cell holds 5.
  const BcsParts good{{{2, 0}, {0, 2}}, {{GLIB_CSV_STRING, {}, 0}, {GLIB_CSV_INT, {}, 5}}, std::string("ab\0\0", 4)};
  {
    GLibCsvRead t;
    const Bytes bcs = CraftBcs(good);
    ASSERT_TRUE(t.LoadBcs(bcs.data(), static_cast<uint32_t>(bcs.size())));
    EXPECT_EQ(t.GetString(0, 0), "ab");
    EXPECT_EQ(t.GetInt(1, 0), 5);
  }
  std::vector<std::pair<const char*, BcsParts>> cases;
  auto add = [&](const char* what, const std::function<void(BcsParts&)>& edit) {
    BcsParts p = good;
    edit(p);
    cases.emplace_back(what, p);
  };
  add("row past the cells", [](BcsParts& p) { p.rows[0] = {3, 0}; });
  add("negative row start", [](BcsParts& p) { p.rows[0] = {1, -1}; });
  add("negative count", [](BcsParts& p) { p.cellCountDelta = -3; });
  // Offset 4 is the pool's length, so the text would start outside the pool.
  add("text past the pool", [](BcsParts& p) { p.cells[0].value = 4; });
  // With no zero at its end, the pool cannot end the last string.
  add("pool without its last zero", [](BcsParts& p) { p.pool = "abcd"; });
  add("unknown cell type", [](BcsParts& p) { p.cells[1].type = 9; });
  // 101 is one byte more than the 100 bytes a small pool is sealed to.
  add("pool larger than sealed", [](BcsParts& p) { p.poolSizeOverride = 101; });
  // 100 more row records claim 800 bytes more than the body holds.
  add("tables larger than the body", [](BcsParts& p) { p.rowRecordsDelta = 100; });
  // The header asks for one decoded byte more than the coding yields.
  add("body larger than its coding", [](BcsParts& p) { p.bodySizeDelta = 1; });
  add("body beyond any coding", [](BcsParts& p) { p.bodySizeDelta = 0x7FFFFFFF; });
  for (const auto& [what, parts] : cases) {
    GLibCsvRead t;
    const Bytes bcs = CraftBcs(parts);
    EXPECT_FALSE(t.LoadBcs(bcs.data(), static_cast<uint32_t>(bcs.size()))) << what;
    // A refused block leaves no rows behind.
    EXPECT_EQ(t.GetRowCount(), 0) << what;
    // Load then reads the bytes as CSV text, without failing.
    EXPECT_TRUE(t.Load(storage_test::MemStreamOf(bcs).Get())) << what;
  }
}

// Random bytes, alone or behind the magic, and damaged real blocks: the
// reader either refuses them or loads a table that answers within bounds.
TEST_F(TableBcs, RandomBytesFailCleanly) {
  GLibCsvRead csv;
  LoadText(csv, "a,1,2.5\r\n\"q\"\"\",,x\r\n");
  const Bytes good = SaveBcs(csv);
  // A fixed seed makes every run test the same bytes.
  std::mt19937 rng(99);
  // Three runs of 200: random bytes, two flipped bits in a good block, and cut-short good blocks.
  for (int k = 0; k < 600; ++k) {
    Bytes b;
    if (k < 200) {
      b.resize(rng() % 200);
      for (auto& x : b) x = static_cast<uint8_t>(rng());
      // Even rounds get the magic, so the reader gets past the magic check.
      if (b.size() >= 4 && k % 2 == 0) std::memcpy(b.data(), "BCS", 4);
    } else if (k < 400) {
      b = good;
      for (int j = 0; j < 2; ++j) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else {
      // Always shorter than the full block, from zero bytes up.
      b.assign(good.begin(), good.begin() + static_cast<ptrdiff_t>(rng() % good.size()));
    }
    GLibCsvRead t;
    if (!t.LoadBcs(b.data(), static_cast<uint32_t>(b.size()))) {
      EXPECT_EQ(t.GetRowCount(), 0);
      continue;
    }
    // Runs from -1 to one past each count, so out-of-range reads are included. Results are
    // ignored; only getting through without a crash is tested.
    for (int r = -1; r <= t.GetRowCount(); ++r) {
      for (int c = -1; c <= t.GetColumnCount(r); ++c) {
        t.GetString(c, r);
        t.GetInt(c, r);
        t.GetFloat(c, r);
      }
    }
  }
}

// Tables are opened by path through the stream manager: loose CSV, and BCS
// stored in an archive as the table packer does.
TEST_F(TableBcs, OpensThroughTheStreamManager) {
  const std::string dir = storage_test::TempDir("tables");
  WriteFile(dir + "/_cg.csv", TextOf("name,file\r\ncg01,bg/sky.pgx\r\n"));
  GLibCsvRead csv;
  LoadText(csv, "k,v\r\nx,1\r\n");
  // WriteArchive packs the BCS under a path inside tables.dat.
  WriteFile(dir + "/tables.dat", WriteArchive({{"scenario/_define.bcs", SaveBcs(csv)}}));

  IGStreamMng* mng = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  ASSERT_NE(mng, nullptr);
  // Both the directory and the archive are registered under "table_test", so loose files and
  // archive entries open under one prefix.
  mng->SetPath("table_test", dir.c_str());
  mng->AddPath("table_test", (dir + "/tables.dat").c_str());

  GLibCsvRead t;
  ASSERT_TRUE(t.Open("table_test/_cg.csv"));
  EXPECT_EQ(t.GetString(1, 1), "bg/sky.pgx");
  ASSERT_TRUE(t.Open("table_test/scenario/_define.bcs"));
  // Three CSV rows (two lines and the empty rest after the last CR LF) plus the end record make 4.
  EXPECT_EQ(t.GetRowCount(), 4);  // BCS keeps the end record as a row
  EXPECT_EQ(t.GetInt(1, 1), 1);
  // A name found in neither place makes Open fail.
  EXPECT_FALSE(t.Open("table_test/missing.csv"));
}

TEST_F(TableBcs, SaveReportsAShortWrite) {
  GLibCsvRead csv;
  LoadText(csv, "a,b\r\n");
  // SaveBcs must report failure when the stream takes fewer bytes than it is given.
  ref_ptr<ShortWriteStream> out(new ShortWriteStream(30));
  EXPECT_FALSE(csv.SaveBcs(out.Get()));
}

}  // namespace
