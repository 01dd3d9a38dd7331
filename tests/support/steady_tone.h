// A static buffer of a steady tone, started: the sound tests watch how far
// the output takes it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio.h"

namespace test_support {

// `seconds` of stereo at the device's rate; null (and a failure recorded)
// where the device refuses it.
inline std::unique_ptr<platform::audio::Buffer> PlaySteadyTone(platform::audio::Device& device, double seconds) {
  using namespace platform::audio;
  const platform::codec::WaveFormat format = platform::codec::PcmFormat(device.GetOutputRate(), 2);
  const std::vector<int16_t> samples(size_t(device.GetOutputRate() * seconds) * 2, 1000);
  BufferDesc desc;
  desc.flags = DSBCAPS_STATIC;
  desc.bufferBytes = static_cast<uint32_t>(samples.size() * 2);
  desc.format = &format;
  std::unique_ptr<Buffer> sound;
  void* p = nullptr;
  uint32_t n = 0;
  if (device.CreateBuffer(desc, &sound) != DS_OK || sound->Lock(0, desc.bufferBytes, &p, &n, nullptr, nullptr, 0) != DS_OK) {
    ADD_FAILURE() << "the device made no buffer of the tone";
    return nullptr;
  }
  std::memcpy(p, samples.data(), n);
  if (sound->Unlock(p, n, nullptr, 0) != DS_OK || sound->Play(0) != DS_OK) {
    ADD_FAILURE() << "the tone did not start";
    return nullptr;
  }
  return sound;
}

inline bool IsPlaying(platform::audio::Buffer& sound) {
  uint32_t status = 0;
  sound.GetStatus(&status);
  return (status & platform::audio::DSBSTATUS_PLAYING) != 0;
}

}  // namespace test_support
