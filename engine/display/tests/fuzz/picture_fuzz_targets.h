// One entry per picture reader, shared by the libFuzzer programs and by the
// ordinary test that replays hostile files. Each checks what must hold for
// any input and aborts when it does not.
#pragma once

#include <cstddef>
#include <cstdint>

enum GLibFuzzPictureReader : int {
  kFuzzPgx,
  kFuzzJgx,
  kFuzzJpeg,
  kFuzzPng,
  kFuzzBmp,
  kFuzzAmap,
  kFuzzPictureReaderCount,
};

// Registers the factories the readers need, once per process.
void FuzzPictureEnvironment();
// CanLoad, GetInfo and Load of the reader over the bytes.
void FuzzPictureReader(int reader, const uint8_t* data, size_t size);
// Every reader over the bytes: how the test replays a file of any kind.
void FuzzEveryPictureReader(const uint8_t* data, size_t size);
