// Test helpers shared by the storage tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/glib_stream.h"

namespace storage_test {

using Bytes = std::vector<uint8_t>;

// The whole content of a stream, read from position 0.
Bytes ReadAll(IGStream* s);
// A growable memory stream holding the bytes, positioned at 0.
ref_ptr<GLibMemStream> MemStreamOf(const Bytes& bytes);
// A fresh folder under the test's temporary directory.
std::string TempDir(const std::string& name);
// How many temporaries of a file replacement are in the folder.
int TemporariesIn(const std::string& dir);

}  // namespace storage_test
