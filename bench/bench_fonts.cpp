// Glyphs: the aliased gothic face at size 24 rendered through the engine
// (1-bit outline at four times the size, reduced to coverage) and decorated
// with an edge and a shadow, next to FreeType's own anti-aliased render of
// the same outlines unhinted (the goal's peer: at most 3 times its time)
// and hinted (the face's bytecode run, for comparison); the ratios are
// printed at the end. Both sides take the glyphs in the same turn: a line
// of text (263 different glyphs) and one pair whose every table stays in
// the caches. And a hit in the font maker's glyph cache (goal: under 100 ns).
//
// The engine's share that is FreeType's (Glyph/*/freetype_fill, printed as
// the fill) is the outline filled at four times the size the way the
// glyph driver fills it: one sweep, no dropout control (an unhinted outline
// asks for none). What the engine adds: the reduction to 17 levels, the
// outline spread (vector lanes), the three coloured layers (results over a
// transparent pixel kept per colour, results over a visible one remembered
// per destination, coverage and colour) and the surfaces.
//
// Bound, measured (CPU time, one pinned core, fresh processes alternating,
// nine rounds, on a machine kept busy by other builds): render and decorate
// take 3.3 to 3.5 times unhinted FreeType on the line and 4.8 on the pair;
// the render alone 2.1 and 3.3. The fill that the engine's coverage is made
// of, FreeType's own 1-bit fill at four times the size, takes 1.9 (line)
// and 2.7 (pair) times the anti-aliased render by itself, and the glyph
// pixels are defined by it (17 levels of a 4 x 4 cell), so they stay
// exact only on it: the goal of 3 leaves the reduction and all three
// decoration layers about one peer's time on the line, and less than
// nothing on the pair, where FreeType's load of a cached outline is cheap
// and the fill at sixteen times the pixels is not.
// Measured again the same way (load average 13 to 16): 3.5 times on the
// line (ours 15.9 us, unhinted FreeType 4.5 us) and 4.8 on the pair (10.3
// and 2.1 us); the fill 1.9 and 2.8 times the peer; the decoration, render
// and decorate less the render alone, 6.6 us on the line (1.3 peers) and
// 3.8 on the pair (1.7). Filling the layers' opaque pixels at full
// coverage directly and skipping uncovered runs eight at a time changed
// nothing measurable: the decoration's time is spread over the outline
// spread, the three layers and the surfaces, none of them a peer's time.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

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
// Glyphs as both sides meet them, in turn. A line: the hiragana, the
// katakana and the first row of kanji (263 glyphs), so that nothing kept
// from one glyph serves the next one as it would serve a repeat. A pair:
// hiragana a and i, whose every table and outline stays in the caches.
struct Codes {
  std::vector<uint16_t> cp932;
  std::vector<uint32_t> unicode;
  void Add(uint16_t first, uint16_t last) {
    for (uint32_t c = first; c <= last; ++c) {
      if (c == 0x837F) continue;  // no character
      cp932.push_back(uint16_t(c));
      unicode.push_back(platform::Cp932CodeToUnicode(uint16_t(c)));
    }
  }
};
const Codes& Line() {
  static const Codes codes = [] {
    Codes c;
    c.Add(0x829F, 0x82F1);
    c.Add(0x8340, 0x8396);
    c.Add(0x889F, 0x88FC);
    return c;
  }();
  return codes;
}
const Codes& Pair() {
  static const Codes codes = [] {
    Codes c;
    c.Add(0x82A0, 0x82A0);
    c.Add(0x82A2, 0x82A2);
    return c;
  }();
  return codes;
}
constexpr uint16_t kCode = 0x82A0;
const GUID kStyle = GuidFromText("{0F0E0D0C-0B0A-0908-0706-050403020100}");

struct Engine {
  Engine() {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibIfCash2, new GLibFactory<GLibIfCash2>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    GLibEnsurePixelPipeline();
    platform::SetGlyphDriver(platform::FreeTypeGlyphDriver());
    font = ref_ptr<GLibFont>(new GLibFont());
    font->CreateFromFace(24, kGothic, 4);
    GLibParseTextStyle("<font color=FFFFFFFF><edge size=1 color=000000FF><shadow dx=2 dy=2 color=0000007F>", &style);
    maker = ref_ptr<GLibFontMaker>(new GLibFontMaker());
    maker->RegisterStyle(&kStyle, font.Get(), &style);
  }
  void RenderOne(const Codes& codes) {
    ref_ptr<IGBg> out;
    maker->RenderGlyph(codes.cp932[turn++ % codes.cp932.size()], font.Get(), &style, out.PutRef(), nullptr, nullptr);
    benchmark::DoNotOptimize(out.Get());
  }
  // The plain glyph alone, without the decoration.
  void RenderPlain(const Codes& codes) {
    ref_ptr<IGBg> out;
    GLibGlyphMetrics metrics{};
    font->GetGlyph(codes.cp932[turn++ % codes.cp932.size()], out.PutRef(), &metrics);
    benchmark::DoNotOptimize(out.Get());
  }
  size_t turn = 0;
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
    if (face != nullptr) {
      FT_Set_Pixel_Sizes(face, 0, 24);
      size24 = face->size;
      // The engine's size on a size object of its own, so that no call
      // pays for switching sizes.
      FT_New_Size(face, &size96);
      FT_Activate_Size(size96);
      FT_Set_Pixel_Sizes(face, 0, 96);
      FT_Activate_Size(size24);
    }
  }
  // Anti-aliased at size 24: unhinted, the outline the engine draws, or
  // hinted, which runs the face's bytecode.
  void RenderOne(const Codes& codes, bool hinted) {
    if (face == nullptr) return;
    FT_Load_Char(face, codes.unicode[turn++ % codes.unicode.size()],
                 hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  // What the engine asks of FreeType: the 1-bit outline at four times the size.
  // Outlines filled as the engine's glyph driver fills them.
  void RenderMonoFourTimes(const Codes& codes) {
    if (face == nullptr) return;
    FT_Activate_Size(size96);
    FT_Load_Char(face, codes.unicode[turn++ % codes.unicode.size()],
                 FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    face->glyph->outline.flags |= FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_SINGLE_PASS;
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    FT_Activate_Size(size24);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Size size24 = nullptr;
  FT_Size size96 = nullptr;
  size_t turn = 0;
};

PlainFreeType& ThePlain() {
  static PlainFreeType plain;
  return plain;
}

// Named for bench/compare: "Glyph/<glyphs>/ours" against each peer.
void RegisterGlyphPairs() {
  for (const auto& [name, codes] : {std::pair{"line", &Line}, std::pair{"pair", &Pair}}) {
    const std::string group = std::string("Glyph/") + name + "/";
    auto* set = codes;
    benchmark::RegisterBenchmark((group + "ours").c_str(), [set](benchmark::State& state) {
      Engine& e = TheEngine();
      for (auto _ : state) e.RenderOne(set());
    });
    benchmark::RegisterBenchmark((group + "freetype_unhinted").c_str(), [set](benchmark::State& state) {
      PlainFreeType& p = ThePlain();
      for (auto _ : state) p.RenderOne(set(), false);
    });
    benchmark::RegisterBenchmark((group + "freetype_hinted").c_str(), [set](benchmark::State& state) {
      PlainFreeType& p = ThePlain();
      for (auto _ : state) p.RenderOne(set(), true);
    });
    // The part of the engine's render that is FreeType's.
    benchmark::RegisterBenchmark((group + "freetype_fill").c_str(), [set](benchmark::State& state) {
      PlainFreeType& p = ThePlain();
      for (auto _ : state) p.RenderMonoFourTimes(set());
    });
  }
}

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

double ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// CPU time of this thread a call, so that other programs on the core do not count.
template <class F>
double NanosPerCall(F&& f) {
  for (int i = 0; i < 200; ++i) f();
  const int n = 3000;
  const double start = ThreadCpuNanos();
  for (int i = 0; i < n; ++i) f();
  return (ThreadCpuNanos() - start) / n;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterGlyphPairs();
  // The closing ratios are for a whole run, not for one chosen benchmark.
  bool whole = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--benchmark_filter", 0) == 0 || a.rfind("--benchmark_list_tests", 0) == 0) whole = false;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!whole) return 0;
  for (const auto& [name, codes] : {std::pair{"a line of text", &Line}, std::pair{"one pair", &Pair}}) {
    const Codes& c = codes();
    const double engine = NanosPerCall([&] { TheEngine().RenderOne(c); });
    const double undecorated = NanosPerCall([&] { TheEngine().RenderPlain(c); });
    const double plain = NanosPerCall([&] { ThePlain().RenderOne(c, false); });
    const double hinted = NanosPerCall([&] { ThePlain().RenderOne(c, true); });
    const double mono = NanosPerCall([&] { ThePlain().RenderMonoFourTimes(c); });
    std::printf("%s: render + decorate / FreeType unhinted: %.0f ns / %.0f ns = %.2f (goal <= 3); "
                "render alone %.0f ns = %.2f; hinted %.0f ns; FreeType's 1-bit fill at four times the size: "
                "%.0f ns = %.2f\n",
                name, engine, plain, plain > 0 ? engine / plain : 0.0, undecorated,
                plain > 0 ? undecorated / plain : 0.0, hinted, mono, plain > 0 ? mono / plain : 0.0);
  }
  return 0;
}
