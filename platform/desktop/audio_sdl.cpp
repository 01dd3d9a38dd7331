// The desktop sound driver: SDL2 audio pulls the mix from its own thread; the
// device's lock guards the buffers against the engine's thread.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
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

// The library's reason is in the locale's language and encoding.
void SayPlayingSilent() {
  const std::string line = std::string("audio: no sound output (") + SDL_GetError() + "); playing without sound\n";
  TerminalNoticeNative(line.c_str());
}

struct SdlState {
  SDL_AudioDeviceID id = 0;
  Device* device = nullptr;
  uint32_t rate = 44100;
  // On a virtual clock: its reading when output began, and the frames mixed since.
  bool paced = false;
  uint32_t origin = 0;
  uint64_t mixed = 0;
  std::vector<int16_t> scratch;
};

// On a virtual clock (a scripted run) the mix follows that clock, not the
// card, so that sounds end when the run's clock says: each pull mixes the
// time the clock moved (silence when it stood still).
void PacedMix(SdlState* s, int16_t* out, size_t frames) {
  const uint32_t now = ClockMilliseconds();
  if (!s->paced) {
    s->paced = true;
    s->origin = now;
    s->mixed = 0;
  }
  const uint64_t due = uint64_t(now - s->origin) * s->rate / 1000;
  uint64_t owed = due > s->mixed ? due - s->mixed : 0;
  // Time beyond one pull is mixed and dropped: the sounds keep pace.
  while (owed > frames) {
    s->scratch.resize(frames * 2);
    s->device->Mix(s->scratch.data(), frames);
    owed -= frames;
    s->mixed += frames;
  }
  s->device->Mix(out, static_cast<size_t>(owed));
  s->mixed += owed;
  std::fill(out + owed * 2, out + frames * 2, int16_t{0});
}

void Callback(void* userdata, Uint8* stream, int len) {
  auto* s = static_cast<SdlState*>(userdata);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = static_cast<size_t>(len) / 4;
  if (IsVirtualClock()) {
    PacedMix(s, out, frames);
    return;
  }
  s->paced = false;
  s->device->Mix(out, frames);
}

SDL_AudioDeviceID OpenOutput(SdlState* s, uint32_t rate) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &Callback;
  want.userdata = s;
  SDL_AudioSpec have{};
  s->rate = rate;
  s->paced = false;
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
    auto* s = new SdlState();
    s->device = device;
    s->id = OpenOutput(s, rate);
    if (s->id == 0) {
      delete s;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    *state = s;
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
    s->device = device;
    s->id = OpenOutput(s, rate);
  }
};

}  // namespace

void RegisterDesktopAudioDriver() {
  static SdlDriver driver;
  RegisterAudioDriver(&driver);
}

}  // namespace platform::audio
