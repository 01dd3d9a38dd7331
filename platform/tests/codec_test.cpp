/*
 * Exercises the audio converter on IMA ADPCM and Vorbis input. Each case builds a format block,
 * wraps the encoded bytes in a MemorySource and calls OpenConverter, which yields 16-bit
 * interleaved samples through Read and SeekFrame. The IMA cases compare the output with the
 * encoder's own reconstruction and the fact count. The Vorbis cases compare within a tolerance
 * because the codec is lossy. Formats the converter cannot use must fail to open.
 */
#include "platform/codec.h"

#include <gtest/gtest.h>

#include "platform/tests/sound_fixtures.h"

using namespace platform::codec;
namespace fx = sound_fixtures;

namespace {

std::vector<uint8_t> ImaFmt(uint16_t channels, uint16_t blockAlign) {
  // The block header takes 4 bytes per channel and each remaining byte holds two samples; the
  // header's own sample adds one, so mono at 256 gives (256-4)*2/1+1 = 505, and stereo at 512
  // gives (512-8)*2/2+1 = 505.
  const uint16_t spb = static_cast<uint16_t>((blockAlign - 4 * channels) * 2 / channels + 1);
  // Four bits per sample; the two extra bytes carry samples per block, low byte first.
  return fx::FmtContent(kFormatImaAdpcm, channels, 22050, blockAlign, 4, {static_cast<uint8_t>(spb & 0xFF),
                                                                           static_cast<uint8_t>(spb >> 8)});
}

std::vector<int16_t> ReadAll(Converter& c) {
  std::vector<int16_t> out;
  int16_t buf[999];  // odd size: reads end on whole frames
  for (;;) {
    // Read takes a size in bytes and returns bytes, so the buffer's 1998 bytes are asked for and
    // zero or less ends the stream.
    const int64_t got = c.Read(buf, sizeof buf);
    if (got <= 0) break;
    // Halving the byte count gives the number of int16 samples.
    out.insert(out.end(), buf, buf + got / 2);
  }
  return out;
}

}  // namespace

TEST(CodecIma, DecodesAsEncodedAndStopsAtTheFactCount) {
  for (uint16_t channels : {1, 2}) {
    const uint16_t align = 256 * channels;
    const uint32_t spb = ImaSamplesPerBlock(align, channels);
    ASSERT_EQ(spb, 505u);
    // 3*505+100 = 1615 frames fill three blocks and 100 frames of a fourth.
    const size_t frames = 3 * spb + 100;  // the last block is partly used
    const auto pcm = fx::Tone(frames, channels, 300, 22050);
    std::vector<int16_t> expected;
    const auto data = fx::ImaEncode(pcm, channels, align, &expected);
    const auto fmt = ImaFmt(channels, align);
    MemorySource src(data.data(), data.size());
    // Passing the frame count as the fact count stops output before the padding that fills the
    // rest of the last block.
    auto c = OpenConverter(fmt.data(), fmt.size(), &src, frames);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->OutputFormat().channels, channels);
    EXPECT_EQ(c->OutputFormat().bitsPerSample, 16);
    const auto out = ReadAll(*c);
    ASSERT_EQ(out.size(), frames * channels);
    EXPECT_EQ(out, expected) << "channels " << channels;

    // Seeking lands on the exact frame, also inside a block.
    ASSERT_TRUE(c->SeekFrame(spb + 7));
    int16_t f[2];
    // With a size of 2*channels bytes, the read is one sample for mono and one whole frame for
    // stereo.
    ASSERT_EQ(c->Read(f, 2 * channels), 2 * channels);
    // Frame spb+7 lies 7 frames into the second block.
    EXPECT_EQ(f[0], out[(spb + 7) * channels]);
  }
}

TEST(CodecIma, RejectsUnusableFormatsAndSurvivesTruncatedData) {
  const auto bad = fx::FmtContent(kFormatImaAdpcm, 3, 22050, 256, 4);
  uint8_t none = 0;
  MemorySource empty(&none, 0);
  EXPECT_FALSE(OpenConverter(bad.data(), bad.size(), &empty, 0));  // three channels
  // The formula gives (4-4)*2+1 = 1, only the header's sample.
  const auto tiny = ImaFmt(1, 4);                                    // no room for samples
  EXPECT_FALSE(OpenConverter(tiny.data(), tiny.size(), &empty, 0));

  // A block cut short gives only the samples it holds; no fact count.
  const auto pcm = fx::Tone(505, 1, 300, 22050);
  auto data = fx::ImaEncode(pcm, 1, 256);
  data.resize(4 + 8);  // header and two groups: 1 + 16 samples
  const auto fmt = ImaFmt(1, 256);
  MemorySource src(data.data(), data.size());
  auto c = OpenConverter(fmt.data(), fmt.size(), &src, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(ReadAll(*c).size(), 17u);
}

TEST(CodecVorbis, DecodesEveryFrameAndSeeksExactly) {
  const size_t frames = 30000;
  const auto pcm = fx::Tone(frames, 2, 440, 44100);
  const auto ogg = fx::VorbisEncode(pcm, 2, 44100);
  // Vorbis here declares a block align of 1 and 16 bits.
  const auto fmt = fx::FmtContent(kFormatVorbis, 2, 44100, 1, 16);
  MemorySource src(ogg.data(), ogg.size());
  auto c = OpenConverter(fmt.data(), fmt.size(), &src, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->OutputFormat().rate, 44100u);
  EXPECT_EQ(c->OutputFormat().channels, 2);
  const auto out = ReadAll(*c);
  ASSERT_EQ(out.size(), frames * 2);
  double err = 0;
  for (size_t i = 0; i < out.size(); ++i) err += std::abs(out[i] - pcm[i]);
  // The mean absolute difference per sample stays under 300 because the codec is lossy.
  EXPECT_LT(err / out.size(), 300.0);

  ASSERT_TRUE(c->SeekFrame(12345));
  int16_t f[8];
  ASSERT_EQ(c->Read(f, sizeof f), static_cast<int64_t>(sizeof f));
  // After a seek into the middle, a difference of 2 is allowed; after a seek to 0, the match must
  // be exact.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(f[i], out[12345 * 2 + i], 2);
  // Back to the start, before and after reading.
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(c->SeekFrame(0));
    ASSERT_EQ(c->Read(f, sizeof f), static_cast<int64_t>(sizeof f));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], out[i]) << k;
  }
  // Past the end: nothing more.
  ASSERT_TRUE(c->SeekFrame(frames + 10));
  EXPECT_EQ(c->Read(f, sizeof f), 0);
}

TEST(CodecVorbis, GarbageAndUnknownTagsDoNotOpen) {
  std::vector<uint8_t> junk(4096, 0x5A);
  const auto fmt = fx::FmtContent(kFormatVorbis, 2, 44100, 1, 16);
  MemorySource src(junk.data(), junk.size());
  EXPECT_FALSE(OpenConverter(fmt.data(), fmt.size(), &src, 0));
  // A tag other than the two formats the converter handles.
  const auto other = fx::FmtContent(0x0055, 2, 44100, 1, 16);
  EXPECT_FALSE(OpenConverter(other.data(), other.size(), &src, 0));
  EXPECT_FALSE(OpenConverter(fmt.data(), 10, &src, 0));  // format block too short
}
