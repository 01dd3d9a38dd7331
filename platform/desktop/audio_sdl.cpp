// The desktop sound driver: SDL2 audio pulls the mix from its own thread; the
// device's lock guards the buffers against the engine's thread.
#include <SDL.h>

#include "platform/audio.h"
#include "platform/debug_output.h"

namespace platform::audio {
namespace {

struct SdlState {
  SDL_AudioDeviceID id = 0;
};

void Callback(void* userdata, Uint8* stream, int len) {
  auto* device = static_cast<Device*>(userdata);
  device->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

SDL_AudioDeviceID OpenOutput(Device* device, uint32_t rate) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &Callback;
  want.userdata = device;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    DebugOutput("audio: no SDL output device\n");
    return 0;
  }
  SDL_PauseAudioDevice(id, 0);
  return id;
}

class SdlDriver : public AudioDriver {
 public:
  const char* Name() const override { return "desktop"; }
  bool Start(Device* device, uint32_t rate, void** state) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const SDL_AudioDeviceID id = OpenOutput(device, rate);
    if (id == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    *state = new SdlState{id};
    return true;
  }
  void Stop(Device*, void* state) override {
    auto* s = static_cast<SdlState*>(state);
    if (s == nullptr) return;
    SDL_CloseAudioDevice(s->id);
    delete s;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Restart(Device* device, uint32_t rate, void** state) override {
    auto* s = static_cast<SdlState*>(*state);
    if (s == nullptr) return;
    SDL_CloseAudioDevice(s->id);
    s->id = OpenOutput(device, rate);
  }
};

}  // namespace

void RegisterDesktopAudioDriver() {
  static SdlDriver driver;
  RegisterAudioDriver(&driver);
}

}  // namespace platform::audio
