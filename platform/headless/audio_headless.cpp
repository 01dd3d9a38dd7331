// The headless sound driver: no output and no clock; tests pull the mix.
#include <algorithm>
#include <cstring>

#include "platform/audio.h"

namespace platform::audio {
namespace {

// The device of the last successful Start; HeadlessMix pulls from it, and Stop clears it only when
// given that same device.
Device* g_current = nullptr;
// Set through HeadlessSetNoDevice; while it is true, Start refuses and leaves g_current as it is.
bool g_noDevice = false;

class HeadlessDriver : public AudioDriver {
 public:
  const char* Name() const override { return "headless"; }
  bool Start(Device* device, uint32_t, void**) override {
    if (g_noDevice) return false;
    g_current = device;
    return true;
  }
  void Stop(Device* device, void*) override {
    if (g_current == device) g_current = nullptr;
  }
  void Restart(Device*, uint32_t, void**) override {}
};

}  // namespace

AudioDriver* HeadlessAudioDriver() {
  static HeadlessDriver driver;
  return &driver;
}

// Two int16 samples per frame: without a device, 256 frames zero 512 samples and return false so
// tests can tell silence from a mix.
bool HeadlessMix(int16_t* out, size_t frames) {
  if (g_current == nullptr) {
    std::fill(out, out + frames * 2, int16_t{0});
    return false;
  }
  g_current->Mix(out, frames);
  return true;
}

void HeadlessSetNoDevice(bool noDevice) { g_noDevice = noDevice; }

}  // namespace platform::audio
