/*
 * Decodes PNG files with libpng's simplified API into Picture's packed 0xAARRGGBB pixels, and
 * writes them back through libpng's row API into an aside file that is then renamed over the
 * target. Compare walks two equal-sized pictures channel by channel into a PictureDiff with
 * counts, the first off pixel and a marked picture. ScaledInto samples a screen for a letterboxed
 * picture and its black bars. MatchesGolden chains the rest: it rewrites the reference while
 * updating, reads it back, compares, and on failure leaves the actual and marked pictures under
 * ArtifactDir("golden").
 */
#include "tests/support/picture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace test_support {

namespace {

// Index c picks byte c from the low end: 0 blue, 1 green, 2 red, 3 alpha. For 0x80FF4020,
// Channel(p, 1) is 0x40 and Channel(p, 3) is 0x80.
int Channel(uint32_t p, int c) { return int(p >> (c * 8) & 0xFF); }

// Only the file name without folders and without its last extension, so "refs/menu.png" names the
// artifacts "menu".
std::string Name(const std::string& reference) { return std::filesystem::path(reference).stem().string(); }

}  // namespace

// Width and alpha come from the first picture that has pixels, heights add up, and pixels are
// appended in order; since rows are stored top to bottom, each picture lands below the one before.
// Callers must pass equal widths, and a picture with no pixels adds only its height.
Picture Stack(const std::vector<Picture>& pictures) {
  Picture out;
  for (const Picture& p : pictures) {
    if (out.argb.empty()) {
      out.width = p.width;
      out.alpha = p.alpha;
    }
    out.height += p.height;
    out.argb.insert(out.argb.end(), p.argb.begin(), p.argb.end());
  }
  return out;
}

Picture ReadPng(const std::string& path) {
  // The simplified API needs a zeroed struct with its version set before begin_read.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Alpha is taken from the file's own format before the format is overwritten. An opaque file
  // therefore gives alpha false while still being decoded as RGBA with alpha 255.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  // With RGBA this is width*height*4 bytes; a 2x3 file needs 24.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for packed rows. Either failure returns an empty picture, which callers
  // treat as an unreadable file.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  Picture p(int(image.width), int(image.height), alpha);
  for (size_t i = 0; i < p.argb.size(); ++i) {
    const uint8_t* q = &rgba[i * 4];
    // Repacks the R, G, B, A bytes as 0xAARRGGBB: bytes 10, 20, 30, 255 become 0xFF0A141E.
    p.argb[i] = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
  }
  return p;
}

bool WritePng(const std::string& path, const Picture& picture) {
  // An empty picture cannot make a PNG, so nothing is written.
  if (picture.width <= 0 || picture.height <= 0) return false;
  // Written aside and renamed, so that a failed write leaves no half picture;
  // the aside name is the writer's own, as two runs may write the same picture.
  const std::filesystem::path target(path);
  std::error_code ec;
  // Errors are ignored here; a folder that could not be made shows up as mkstemp failing.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // mkstemp replaces the six X's in place, hence the mutable copy. The suffix keeps the aside file
  // in the target's folder, so the rename below stays on one file system.
  std::string temp = path + ".part-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file as 0600; widening it gives the renamed picture ordinary read
  // permissions.
  fchmod(fd, 0644);
  FILE* f = fdopen(fd, "wb");
  // When fdopen fails, the descriptor is not owned by any FILE, so it is closed by hand.
  if (f == nullptr) {
    close(fd);
    std::remove(temp.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Three or four bytes per pixel, matching the colour type set in the header below.
  const int channels = picture.alpha ? 4 : 3;
  std::vector<png_byte> row(size_t(picture.width) * size_t(channels));
  // libpng reports errors by long-jumping back here. The handler frees the structs, closes the
  // stream (and with it the descriptor), and deletes the aside file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(temp.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               picture.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Maximum zlib compression: smaller reference files at the cost of a slower write.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.at(x, y);
      png_byte* q = &row[size_t(x) * size_t(channels)];
      // Reverses ReadPng's packing: 0xFF0A141E gives 10, 20, 30, and alpha 255 only when the
      // picture keeps alpha.
      q[0] = png_byte(p >> 16);
      q[1] = png_byte(p >> 8);
      q[2] = png_byte(p);
      if (picture.alpha) q[3] = png_byte(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose flushes what is still buffered, so a failure here means the file may be incomplete; it
  // is deleted rather than renamed.
  if (std::fclose(f) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  // The rename replaces any existing reference in one step; its error code becomes the result.
  std::filesystem::rename(temp, target, ec);
  return !ec;
}

PictureDiff Compare(const Picture& expected, const Picture& actual, const Tolerance& tolerance) {
  PictureDiff d;
  // A reference with no pixels never counts as the same size, so two empty pictures fail instead
  // of passing with nothing compared.
  d.sameSize = expected.width == actual.width && expected.height == actual.height && !expected.empty();
  if (!d.sameSize) return d;
  const bool alpha = expected.alpha && actual.alpha;
  d.marked = Picture(expected.width, expected.height, false);
  for (size_t i = 0; i < expected.argb.size(); ++i) {
    const uint32_t e = expected.argb[i], a = actual.argb[i];
    // A pixel is hidden only when both alphas are 0 and the tolerance asks for it. Its colour
    // channels are then skipped, and only the alpha difference (0) counts.
    const bool hidden = alpha && tolerance.ignoreHiddenColour && Channel(e, 3) == 0 && Channel(a, 3) == 0;
    int worst = 0;
    for (int c = 0; c < (alpha ? 4 : 3); ++c) {
      if (c < 3 && hidden) continue;
      worst = std::max(worst, std::abs(Channel(e, c) - Channel(a, c)));
    }
    d.worst = std::max(d.worst, worst);
    const bool off = worst > tolerance.level;
    // The post-increment test is true only for the first off pixel, so firstX and firstY keep the
    // first one in row order; width 10 and i 23 give 3,2.
    if (off && d.off++ == 0) {
      d.firstX = int(i % size_t(expected.width));
      d.firstY = int(i / size_t(expected.width));
    }
    // Off pixels become opaque red. The others take the expected colour at a quarter of its
    // brightness: shifting right by 2 and masking 0x3F per channel turns 0x80C0FF into 0x20303F.
    d.marked.argb[i] = off ? 0xFFFF0000u : 0xFF000000u | (e >> 2 & 0x3F3F3F);
  }
  return d;
}

std::string PictureDiff::Describe() const {
  // When no pixel is off, the first position reads -1,-1.
  if (!sameSize) return "the sizes differ";
  return std::to_string(off) + " pixels off, the first at " + std::to_string(firstX) + "," + std::to_string(firstY) +
         "; largest channel difference " + std::to_string(worst);
}

// Alpha is masked off so that colours equal in RGB count once; sorting and then unique leaves one
// entry per colour. Step must be positive; step 2 on a 4x4 picture samples 4 pixels.
int CountColours(const Picture& picture, int step) {
  std::vector<uint32_t> seen;
  for (int y = 0; y < picture.height; y += step) {
    for (int x = 0; x < picture.width; x += step) seen.push_back(picture.at(x, y) & 0xFFFFFF);
  }
  std::sort(seen.begin(), seen.end());
  return static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// Compares RGB only, on the same grid CountColours samples.
int CountUnlike(const Picture& picture, uint32_t rgb, int step) {
  int unlike = 0;
  for (int y = 0; y < picture.height; y += step) {
    for (int x = 0; x < picture.width; x += step) unlike += (picture.at(x, y) & 0xFFFFFF) != (rgb & 0xFFFFFF) ? 1 : 0;
  }
  return unlike;
}

::testing::AssertionResult ScaledInto(const Picture& screen, int x, int y, int width, int height, int logicalWidth,
                                      int logicalHeight) {
  // No pixels or no area fails at once, before any sampling.
  if (screen.empty() || width <= 0 || height <= 0) return ::testing::AssertionFailure() << "no picture";
  // The fit scale is the smaller ratio. A 1024x600 area with an 800x600 logical size gives
  // min(1.28, 1.0) = 1.0, so barX is (1024-800)/2 = 112 and barY is 0.
  const double scale = std::min(double(width) / logicalWidth, double(height) / logicalHeight);
  const int barX = int((width - logicalWidth * scale) / 2), barY = int((height - logicalHeight * scale) / 2);
  struct Area {
    int x, y, width, height;
  };
  // The scaled picture shrunk by 2 pixels on each side: for 800x600 at 112,0 this gives 114,2 with
  // size 796x596.
  const Area inner{x + barX + 2, y + barY + 2, int(logicalWidth * scale) - 4, int(logicalHeight * scale) - 4};
  // Share of the sampled pixels of an area that are black (or not).
  auto share = [&](const Area& a, bool black) {
    size_t all = 0, match = 0;
    // Clamped to the screen and sampled every second pixel both ways. Dark means red, green and
    // blue are each below 9, and an area wholly off screen gives 0.
    for (int py = std::max(a.y, 0); py < std::min(a.y + a.height, screen.height); py += 2) {
      for (int px = std::max(a.x, 0); px < std::min(a.x + a.width, screen.width); px += 2) {
        const uint32_t c = screen.at(px, py);
        const bool dark = Channel(c, 2) < 9 && Channel(c, 1) < 9 && Channel(c, 0) < 9;
        ++all;
        match += dark == black ? 1 : 0;
      }
    }
    return all == 0 ? 0.0 : double(match) / double(all);
  };
  std::vector<uint32_t> colours;
  // Samples every fourth pixel, and the list stops at 64 colours because only whether there are
  // more than 8 matters.
  for (int py = inner.y; py < inner.y + inner.height && py < screen.height; py += 4) {
    for (int px = inner.x; px < inner.x + inner.width && px < screen.width; px += 4) {
      const uint32_t c = screen.at(px, py) & 0xFFFFFF;
      if (colours.size() < 64 && std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
  }
  const std::string where = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                            std::to_string(y);
  // Eight or fewer distinct colours count as blank.
  if (colours.size() <= 8) return ::testing::AssertionFailure() << "a blank picture in " << where;
  // At least 30% of the sampled inner pixels must not be dark.
  if (share(inner, false) < 0.3) return ::testing::AssertionFailure() << "a dark picture in " << where;
  // Scaled to the whole of it: the picture reaches the edges it fits to.
  if (share(Area{inner.x + inner.width - 12, inner.y, 12, inner.height}, false) < 0.5 ||
      share(Area{inner.x, inner.y + inner.height - 12, inner.width, 12}, false) < 0.5) {
    return ::testing::AssertionFailure() << "the picture does not reach the edges of " << where;
  }
  // Bars are checked only when they are wider than 8 pixels, and only the left and top ones. Each
  // strip stops 4 pixels short of the picture and must be 99% dark.
  if (barX > 8 && share(Area{x, y, barX - 4, height}, true) < 0.99) {
    return ::testing::AssertionFailure() << "the bars beside the picture in " << where << " are not black";
  }
  if (barY > 8 && share(Area{x, y, width, barY - 4}, true) < 0.99) {
    return ::testing::AssertionFailure() << "the bars above the picture in " << where << " are not black";
  }
  return ::testing::AssertionSuccess();
}

std::string ArtifactDir(const std::string& sub) {
  // The folder comes from a compile-time macro; creation errors are ignored, and the trailing
  // slash lets callers append a file name.
  std::filesystem::path dir(PETALLAMP_ARTIFACT_DIR);
  if (!sub.empty()) dir /= sub;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir.string() + "/";
}

bool UpdatingGolden() {
  const char* v = std::getenv("PETALLAMP_UPDATE_GOLDEN");
  // Only a value starting with '1' counts; unset, empty or "0" leave the references alone.
  return v != nullptr && *v == '1';
}

::testing::AssertionResult MatchesGolden(const Picture& actual, const std::string& reference,
                                         const Tolerance& tolerance) {
  // While updating, the reference is written from actual and then read back, so the comparison
  // runs against what the PNG file really holds.
  if (UpdatingGolden() && !WritePng(reference, actual)) {
    return ::testing::AssertionFailure() << "could not write " << reference;
  }
  const Picture expected = ReadPng(reference);
  if (expected.empty()) return ::testing::AssertionFailure() << "missing reference " << reference;
  const PictureDiff d = Compare(expected, actual, tolerance);
  // offPerMille scales with the pixel count: 800x600 at 5 per mille allows 2400 off pixels.
  if (d.Within(tolerance)) return ::testing::AssertionSuccess();
  const std::string base = ArtifactDir("golden") + Name(reference);
  WritePng(base + ".png", actual);
  // The marked picture exists only when the sizes matched.
  if (d.sameSize) WritePng(base + "_diff.png", d.marked);
  return ::testing::AssertionFailure() << reference << ": " << d.Describe() << " (size " << actual.width << "x"
                                       << actual.height << " against " << expected.width << "x" << expected.height
                                       << "); see " << base << ".png";
}

}  // namespace test_support
