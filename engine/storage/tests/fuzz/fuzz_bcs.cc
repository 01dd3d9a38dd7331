// libFuzzer entry point; built only with clang. Tables in their binary (BCS)
// and text (CSV) forms: a table that loads saves and loads back alike.
#include <cstdlib>

#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/tests/fuzz/fuzz_env.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureEnvironment();
  GLibCsvRead table;
  ref_ptr<GLibMemStream> in(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  table.Load(in.Get());
  const int32_t rows = table.GetRowCount();
  for (int32_t r = 0; r < rows && r < 64; ++r) {
    for (int32_t c = 0; c < table.GetColumnCount(r) && c < 64; ++c) {
      table.GetString(c, r);
      table.GetInt(c, r);
    }
  }
  // (An empty table's image has no body and is not read back as BCS.)
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  if (table.GetCellCount() == 0 || !table.SaveBcs(image.Get())) return 0;
  std::vector<uint8_t> bytes(image->GetSize());
  image->Seek(0);
  image->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  GLibCsvRead back;
  Check(back.LoadBcs(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Cells survive the round trip. (The row count may not: an empty text reads
  // as one row of one empty cell and comes back as two rows.)
  Check(back.GetCellCount() == table.GetCellCount());
  return 0;
}
