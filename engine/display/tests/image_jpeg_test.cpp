/*
 * Tests the JPEG and JGX codecs. The cases cover round trips, option tags parsed into encoder
 * settings, the Exif block layout, segment joining by JPEGStream, and APP15 blobs. They also cover
 * the JGX file, which carries an exact PGX in APP3 pieces behind a half-size JPEG preview, along
 * with damaged input and pixel equality with libjpeg on large files. MarkersOf walks the segment
 * headers after SOI to check what the savers wrote, and LibraryPixels decodes with libjpeg
 * directly as the reference. Smooth gives gradients that compress with small error, while Noise,
 * drawn from the platform random source, gives data that inflates the file.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_jpeg_codec.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/tests/image_test_util.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "platform/random.h"

namespace image_test {
namespace {

class JpegTest : public ImageTest {};

// For a 32-wide picture, red grows with x, green with y, blue is fixed at 0x40 and alpha is full;
// for example, i = 33 gives 0xFF080840.
uint32_t Smooth(int i) {
  const uint32_t x = uint32_t(i % 32);
  const uint32_t y = uint32_t(i / 32);
  return 0xFF000000u | ((x * 8) << 16) | ((y * 8) << 8) | 0x40u;
}
uint32_t Noise(int) { return uint32_t(platform::Random()) * 0x10001u ^ uint32_t(platform::Random()) << 7; }

// Markers of a JPEG file in order (code, payload length).
std::vector<std::pair<int, uint32_t>> MarkersOf(const Bytes& f) {
  std::vector<std::pair<int, uint32_t>> out;
  // Starts after the two SOI bytes and stops at SOS (0xDA), at a byte that is not 0xFF, or at the
  // end, so only header segments are listed.
  size_t p = 2;
  while (p + 4 <= f.size() && f[p] == 0xFF && f[p + 1] != 0xDA) {
    const uint32_t len = (uint32_t(f[p + 2]) << 8) | f[p + 3];
    // The length field counts its own two bytes, so 2 is subtracted to give the payload.
    out.emplace_back(f[p + 1], len - 2);
    // The 2 marker bytes plus the length reach the next marker.
    p += 2 + len;
  }
  return out;
}

TEST_F(JpegTest, RoundTripIsCloseAndHasNoAlpha) {
  ref_ptr<IGBg> src = MakeBg(32, 24, true, &Smooth);
  GLibJPEGSaver saver;
  saver.AddRef();
  saver.SetOption(saver.GetDefaultOption());
  const Bytes file = SaveWith(&saver, src.Get());
  GLibJPEGLoader loader;
  loader.AddRef();
  auto s = StreamOf(file);
  EXPECT_EQ(loader.CanLoad(s.Get()), S_OK);
  GLibImageInfo info;
  ASSERT_EQ(loader.GetInfo(s.Get(), &info), S_OK);
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 24);
  Loaded got = LoadWith(&loader, s.Get());
  ASSERT_EQ(got.hr, S_OK);
  EXPECT_EQ(s->GetPosition(), 0u);
  EXPECT_FALSE(got.bg->HasAlpha());
  const auto a = PixelsOf(src.Get());
  const auto b = PixelsOf(got.bg.Get());
  for (size_t i = 0; i < a.size(); ++i) {
    // Alpha comes back 0 even though the source was fully opaque.
    EXPECT_EQ(b[i] >> 24, 0u);
    for (int c = 0; c < 3; ++c) {
      // Each colour channel must be within 12 of the source.
      EXPECT_NEAR(int((a[i] >> (8 * c)) & 0xFF), int((b[i] >> (8 * c)) & 0xFF), 12) << i;
    }
  }
}

// slow maps to 0, fast to 1 and float to 2. Missing tags leave quality 100, baseline on and method
// 2, an unknown method keeps the default, and a later jpeg tag overrides an earlier one.
TEST_F(JpegTest, OptionTextGivesEncoderSettings) {
  struct Case {
    const char* option;
    int quality;
    bool baseline;
    int method;
  } cases[] = {
      {"<jpeg quality=90 baseline=enable method=slow>", 90, true, 0},
      {"<jpeg quality=75 baseline=enable method=float>", 75, true, 2},
      {"<jpeg method=bogus>", 100, true, 2},
      {"<jpeg baseline=no method=fast>", 100, false, 1},
      {"<exif time=0>", 100, true, 2},
      {"<jpeg quality=10><jpeg quality=20>", 20, true, 2},
  };
  for (const Case& c : cases) {
    GLibJpegSettings s;
    GLibApplyJpegTag(c.option, &s);
    EXPECT_EQ(s.quality, c.quality) << c.option;
    EXPECT_EQ(s.baseline, c.baseline) << c.option;
    EXPECT_EQ(s.method, c.method) << c.option;
  }
  GLibJPEGSaver saver;
  saver.AddRef();
  // With an option text containing no tag, Save fails before writing a byte.
  saver.SetOption("no tags here");
  ref_ptr<IGBg> src = MakeBg(4, 4, false);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  EXPECT_EQ(saver.Save(out.Get(), src.Get()), E_FAIL);
  EXPECT_EQ(out->GetSize(), 0u);
}

TEST_F(JpegTest, ExifLayout) {
  // Time 0 formats as 19 characters. The date depends on the local time zone, so a date on either
  // side of the epoch is accepted.
  const std::string time = GLibJPEGSaver::FormatExifTime(0);
  EXPECT_EQ(time.size(), 19u);
  EXPECT_TRUE(time.rfind("1970:01:01", 0) == 0 || time.rfind("1969:12:31", 0) == 0);
  const Bytes p = GLibJPEGSaver::BuildExif("ab", "", "", "", "", "", time);
  // The TIFF data starts after the 6-byte Exif header, and every offset below is counted from
  // there.
  const uint8_t* tiff = p.data() + 6;
  // Little-endian 'II', the magic number 42, and the first IFD at offset 8.
  EXPECT_EQ(std::memcmp(p.data(), "Exif\0\0II\x2A\0\x08\0\0\0", 14), 0);
  // The first IFD holds 9 entries.
  EXPECT_EQ(tiff[8] | (tiff[9] << 8), 9);
  // Entry 1 (description "ab"): type 2, count 3, data at 122.
  EXPECT_EQ(GLibReadLE32(tiff + 10 + 4), 3u);
  EXPECT_EQ(GLibReadLE32(tiff + 10 + 8), 122u);
  EXPECT_EQ(std::memcmp(tiff + 122, "ab", 3), 0);
  // Entry 2 (empty maker) points right after it; entry 8 holds the short 2.
  EXPECT_EQ(GLibReadLE32(tiff + 22 + 4), 1u);
  EXPECT_EQ(GLibReadLE32(tiff + 22 + 8), 125u);
  EXPECT_EQ(GLibReadLE32(tiff + 10 + 7 * 12 + 8), 2u);
  // Entry 9 points to the Exif sub-IFD at 164. That IFD has 4 entries, so its table is 2 + 4 * 12
  // + 4 = 54 bytes and its first datum follows.
  const uint32_t e = GLibReadLE32(tiff + 10 + 8 * 12 + 8);
  EXPECT_EQ(e, 164u);
  EXPECT_EQ(tiff[e] | (tiff[e + 1] << 8), 4);
  EXPECT_EQ(GLibReadLE32(tiff + e + 2 + 8), e + 54);  // first Exif datum
  EXPECT_EQ(p.size(), 6u + e + 54 + 20 + 20 + 1 + 9);
}

TEST_F(JpegTest, ExifTagWritesCommentAndApp1) {
  ref_ptr<IGBg> src = MakeBg(8, 8, false, &Smooth);
  GLibJPEGSaver saver;
  saver.AddRef();
  saver.SetOption("<exif time=0>");
  const Bytes file = SaveWith(&saver, src.Get());
  // The segments must come in the order APP0, a comment, then APP1 carrying the Exif block.
  const auto markers = MarkersOf(file);
  ASSERT_GE(markers.size(), 3u);
  EXPECT_EQ(markers[0].first, 0xE0);
  EXPECT_EQ(markers[1], (std::pair<int, uint32_t>{0xFE, 2}));  // two line feeds
  EXPECT_EQ(markers[2].first, 0xE1);
}

TEST_F(JpegTest, JpegStreamJoinsSegmentsOfOneMarker) {
  std::vector<GLibJpegMarker> markers;
  Bytes joined;
  // Three APP3 payloads of 10, 20 and 30 bytes, each followed by an APP4 that must be skipped.
  // Byte i of the n-byte payload is n + i, so a wrong join shows.
  for (uint32_t n : {10u, 20u, 30u}) {
    Bytes payload(n);
    for (uint32_t i = 0; i < n; ++i) payload[i] = uint8_t(n + i);
    joined.insert(joined.end(), payload.begin(), payload.end());
    markers.push_back({JPEG_APP0 + 3, payload});
    markers.push_back({JPEG_APP0 + 4, Bytes(5, 0xEE)});
  }
  ref_ptr<IGBg> src = MakeBg(8, 8, false);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  Bytes row(64);
  ASSERT_TRUE(GLibJpegEncode(out.Get(), src.Get(), 8, 8, GLibJpegSettings{}, markers, row.data()));
  // From offset 3 the stream does not begin with SOI, so no segment is found.
  out->Seek(3);
  ref_ptr<JPEGStream> j(new JPEGStream(out.Get(), 0xE3));
  EXPECT_EQ(j->GetSize(), 0u);  // not at the start of a JPEG
  out->Seek(0);
  j = ref_ptr<JPEGStream>(new JPEGStream(out.Get(), 0xE3));
  // 10 + 20 + 30 = 60, the three APP3 payloads joined without the APP4 ones.
  EXPECT_EQ(j->GetSize(), 60u);
  EXPECT_EQ(j->Seek(5), 5u);
  Bytes got(25);
  // Reading 25 bytes from offset 5 crosses from the 10-byte first piece into the second.
  EXPECT_EQ(j->Read(got.data(), 25), 25u);
  EXPECT_EQ(got, Bytes(joined.begin() + 5, joined.begin() + 30));
  // JPEGStream's reads leave the underlying stream where it was, at 0.
  EXPECT_EQ(out->GetPosition(), 0u);
  // Seek is clamped to the size, and a read at the end returns 0.
  EXPECT_EQ(j->Seek(1000), 60u);
  EXPECT_EQ(j->Read(got.data(), 1), 0u);
  // A marker with no segments gives an empty stream, and so does a file that is only SOI.
  ref_ptr<JPEGStream> none(new JPEGStream(out.Get(), 0xE7));
  EXPECT_EQ(none->GetSize(), 0u);
  auto soiOnly = StreamOf({0xFF, 0xD8});
  EXPECT_EQ(ref_ptr<JPEGStream>(new JPEGStream(soiOnly.Get(), 0xE3))->GetSize(), 0u);
}

TEST_F(JpegTest, App15SegmentsGiveBlobsOfLastReadableOne) {
  ref_ptr<IGBg> carrier = MakeBg(1, 1, false);
  ref_ptr<GLibMemStream> first(new GLibMemStream());
  AddBlob(carrier.Get(), "a", {1});
  GLibWriteNamedDataBlock(first.Get(), carrier.Get());
  ref_ptr<GLibMemStream> second(new GLibMemStream());
  carrier->ClearData();
  AddBlob(carrier.Get(), "b", {2, 3});
  GLibWriteNamedDataBlock(second.Get(), carrier.Get());
  // Three APP15 segments. The blobs come from the last one that parses as a block, so "a" from the
  // first is gone and "b" is present.
  const std::vector<GLibJpegMarker> markers{{JPEG_APP0 + 15, ReadAll(first.Get())},
                                            {JPEG_APP0 + 15, Bytes(30, 0x42)},  // not a block: skipped
                                            {JPEG_APP0 + 15, ReadAll(second.Get())}};
  ref_ptr<IGBg> src = MakeBg(8, 8, false);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  Bytes row(64);
  ASSERT_TRUE(GLibJpegEncode(out.Get(), src.Get(), 8, 8, GLibJpegSettings{}, markers, row.data()));
  GLibJPEGLoader loader;
  loader.AddRef();
  out->Seek(0);
  Loaded got = LoadWith(&loader, out.Get());
  ASSERT_EQ(got.hr, S_OK);
  EXPECT_TRUE(BlobOf(got.bg.Get(), "a").empty());
  EXPECT_EQ(BlobOf(got.bg.Get(), "b"), (Bytes{2, 3}));
}

TEST_F(JpegTest, JgxCarriesExactPictureBehindHalfSizePreview) {
  ref_ptr<IGBg> src = MakeBg(203, 101, true, &Noise);
  AddBlob(src.Get(), "info", {5, 6, 7});
  GLibJGXSaver saver;
  saver.AddRef();
  saver.SetOption(saver.GetDefaultOption());
  const Bytes file = SaveWith(&saver, src.Get());

  // The PGX travels in 65533-byte APP3 pieces right after the JFIF segment.
  GLibPGXSaver pgx;
  pgx.AddRef();
  const size_t pgxSize = SaveWith(&pgx, src.Get()).size();
  // The PGX must exceed one piece so that the split is exercised.
  ASSERT_GT(pgxSize, 65533u);
  const auto markers = MarkersOf(file);
  EXPECT_EQ(markers[0].first, 0xE0);
  size_t total = 0;
  size_t i = 1;
  for (; i < markers.size() && markers[i].first == 0xE3; ++i) {
    total += markers[i].second;
    // Every piece but the last is full: 65533 bytes is a segment's 65535-byte limit minus its two
    // length bytes.
    if (total < pgxSize) {
      EXPECT_EQ(markers[i].second, 65533u);
    }
  }
  EXPECT_EQ(total, pgxSize);

  GLibJPEGLoader loader;
  loader.AddRef();
  auto s = StreamOf(file);
  s->Seek(0);
  GLibImageInfo info;
  ASSERT_EQ(loader.GetInfo(s.Get(), &info), S_OK);
  // The JPEG loader reports the preview: 203 / 2 = 101 and 101 / 2 = 50, rounded down.
  EXPECT_EQ(info.width, 101);
  EXPECT_EQ(info.height, 50);
  Loaded full = LoadWith(&loader, s.Get());
  ASSERT_EQ(full.hr, S_OK);
  EXPECT_EQ(s->GetPosition(), 0u);
  EXPECT_TRUE(full.bg->HasAlpha());
  // A full load finds the PGX pieces and gives exact pixels, alpha and blobs.
  EXPECT_EQ(PixelsOf(full.bg.Get()), PixelsOf(src.Get()));
  EXPECT_EQ(BlobOf(full.bg.Get(), "info"), (Bytes{5, 6, 7}));

  // force=jpeg ignores the PGX pieces and decodes the preview instead.
  loader.SetOption("<jgx force=jpeg>");
  Loaded preview = LoadWith(&loader, s.Get());
  ASSERT_EQ(preview.hr, S_OK);
  EXPECT_EQ(*preview.bg->GetSizeV(), (SIZE{101, 50}));

  GLibJGXLoader jgx;
  jgx.AddRef();
  // The JGX loader reads the full width from the same bytes and rewinds.
  ASSERT_EQ(jgx.GetInfo(s.Get(), &info), S_OK);
  EXPECT_EQ(info.width, 203);
  EXPECT_EQ(s->GetPosition(), 0u);

  ref_ptr<IGBg> tiny = MakeBg(1, 5, false);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  // A 1 x 5 picture cannot be saved as JGX.
  EXPECT_EQ(saver.Save(out.Get(), tiny.Get()), E_FAIL);
}

TEST_F(JpegTest, DamagedJpegsFailOrLoadCleanly) {
  ref_ptr<IGBg> src = MakeBg(32, 24, false, &Smooth);
  GLibJPEGSaver saver;
  saver.AddRef();
  saver.SetOption(saver.GetDefaultOption());
  const Bytes good = SaveWith(&saver, src.Get());
  GLibJPEGLoader loader;
  loader.AddRef();
  auto junk = StreamOf(Bytes(100, 0x20));
  EXPECT_EQ(loader.CanLoad(junk.Get()), E_FAIL);
  EXPECT_EQ(LoadWith(&loader, junk.Get()).hr, E_FAIL);
  // A file cut after its headers still loads; one cut inside them fails.
  auto cut = StreamOf(Bytes(good.begin(), good.end() - 40));
  EXPECT_EQ(LoadWith(&loader, cut.Get()).hr, S_OK);
  // 30 bytes end inside the header segments; the failure still leaves the stream at 0.
  auto headerOnly = StreamOf(Bytes(good.begin(), good.begin() + 30));
  EXPECT_EQ(LoadWith(&loader, headerOnly.Get()).hr, E_FAIL);
  EXPECT_EQ(headerOnly->GetPosition(), 0u);
}

// The library decoding the same bytes from memory, with the fourth byte
// cleared as a loaded JPEG has it.
std::vector<uint32_t> LibraryPixels(const Bytes& file) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  // Silences libjpeg's warnings, which the truncated half-file input below produces.
  e.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  // JCS_EXT_BGRX writes 4 bytes per pixel in the surface's byte order, so each row lands directly
  // in the uint32_t vector.
  c.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&c);
  std::vector<uint32_t> out(size_t(c.output_width) * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data() + size_t(c.output_scanline) * c.output_width);
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  for (uint32_t& p : out) p &= 0x00FFFFFFu;
  return out;
}

TEST_F(JpegTest, LargeFilesDecodeExactlyAsTheLibraryDoes) {
  // Larger than the loader's input buffer, so it is refilled mid-picture, and
  // a width that leaves a tail of pixels after every whole vector.
  platform::SeedRandom(11);
  ref_ptr<IGBg> src = MakeBg(333, 257, false, &Noise);
  GLibJPEGSaver saver;
  saver.AddRef();
  saver.SetOption("<jpeg quality=100>");
  const Bytes file = SaveWith(&saver, src.Get());
  // 2 << 16 = 131072 bytes.
  ASSERT_GT(file.size(), size_t{2} << 16);
  GLibJPEGLoader loader;
  loader.AddRef();
  for (const bool avx2 : {false, true}) {
    // With and without the wide row copy (the machine may lack it: then both
    // runs take the narrow one).
    GLibScopedCpuFeatures features(GLibCpuFeatures, avx2 ? GLibCpuExtFeatures : 0);
    // The whole file and its first half; for the truncated half, the loader and libjpeg must
    // produce the same partial picture.
    for (const Bytes& bytes : {file, Bytes(file.begin(), file.begin() + long(file.size() / 2))}) {
      auto s = StreamOf(bytes);
      Loaded got = LoadWith(&loader, s.Get());
      ASSERT_EQ(got.hr, S_OK);
      EXPECT_TRUE(PixelsOf(got.bg.Get()) == LibraryPixels(bytes)) << bytes.size() << " " << avx2;
    }
  }
}

}  // namespace
}  // namespace image_test
