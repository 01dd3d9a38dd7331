// libFuzzer entry point for the table reader; built only with clang. The
// bytes are loaded (BCS, or else CSV text) and every cell is asked for; a
// loaded table must save and load again as BCS.
#include <string>

#include "engine/storage/glib_csv.h"
#include "engine/storage/tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureEnvironment();
  ref_ptr<GLibMemStream> input(new GLibMemStream());
  if (size != 0) input->Write(data, static_cast<uint32_t>(size));
  input->Seek(0);
  GLibCsvRead table;
  table.Load(input.Get());
  for (int32_t r = -1; r <= table.GetRowCount(); ++r) {
    for (int32_t c = -1; c <= table.GetColumnCount(r); ++c) {
      table.GetString(c, r);
      table.GetInt(c, r);
      table.GetFloat(c, r);
    }
  }
  ref_ptr<GLibMemStream> saved(new GLibMemStream());
  table.SaveBcs(saved.Get());
  const std::string bytes = [&] {
    std::string b(saved->GetSize(), '\0');
    saved->Seek(0);
    saved->Read(b.data(), static_cast<uint32_t>(b.size()));
    return b;
  }();
  GLibCsvRead again;
  if (!again.LoadBcs(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()))) __builtin_trap();
  if (again.GetCellCount() != table.GetCellCount()) __builtin_trap();
  return 0;
}
