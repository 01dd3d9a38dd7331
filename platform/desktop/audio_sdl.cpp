// The desktop sound driver: SDL2 audio pulls the mix from its own thread; the
// device's lock guards the buffers against the engine's thread.
#include <SDL.h>
#include <dlfcn.h>

#include <string>

#include "platform/audio.h"
#include "platform/debug_output.h"

namespace platform::audio {
namespace {

// The sound library under SDL writes its own errors to the terminal (several
// lines when there is no card); ours says it once. Loaded by name so that it
// stays optional: without it there is nothing to quieten.
void IgnoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

void QuietSoundLibrary() {
  static bool done = false;
  if (done) return;
  done = true;
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
  if (set != nullptr) set(&IgnoreSoundLibraryError);
  // Kept loaded: the handler stays installed for SDL's later use of it.
}

void SayPlayingSilent() {
  const std::string line = std::string("audio: no sound output (") + SDL_GetError() + "); playing without sound\n";
  DebugOutput(line.c_str());
}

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
    SayPlayingSilent();
    return 0;
  }
  SDL_PauseAudioDevice(id, 0);
  return id;
}

class SdlDriver : public AudioDriver {
 public:
  const char* Name() const override { return "desktop"; }
  bool Start(Device* device, uint32_t rate, void** state) override {
    QuietSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SayPlayingSilent();
      return false;
    }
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
