// Pictures for tests: a plain ARGB raster, read from and written to PNG
// files, and compared with a reference picture within a tolerance. A golden
// comparison that fails leaves the picture it got and a picture of the
// differences in the artifacts folder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Picture {
  int width = 0;
  int height = 0;
  // 0xAARRGGBB, rows top to bottom.
  std::vector<uint32_t> argb;
  // Whether the alpha channel means anything (written to and compared in files).
  bool alpha = false;

  Picture() = default;
  Picture(int w, int h, bool hasAlpha = false)
      : width(w), height(h), argb(size_t(w) * size_t(h), hasAlpha ? 0u : 0xFF000000u), alpha(hasAlpha) {}
  bool empty() const { return argb.empty(); }
  uint32_t& at(int x, int y) { return argb[size_t(y) * size_t(width) + size_t(x)]; }
  uint32_t at(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Rows of pixels stacked below each other (all of the same width).
Picture Stack(const std::vector<Picture>& pictures);

// Empty when the file cannot be read. An opaque file gives alpha == false.
Picture ReadPng(const std::string& path);
// RGBA when the picture has alpha, else RGB; false when it could not be written.
bool WritePng(const std::string& path, const Picture& picture);

struct Tolerance {
  // A pixel is off when one channel differs by more than this.
  int level = 0;
  // Off pixels allowed, in thousandths of all pixels (rounded down).
  int offPerMille = 0;
  // Colour channels of pixels transparent in both do not count.
  bool ignoreHiddenColour = false;
};

struct PictureDiff {
  bool sameSize = false;
  int worst = 0;          // largest channel difference
  size_t off = 0;         // pixels off
  int firstX = -1, firstY = -1;
  Picture marked;         // red where off, the reference dimmed elsewhere
  bool Within(const Tolerance& t) const {
    return sameSize && off <= size_t(marked.width) * size_t(marked.height) * size_t(t.offPerMille) / 1000;
  }
  std::string Describe() const;
};

// Alpha counts only when both pictures have it.
PictureDiff Compare(const Picture& expected, const Picture& actual, const Tolerance& tolerance);

// Samples every `step`-th pixel of every `step`-th row: the distinct colours
// among them, and how many differ from `rgb` (0xRRGGBB; alpha not counted).
int CountColours(const Picture& picture, int step);
int CountUnlike(const Picture& picture, uint32_t rgb, int step);

// What a screen shows in a client area (x, y, width, height on `screen`)
// that holds a logical picture of `logicalWidth` x `logicalHeight` scaled to
// fit in its middle: a picture there (not blank, reaching the edges it fits
// to) and black bars beside it.
::testing::AssertionResult ScaledInto(const Picture& screen, int x, int y, int width, int height,
                                      int logicalWidth = 800, int logicalHeight = 600);

// The folder for pictures the tests leave behind (made on demand).
std::string ArtifactDir(const std::string& sub = "");

// True when the references are to be written anew (PETALLAMP_UPDATE_GOLDEN=1).
bool UpdatingGolden();

// Compares with the reference file; while updating, writes it first. On a
// failure the picture and its differences are written as
// <artifacts>/golden/<name>.png and <name>_diff.png.
::testing::AssertionResult MatchesGolden(const Picture& actual, const std::string& reference,
                                         const Tolerance& tolerance = {});

}  // namespace test_support
