// The shading-off fade: the blur ladder, the stages and what each draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/fades/tests/fades_test_util.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/shading_blur_kernels.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace {

using namespace fades_test;

class ShadingOffTest : public FadesFixture {};

TEST_F(ShadingOffTest, BoxBlurMatchesTheWindowSum) {
  constexpr int w = 13, h = 9;
  ref_ptr<IGBg> src = MakeBg(w + 11, h + 11);
  uint32_t seed = 7;
  for (int y = 0; y < h + 11; ++y) {
    for (int x = 0; x < w + 11; ++x) {
      seed = seed * 1103515245u + 12345u;
      src->GetLines()[y][x] = seed;
    }
  }
  ref_ptr<IGBg> dst = MakeBg(w + 11, h + 11, 0x01020304);
  SfShadingOffFade::BoxBlur(src.Get(), dst.Get());
  for (int y = 0; y < h + 11; ++y) {
    for (int x = 0; x < w + 11; ++x) {
      const bool content = x >= 5 && y >= 5 && x < w + 5 && y < h + 5;
      uint32_t want = 0x01020304;  // margins are left alone
      if (content) {
        want = 0;
        for (int c = 0; c < 4; ++c) {
          uint32_t sum = 0;
          for (int j = 0; j < 11; ++j) {
            for (int i = 0; i < 11; ++i) sum += uint32_t(Channel(src->GetLines()[y - 5 + j][x - 5 + i], c));
          }
          want |= std::min<uint32_t>(sum * 541 >> 16, 255) << (8 * c);
        }
      }
      ASSERT_EQ(dst->GetLines()[y][x], want) << x << "," << y;
    }
  }
}

// Every blur kernel against the plain window sum, on random pictures of odd
// sizes (every tail length of the 2- and 4-pixel registers, rows shorter than
// one register) and on bright ones, whose sums come nearest to 16 bits.
TEST_F(ShadingOffTest, BlurKernelsGiveTheWindowSum) {
  struct Kernel {
    const char* name;
    GLibShadingBlurKernel blur;
  };
  GLibEnsurePixelPipeline();  // probes the processor
  std::vector<Kernel> kernels = {{"portable", GLibShadingBlurPortable}, {"sse2", GLibShadingBlurSse2}};
  if (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) kernels.push_back({"avx2", GLibShadingBlurAvx2});
  EXPECT_EQ(GLibShadingBlurFor(GLibCpuFeatures, GLibCpuExtFeatures), kernels.back().blur) << "the fastest one is chosen";
  const SIZE sizes[] = {{1, 1}, {2, 3}, {3, 1}, {4, 2}, {5, 7}, {6, 1}, {7, 4}, {9, 2}, {13, 9}, {38, 5}, {101, 17}};
  uint32_t seed = 7;
  for (const SIZE size : sizes) {
    for (const bool bright : {false, true}) {
      const int w = size.cx, h = size.cy;
      ref_ptr<IGBg> src = MakeBg(w + 11, h + 11);
      for (int y = 0; y < h + 11; ++y) {
        for (int x = 0; x < w + 11; ++x) {
          seed = seed * 1103515245u + 12345u;
          src->GetLines()[y][x] = bright ? seed | 0xF0F8FCFEu : seed ^ (seed >> 13);
        }
      }
      std::vector<uint32_t> want(size_t((w + 11) * (h + 11)), 0x01020304);  // margins are left alone
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          uint32_t v = 0;
          for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int j = 0; j < 11; ++j) {
              for (int i = 0; i < 11; ++i) sum += uint32_t(Channel(src->GetLines()[y + j][x + i], c));
            }
            v |= std::min<uint32_t>(sum * 541 >> 16, 255) << (8 * c);
          }
          want[size_t((y + 5) * (w + 11) + x + 5)] = v;
        }
      }
      for (const Kernel& k : kernels) {
        ref_ptr<IGBg> dst = MakeBg(w + 11, h + 11, 0x01020304);
        k.blur(src->GetLinesConst(), dst->GetLines(), w, h);
        for (int y = 0; y < h + 11; ++y) {
          for (int x = 0; x < w + 11; ++x) {
            ASSERT_EQ(dst->GetLines()[y][x], want[size_t(y * (w + 11) + x)])
                << k.name << " " << w << "x" << h << (bright ? " bright" : "") << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ShadingOffTest, LadderOfAFlatPictureStepsDownOneLevelPerBlur) {
  ref_ptr<IGBg> grey = MakeBg(20, 15, 0xFF808080);
  ref_ptr<IGBg> white = MakeBg(20, 15, 0xFFFFFFFF);
  struct Case {
    IGBg* picture;
    int levels[3];
  };
  const Case cases[] = {{grey.Get(), {125, 117, 109}}, {white.Get(), {252, 244, 236}}};
  for (const Case& c : cases) {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(0, 0));
    fade->Prepare(900, c.picture, nullptr);
    ASSERT_EQ(fade->GetLevels().size(), 3u);
    for (int k = 0; k < 3; ++k) {
      IGBg* level = fade->GetLevels()[size_t(k)].Get();
      ASSERT_EQ(level->GetSizeV()->cx, 31);
      // Edges and corners too: the margins are extended before every blur.
      for (POINT p : {POINT{5, 5}, POINT{24, 19}, POINT{14, 10}, POINT{5, 19}}) {
        const uint32_t v = level->GetLines()[p.y][p.x];
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(Channel(v, ch), c.levels[k]) << "level " << k;
      }
    }
  }
}

TEST_F(ShadingOffTest, StepsThroughTheStages) {
  struct Case {
    int mode, ms, elapsed;
    uint32_t stage, fraction, fade;
  };
  const Case cases[] = {
      {0, 900, 450, 0, 223, 127},
      {0, 900, 0, 0, 0, 0},
      {0, 900, 900, 3, 0, 255},
      {1, 900, 450, 2, 63, 191},
      {2, 1000, 500, 2, 0, 0},
      // Shorter than the stages: the change happens at once.
      {0, 2, 1, 3, 0, 255},
      {2, 3, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(c.mode, 0));
    fade->Step(c.ms, c.elapsed, nullptr);
    EXPECT_EQ(fade->GetStage(), c.stage) << c.mode << " " << c.ms << " " << c.elapsed;
    EXPECT_EQ(fade->GetFraction(), c.fraction) << c.mode << " " << c.ms << " " << c.elapsed;
    EXPECT_EQ(fade->GetFade(), c.fade) << c.mode << " " << c.ms << " " << c.elapsed;
  }
}

TEST_F(ShadingOffTest, EveryModeEndsOnTheNewPicture) {
  ref_ptr<IGBg> old = OldPicture(24, 16);
  ref_ptr<IGBg> neu = NewPicture(24, 16);
  for (int mode = 0; mode < 3; ++mode) {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(mode, 0));
    fade->Prepare(900, old.Get(), neu.Get());
    fade->Step(900, 900, neu.Get());
    ref_ptr<IGBg> target = MakeBg(24, 16, Rgb(1, 2, 3));
    fade->Draw(target.Get(), nullptr, neu.Get());
    for (int i = 0; i < 24 * 16; ++i) {
      ASSERT_EQ(target->GetBits()[i] & 0xFFFFFF, neu->GetBits()[i] & 0xFFFFFF) << "mode " << mode;
    }
    fade->ReleaseImage();
    EXPECT_TRUE(fade->GetLevels().empty());
  }
}

TEST_F(ShadingOffTest, ChainCarriesMoreOfTheNewPictureAtEachLevel) {
  ref_ptr<IGBg> black = MakeBg(16, 12);
  ref_ptr<IGBg> white = MakeBg(16, 12, 0xFFFFFF);
  ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(2, 0));
  fade->Prepare(1000, black.Get(), white.Get());
  ASSERT_EQ(fade->GetLevels().size(), 3u);
  int last = -1;
  for (const auto& level : fade->GetLevels()) {
    const int v = Channel(level->GetLines()[10][10], 1);
    EXPECT_GT(v, last);
    last = v;
  }
  EXPECT_EQ(Channel(fade->GetLevels()[0]->GetLines()[10][10], 1), 236 * 63 / 255);
}

// The ladder is built a few blurs per Step; a Draw that shows a level not yet
// built builds it first, so every frame equals the frame of a ladder built
// whole in Prepare, in frames far apart and in frames of 16 ms (mode 0's
// ladder set up in SetImage, begun there on the virtual clock and once its
// memory is warm on the real one; pictures left uncleared).
TEST_F(ShadingOffTest, LadderBuiltAcrossStepsDrawsTheSameFrames) {
  ref_ptr<IGBg> old = OldPicture(24, 16);
  ref_ptr<IGBg> neu = NewPicture(24, 16);
  std::vector<int> frames;
  for (int t = 0; t < 900; t += 16) frames.push_back(t);
  frames.push_back(900);
  struct Clock {
    explicit Clock(bool on) { platform::SetVirtualClock(on); }
    ~Clock() { platform::SetVirtualClock(false); }
  };
  for (const bool virtualClock : {false, true}) {
    const Clock clock(virtualClock);
    for (const std::vector<int>& times : {std::vector<int>{0, 620, 700, 899}, frames}) {
      for (int mode = 0; mode < 3; ++mode) {
        ref_ptr<SfShadingOffFade> lazy(new SfShadingOffFade(mode, 0));
        ref_ptr<SfShadingOffFade> whole(new SfShadingOffFade(mode, 0));
        // As the scene fader does: SetImage, a Step, then Prepare. A ladder
        // begun on another picture than Prepare's starts again.
        lazy->SetImage(900, times.size() > 4 ? old.Get() : neu.Get());
        lazy->Step(900, 0, neu.Get());
        lazy->Prepare(900, old.Get(), neu.Get());
        whole->Prepare(900, old.Get(), neu.Get());
        whole->GetLevels();
        EXPECT_TRUE(lazy->IsBuilding()) << "mode " << mode;
        // A Step at the start adds only its share; the frame at 620 ms shows
        // a level that is not built yet in modes 0 and 2.
        for (int elapsed : times) {
          lazy->Step(900, elapsed, neu.Get());
          whole->Step(900, elapsed, neu.Get());
          ref_ptr<IGBg> a = MakeBg(24, 16, Rgb(9, 9, 9)), b = MakeBg(24, 16, Rgb(9, 9, 9));
          lazy->Draw(a.Get(), nullptr, neu.Get());
          whole->Draw(b.Get(), nullptr, neu.Get());
          for (int i = 0; i < 24 * 16; ++i) {
            ASSERT_EQ(a->GetBits()[i], b->GetBits()[i])
                << "mode " << mode << " at " << elapsed << " pixel " << i << " virtual clock " << virtualClock;
          }
        }
        ASSERT_EQ(lazy->GetLevels().size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
          for (int y = 5; y < 21; ++y) {
            for (int x = 5; x < 29; ++x) {
              ASSERT_EQ(lazy->GetLevels()[k]->GetLines()[y][x], whole->GetLevels()[k]->GetLines()[y][x]) << mode;
            }
          }
        }
      }
    }
  }
}

TEST_F(ShadingOffTest, BuildingTheLadderIsTimedOnTheDebugOutput) {
  platform::SetDebugOutputRecording(true);
  platform::SetDebugOutputEcho(false);
  platform::TakeRecordedDebugOutput();
  ref_ptr<IGBg> grey = MakeBg(8, 8, 0x808080);
  ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(1, 0));
  fade->Prepare(900, grey.Get(), grey.Get());
  const std::string out = platform::TakeRecordedDebugOutput();
  platform::SetDebugOutputEcho(true);
  platform::SetDebugOutputRecording(false);
  EXPECT_EQ(out.rfind("\x83\x6F\x83\x62\x83\x74\x83\x40\x8D\xEC\x90\xAC ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
}

}  // namespace
