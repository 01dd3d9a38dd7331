// Shared pieces of the picture-file tests: a fixture with the classes the
// loaders create, surfaces and streams made by hand, and a small PNG writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/ref_ptr.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"

namespace image_test {

using Bytes = std::vector<uint8_t>;

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

ref_ptr<GLibMemStream> StreamOf(const Bytes& bytes);
Bytes ReadAll(IGStream* s);
// A surface whose pixel i is the value pixel(i).
ref_ptr<IGBg> MakeBg(int w, int h, bool alpha, uint32_t (*pixel)(int) = nullptr);
void AddBlob(IGBg* bg, const char* name, const Bytes& data);
Bytes BlobOf(IGBg* bg, const char* name);
std::vector<uint32_t> PixelsOf(IGBg* bg);

// Saves with the saver (answer checked to be 1) into bytes.
Bytes SaveWith(IGBgSaver* saver, IGBg* bg);

struct PngChunk {
  std::string name;
  Bytes data;
};
// rows: packed rows as the PNG stores them (after filtering is undone).
Bytes MakePng(int w, int h, int colorType, int bitDepth, const Bytes& rows, const Bytes& palette = {},
              const Bytes& trns = {}, const std::vector<PngChunk>& chunks = {});

// Holds a loader's output.
struct Loaded {
  HRESULT hr = E_FAIL;
  ref_ptr<IGBg> bg;
};
Loaded LoadWith(IGBgLoader* loader, IGStream* s);

}  // namespace image_test
