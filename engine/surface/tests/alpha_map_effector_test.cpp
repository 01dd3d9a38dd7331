// GLibAlphaMap with its "AMAP" files, the gradient span fillers and GLibImageEffector.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_glyph_gradient.h"
#include "engine/surface/glib_image_effector.h"
#include "engine/surface/tests/surface_test_util.h"
#if PETALLAMP_SURFACE_HAVE_STORAGE
#include "engine/storage/glib_stream.h"
#endif

using namespace surface_test;

namespace {

// Create zero-fills the bits, and a 3-wide map has pitch 3. Destroy empties the map. A negative
// size still returns S_OK but allocates nothing.
TEST(AlphaMapTest, CreateAndDestroy) {
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  EXPECT_EQ(map->Create(3, 2), S_OK);
  EXPECT_EQ(map->GetPitch(), 3);
  ASSERT_NE(map->GetBits(), nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(map->GetBits()[i], 0);
  map->Destroy();
  EXPECT_EQ(map->GetBits(), nullptr);
  EXPECT_EQ(*map->GetSizeV(), (SIZE{0, 0}));
  EXPECT_EQ(map->Create(-1, 4), S_OK);
  EXPECT_EQ(map->GetBits(), nullptr) << "negative sizes leave the map empty";
}

TEST(AlphaMapTest, LuminanceFromSurfaces) {
  ref_ptr<IGBg> plain = MakeBgFrom(4, 1, false, {0x00FFFFFFu, 0x00FF0000u, 0x0000FF00u, 0x000000FFu});
  ref_ptr<IGBg> alpha = MakeBgFrom(3, 1, true, {0xFFFFFFFFu, 0x00FFFFFFu, 0x80FFFFFFu});
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->CreateFromBg(plain.Get());
  // White gives 254 and pure red, green and blue give 76, 149 and 29, so the three channel values
  // add up to white's value.
  EXPECT_EQ(std::vector<int>(map->GetBits(), map->GetBits() + 4), (std::vector<int>{254, 76, 149, 29}));
  map->CreateFromBg(alpha.Get());
  // On a surface with alpha, the value is also scaled by alpha: opaque white gives 253, alpha 0
  // gives 0, and alpha 0x80 gives the expression's 127.
  EXPECT_EQ(std::vector<int>(map->GetBits(), map->GetBits() + 3), (std::vector<int>{253, 0, 1023 * 255 * 128 >> 18}));
}

#if PETALLAMP_SURFACE_HAVE_STORAGE
// Writes the bytes, then rewinds, so a Load starts at byte 0. An empty vector skips Write and
// gives an empty stream.
ref_ptr<GLibMemStream> Stream(const std::vector<uint8_t>& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  if (!bytes.empty()) s->Write(bytes.data(), uint32_t(bytes.size()));
  s->Seek(0);
  return s;
}

// Seeks to the start first, so the whole stream is read, whatever its current position.
std::vector<uint8_t> Contents(IGStream* s) {
  std::vector<uint8_t> out(s->GetSize());
  s->Seek(0);
  s->Read(out.data(), uint32_t(out.size()));
  return out;
}

// Reads four bytes as a little-endian word.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST(AlphaMapTest, SaveAndLoadRoundTrip) {
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->Create(640, 480);
  // * binds tighter than ^, so each byte is row ^ (column * 3), truncated to 8 bits.
  for (int i = 0; i < 640 * 480; ++i) map->GetBits()[i] = uint8_t((i / 640) ^ (i % 640) * 3);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ASSERT_EQ(map->Save(out.Get()), S_OK);
  const std::vector<uint8_t> file = Contents(out.Get());
  ASSERT_GE(file.size(), 20u);
  // The 20-byte header holds the "AMAP" magic, then width and height as 16-bit little-endian
  // values at 4 and 6, then 8 at offset 8. The body size, counted after the header, is at 12, and
  // the raw size, 640 * 480 = 307200, is at 16.
  EXPECT_EQ(std::memcmp(file.data(), "AMAP", 4), 0);
  EXPECT_EQ(file[4] | file[5] << 8, 640);
  EXPECT_EQ(file[6] | file[7] << 8, 480);
  EXPECT_EQ(file[8] | file[9] << 8, 8);
  EXPECT_EQ(Le32(&file[12]), file.size() - 20);
  EXPECT_EQ(Le32(&file[16]), 307200u);

  ref_ptr<IGAlphaMap> back(new GLibAlphaMap());
  ref_ptr<GLibMemStream> in = Stream(file);
  EXPECT_TRUE(back->CanLoad(in.Get()));
  // CanLoad must leave the stream where it found it, at position 0.
  EXPECT_EQ(in->GetPosition(), 0u);
  ASSERT_EQ(back->Load(in.Get()), S_OK);
  EXPECT_EQ(*back->GetSizeV(), (SIZE{640, 480}));
  EXPECT_EQ(back->GetPitch(), 640);
  EXPECT_EQ(std::memcmp(back->GetBits(), map->GetBits(), 307200), 0);
}

TEST(AlphaMapTest, BadFilesLeaveTheMapAlone) {
  ref_ptr<IGAlphaMap> source(new GLibAlphaMap());
  source->Create(16, 8);
  std::memset(source->GetBits(), 7, 128);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  source->Save(out.Get());
  const std::vector<uint8_t> good = Contents(out.Get());

  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->Create(2, 2);
  map->GetBits()[0] = 42;
  // Each damaged file must fail with E_FAIL and leave the 2 x 2 map and its first byte of 42 as
  // they were.
  auto expectUnchanged = [&](const std::vector<uint8_t>& bytes, const char* what) {
    ref_ptr<GLibMemStream> s = Stream(bytes);
    EXPECT_EQ(map->Load(s.Get()), E_FAIL) << what;
    EXPECT_EQ(*map->GetSizeV(), (SIZE{2, 2})) << what;
    EXPECT_EQ(map->GetBits()[0], 42) << what;
  };
  std::vector<uint8_t> magic = good;
  magic[3] = 'Q';
  expectUnchanged(magic, "fourth magic byte");
  expectUnchanged(std::vector<uint8_t>(good.begin(), good.begin() + 12), "short header");
  expectUnchanged(std::vector<uint8_t>(good.begin(), good.end() - 1), "short body");
  std::vector<uint8_t> huge = good;
  huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;  // 65535 x 65535 from a few bytes
  expectUnchanged(huge, "size beyond what the body can hold");
  std::vector<uint8_t> raw = good;
  // Sets the raw size field to 0x7FFFFFFF.
  raw[16] = raw[17] = raw[18] = 0xFF;
  raw[19] = 0x7F;
  expectUnchanged(raw, "raw size beyond the body");

  ref_ptr<GLibMemStream> twelve = Stream(std::vector<uint8_t>(good.begin(), good.begin() + 12));
  twelve->Seek(0);
  // Twelve bytes are too few for the header, so CanLoad says no without moving the stream.
  EXPECT_FALSE(map->CanLoad(twelve.Get()));
  EXPECT_EQ(twelve->GetPosition(), 0u);
}
#endif

TEST(GlyphGradientTest, RowsStepWithSevenFractionBits) {
  // Red 0 -> 200 over four opaque rows: 0, 50, 100, 150 (the bottom is never reached).
  std::vector<uint32_t> px(4, 0);
  // The step is (200 - 0) / 4 = 50 per row. Row y gets 50 * y, so the last row reaches 150.
  GLibFillGlyphGradientSolid(px.data(), 4, 1, 4, 0xFF000000u, 0xFFC80000u);
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFF000000u, 0xFF320000u, 0xFF640000u, 0xFF960000u}));
  // Zero coverage leaves a pixel alone; so does a zero alpha of the 32-bit source.
  std::vector<uint32_t> d(2, 0x12345678u);
  const uint8_t cov[2] = {0, 255};
  // A coverage of 255 with an opaque colour gives an opaque pixel, while a coverage of 0 leaves
  // the pixel alone.
  GLibFillGlyphGradient8(d.data(), 8, cov, 2, 1, 0xFF0000FFu, 0xFF0000FFu);
  EXPECT_EQ(d[0], 0x12345678u);
  EXPECT_EQ(d[1] >> 24, 0xFFu);
  const uint32_t src[2] = {0x00FFFFFFu, 0x80000000u};
  std::vector<uint32_t> e(2, 0);
  // The 32-bit source's alpha acts as its coverage. Alpha 0x80 over transparent gives sA = 128 and
  // k = 512, and green (128 * 512) >> 8 = 256 clamps to 255, which gives 0x8000FF00.
  GLibFillGlyphGradient32(e.data(), 8, src, 2, 1, 0xFF00FF00u, 0xFF00FF00u);
  EXPECT_EQ(e[0], 0u);
  EXPECT_EQ(e[1], 0x8000FF00u);
}

// The fillers' composite as the decoration states it: mul(x, y) = (x + 1) * y
// >> 8 (0 for x = 0); sA = mul(cA, m), u = mul(sA, dA), oA = sA + dA - u;
// k = 65536 / oA; each colour (mul(dA, dX) + mul(sA, cX) - mul(u, dX)) * k >> 8.
uint32_t StatedOver(uint32_t d, uint32_t c, uint32_t m) {
  // A zero factor gives 0, whereas (0 + 1) * y >> 8 would otherwise give y >> 8.
  auto mul = [](uint32_t x, uint32_t y) { return x > 0 ? ((x + 1) * y) >> 8 : 0u; };
  const uint32_t sA = mul(c >> 24, m), dA = d >> 24, u = mul(sA, dA);
  const int oA = int(sA + dA) - int(u);
  // oA is 0 only when both alphas are 0, and then the destination is returned unchanged.
  if (oA <= 0) return d;
  // k divides the colour by the output alpha: oA = 128 gives k = 512.
  const uint32_t k = 65536u / uint32_t(oA);
  uint32_t out = uint32_t(oA) << 24;
  for (int ch = 0; ch < 3; ++ch) {
    const uint32_t cX = c >> (8 * ch) & 0xFF, dX = d >> (8 * ch) & 0xFF;
    const uint32_t v = ((mul(dA, dX) + mul(sA, cX) - mul(u, dX)) * k) >> 8;
    // Each colour is clamped at 255.
    out |= std::min(v, 255u) << (8 * ch);
  }
  return out;
}

// Over a mix of transparent pixels (with any colour bytes) and others, with
// repeated coverages, a colour changing from row to row and a colour of
// alpha 0, both fillers give the stated composite.
TEST(GlyphGradientTest, FillersGiveTheStatedComposite) {
  constexpr int w = 40, h = 3;
  std::vector<uint8_t> cov(w * h);
  std::vector<uint32_t> src(w * h), base(w * h);
  uint32_t seed = 9;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < w * h; ++i) {
    // Every seventh coverage is 0, and the others are one of 3, 63, 123, 183 or 243. The 32-bit
    // source uses the same value as its alpha.
    cov[size_t(i)] = uint8_t(i % 7 == 0 ? 0 : next() % 5 * 60 + 3);
    src[size_t(i)] = uint32_t(cov[size_t(i)]) << 24 | (next() & 0xFFFFFF);
    // Every third base pixel gets a random alpha. The rest have alpha 0 with random colour bytes.
    base[size_t(i)] = (i % 3 == 0 ? uint32_t(next() % 256) << 24 : 0u) | (next() & 0xFFFFFF);
  }
  // The three pairs are a constant colour, a colour that changes down the rows with its alpha
  // falling, and a colour with alpha 0.
  for (const auto& [top, bottom] : {std::pair{0xC0406080u, 0xC0406080u}, std::pair{0xFF102030u, 0x40F0E0D0u},
                                   std::pair{0x00FFFFFFu, 0x00FFFFFFu}}) {
    std::vector<uint32_t> a = base, c = base;
    GLibFillGlyphGradient8(a.data(), w * 4, cov.data(), w, h, top, bottom);
    GLibFillGlyphGradient32(c.data(), w * 4, src.data(), w, h, top, bottom);
    for (int y = 0; y < h; ++y) {
      uint32_t colour = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const int t = int(top >> (8 * ch) & 0xFF), b = int(bottom >> (8 * ch) & 0xFF);
        // This is the row colour with seven fraction bits in the step. For t = 0xFF, b = 0x40 and
        // h = 3, the step is -191 * 128 / 3 = -8149, and row 1 gives (65280 - 16298) >> 8 = 191.
        colour |= uint32_t((t * 256 + 2 * y * ((b - t) * 128 / h)) >> 8) << (8 * ch);
      }
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y * w + x);
        ASSERT_EQ(a[i], cov[i] == 0 ? base[i] : StatedOver(base[i], colour, cov[i])) << std::hex << top << " " << i;
        // Only the 32-bit filler skips rows whose colour alpha is 0. The 8-bit filler applies the
        // stated composite even then.
        const bool skip = cov[i] == 0 || (colour >> 24) == 0;
        ASSERT_EQ(c[i], skip ? base[i] : StatedOver(base[i], colour, cov[i])) << std::hex << top << " " << i;
      }
    }
  }
}

// Value-initialised, so every field is zero, including the edge, shadow and body modes.
GLibImageEffectInfo NoEffect() {
  GLibImageEffectInfo info{};
  return info;
}

ref_ptr<IGBg> Apply(const GLibImageEffectInfo& info, IGBg* source) {
  ref_ptr<IGImageEffector> fx(new GLibImageEffector());
  IGBg* out = nullptr;
  EXPECT_EQ(fx->Apply(&info, source, &out), S_OK);
  // result takes the picture, and the Release that follows balances the reference that Apply
  // handed out.
  ref_ptr<IGBg> result(out);
  if (out) out->Release();
  return result;
}

TEST(ImageEffectorTest, NoEffectIsTheSourceOverTransparent) {
  std::vector<uint32_t> px;
  ref_ptr<IGBg> src = MakeBg(12, 9, true);
  for (int i = 0; i < 108; ++i) src->GetBits()[i] = uint32_t(i) * 0x02030405u;
  ref_ptr<IGBg> out = Apply(NoEffect(), src.Get());
  ASSERT_TRUE(out);
  ref_ptr<IGBg> expect = MakeBg(12, 9, true);
  // The expected output is a transparent picture of the same size with the source blitted at
  // opacity 255.
  expect->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Pixels(out.Get()), Pixels(expect.Get()));
}

TEST(ImageEffectorTest, GeometryOfEdgeAndShadow) {
  ref_ptr<IGBg> src = MakeBg(10, 8, true, 0xFFFFFFFFu);
  GLibImageEffectInfo info = NoEffect();
  info.edgeMode = 1;
  info.edgeSize = 2;
  info.edgeColor1 = {255, 0, 0, 255};
  info.shadowMode = 1;
  info.shadowDx = 3;
  info.shadowDy = -1;
  info.shadowColor1 = {0, 0, 255, 255};
  ref_ptr<IGBg> out = Apply(info, src.Get());
  ASSERT_TRUE(out);
  // An edge of 2 grows 10 x 8 to 14 x 12. The shadow offset (3, -1) adds 3 columns and 1 row,
  // giving 17 x 13, and the negative dy pushes the edge and the source down one row.
  EXPECT_EQ(*out->GetSizeV(), (SIZE{17, 13}));
  // Shadow mask (14 x 12) at (3, 0), edge at (0, 1), source at (2, 3).
  EXPECT_EQ(At(out.Get(), 16, 0), 0xFF0000FFu) << "shadow only";
  EXPECT_EQ(At(out.Get(), 0, 1), 0xFFFF0000u) << "edge";
  EXPECT_EQ(At(out.Get(), 2, 3), 0xFFFFFFFFu) << "source";
  // The top-left and bottom-right corners lie outside both the shadow and the edge.
  EXPECT_EQ(At(out.Get(), 0, 0), 0u);
  EXPECT_EQ(At(out.Get(), 16, 12), 0u);

  // No offset: shadow and edge cover the same pixels, the edge on top.
  info.shadowDx = info.shadowDy = 0;
  info.edgeColor1 = {255, 0, 0, 128};
  out = Apply(info, src.Get());
  ASSERT_TRUE(out);
  // With no offset, the shadow adds nothing to the size.
  EXPECT_EQ(*out->GetSizeV(), (SIZE{14, 12}));
  const uint32_t ring = At(out.Get(), 0, 0);
  EXPECT_EQ(ring >> 24, 255u);
  // Byte 2 is red and byte 0 is blue.
  EXPECT_GT(Byte(ring, 2), Byte(ring, 0)) << "the red edge lies over the blue shadow";
  EXPECT_GT(Byte(ring, 0), 0) << "the shadow shows through the half-transparent edge";
}

TEST(ImageEffectorTest, EdgeMaskSumsAndCaps) {
  ref_ptr<IGBg> dot = MakeBgFrom(1, 1, true, {0xFF000000u});
  GLibImageEffectInfo info = NoEffect();
  info.edgeMode = 1;
  info.edgeSize = 1;
  info.edgeColor1 = {0, 255, 0, 255};
  info.bodyMode = 3;  // source not drawn
  ref_ptr<IGBg> out = Apply(info, dot.Get());
  ASSERT_TRUE(out);
  // A 1 x 1 dot with an edge of 1 gives a 3 x 3 output in which every pixel is edge colour.
  for (uint32_t p : Pixels(out.Get())) EXPECT_EQ(p, 0xFF00FF00u) << "solid 3 x 3 square";

  // Two alphas of 200 in one window: 400 capped at 255, not 200.
  ref_ptr<IGBg> pair = MakeBgFrom(2, 1, true, {0xC8000000u, 0xC8000000u});
  info.edgeColor1 = {0, 0, 0, 255};
  ref_ptr<IGBg> o2 = Apply(info, pair.Get());
  // Output (2, 1) lies within the windows of both dots, so their alphas add to 400, which is
  // capped at 255. Output (0, 0) sees only the first dot and gives 200.
  EXPECT_EQ(At(o2.Get(), 2, 1) >> 24, 255u);
  EXPECT_EQ(At(o2.Get(), 0, 0) >> 24, 200u);
}

TEST(ImageEffectorTest, BodyRecolouring) {
  ref_ptr<IGBg> src = MakeBg(1, 4, true, 0xFF123456u);
  GLibImageEffectInfo info = NoEffect();
  info.bodyMode = 2;
  info.bodyColor1 = {0, 0, 0, 255};
  info.bodyColor2 = {200, 0, 0, 255};
  ref_ptr<IGBg> out = Apply(info, src.Get());
  ASSERT_TRUE(out);
  // bodyMode 2 runs a gradient over four rows, 200 / 4 = 50 per row. The colour fields are ordered
  // red, green, blue, alpha.
  EXPECT_EQ(Pixels(out.Get()), (std::vector<uint32_t>{0xFF000000u, 0xFF320000u, 0xFF640000u, 0xFF960000u}));
  info.bodyMode = 1;
  info.bodyColor1 = {0, 0, 255, 255};
  out = Apply(info, src.Get());
  // bodyMode 1 paints every pixel in bodyColor1.
  for (uint32_t p : Pixels(out.Get())) EXPECT_EQ(p, 0xFF0000FFu) << "none of the source's colours remain";
}

TEST(ImageEffectorTest, OutputThatCannotBeMade) {
  ref_ptr<IGBg> empty(new GLibBg());
  ref_ptr<IGImageEffector> fx(new GLibImageEffector());
  // out is preset to a non-null value to check that a failing Apply leaves it untouched.
  IGBg* out = reinterpret_cast<IGBg*>(0x1);
  const GLibImageEffectInfo info = NoEffect();
  // An empty source gives GLIB_E_NOOUTPUT instead of a picture.
  EXPECT_EQ(fx->Apply(&info, empty.Get(), &out), GLIB_E_NOOUTPUT);
  EXPECT_EQ(out, reinterpret_cast<IGBg*>(0x1));
}

}  // namespace
