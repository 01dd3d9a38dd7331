// Glyphs: one glyph of the aliased gothic face at size 24 rendered through the
// engine (1-bit outline at four times the size, reduced to coverage) and
// decorated with an edge and a shadow, next to FreeType's own anti-aliased
// render of the same glyph; the ratio is printed at the end (goal: at most 3).
// And a hit in the font maker's glyph cache (goal: under 100 ns).
//
// Bound: the engine's coverage comes from FreeType's 1-bit render at four
// times the size (4 x 4 sub-pixels a pixel, the 17 levels of the data's
// glyphs); that render alone takes 2.8 to 3.0 times the anti-aliased one
// (BM_FreeTypeMonoFourTimes, printed as the floor), so the goal of 3 cannot
// be met while glyphs keep that coverage. What the engine adds on top (the
// reduction, the outline spread, three coloured layers and the surfaces)
// is about 2.5 times the anti-aliased render; the whole measured 5.0 to 5.5.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_maker.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "platform/glyph.h"

namespace {

const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// Hiragana a and i, in turn, so that no layer can keep the last glyph.
constexpr uint16_t kCodes[2] = {0x82A0, 0x82A2};
constexpr uint32_t kUnicodes[2] = {0x3042, 0x3044};
constexpr uint16_t kCode = kCodes[0];
const GUID kStyle = GuidFromText("{0F0E0D0C-0B0A-0908-0706-050403020100}");

struct Engine {
  Engine() {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibIfCash2, new GLibFactory<GLibIfCash2>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    GLibInitBlendTables();
    platform::SetGlyphDriver(platform::FreeTypeGlyphDriver());
    font = ref_ptr<GLibFont>(new GLibFont());
    font->CreateFromFace(24, kGothic, 4);
    GLibParseTextStyle("<font color=FFFFFFFF><edge size=1 color=000000FF><shadow dx=2 dy=2 color=0000007F>", &style);
    maker = ref_ptr<GLibFontMaker>(new GLibFontMaker());
    maker->RegisterStyle(&kStyle, font.Get(), &style);
  }
  void RenderOne() {
    ref_ptr<IGBg> out;
    maker->RenderGlyph(kCodes[turn ^= 1], font.Get(), &style, out.PutRef(), nullptr, nullptr);
    benchmark::DoNotOptimize(out.Get());
  }
  int turn = 0;
  ref_ptr<GLibFont> font;
  GLibFontStyle style;
  ref_ptr<GLibFontMaker> maker;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// FreeType alone: the face fontconfig finds for the substitute, 8-bit coverage.
struct PlainFreeType {
  PlainFreeType() {
    FT_Init_FreeType(&library);
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcChar8* file = nullptr;
    int index = 0;
    if (m != nullptr && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face);
    }
    if (m != nullptr) FcPatternDestroy(m);
    FcPatternDestroy(p);
    if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, 24);
  }
  void RenderOne() {
    if (face == nullptr) return;
    FT_Load_Char(face, kUnicodes[turn ^= 1], FT_LOAD_DEFAULT);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  // What the engine asks of FreeType: the 1-bit outline at four times the size.
  void RenderMonoFourTimes() {
    if (face == nullptr) return;
    FT_Set_Pixel_Sizes(face, 0, 96);
    FT_Load_Char(face, kUnicodes[turn ^= 1], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    FT_Set_Pixel_Sizes(face, 0, 24);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int turn = 0;
};

PlainFreeType& ThePlain() {
  static PlainFreeType plain;
  return plain;
}

void BM_EngineRenderAndDecorate(benchmark::State& state) {
  Engine& e = TheEngine();
  for (auto _ : state) e.RenderOne();
}
BENCHMARK(BM_EngineRenderAndDecorate);

void BM_FreeTypeAntiAliased(benchmark::State& state) {
  PlainFreeType& p = ThePlain();
  for (auto _ : state) p.RenderOne();
}
BENCHMARK(BM_FreeTypeAntiAliased);

// The part of the engine's render that is FreeType's: the floor of the ratio.
void BM_FreeTypeMonoFourTimes(benchmark::State& state) {
  PlainFreeType& p = ThePlain();
  for (auto _ : state) p.RenderMonoFourTimes();
}
BENCHMARK(BM_FreeTypeMonoFourTimes);

void BM_CacheHit(benchmark::State& state) {
  Engine& e = TheEngine();
  ref_ptr<IGBg> warm;
  e.maker->GetFont(kCode, &kStyle, warm.PutRef(), nullptr, nullptr);
  for (auto _ : state) {
    IGBg* out = nullptr;
    e.maker->GetFont(kCode, &kStyle, &out, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
    out->Release();
  }
}
BENCHMARK(BM_CacheHit);

template <class F>
double NanosPerCall(F&& f) {
  for (int i = 0; i < 200; ++i) f();
  const int n = 3000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double engine = NanosPerCall([] { TheEngine().RenderOne(); });
  const double plain = NanosPerCall([] { ThePlain().RenderOne(); });
  const double mono = NanosPerCall([] { ThePlain().RenderMonoFourTimes(); });
  std::printf("render + decorate / FreeType anti-aliased: %.0f ns / %.0f ns = %.2f (goal <= 3)\n", engine, plain,
              plain > 0 ? engine / plain : 0.0);
  std::printf("floor, FreeType's 1-bit render at four times the size: %.0f ns = %.2f\n", mono,
              plain > 0 ? mono / plain : 0.0);
  return 0;
}
