// The desktop sound driver: SDL2 audio pulls the mix from its own thread; the
// device's lock guards the buffers against the engine's thread.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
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
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
  if (set != nullptr) set(&IgnoreSoundLibraryError);
  // Kept loaded: the handler stays installed for SDL's later use of it.
}

// The library's reason is in the locale's language and encoding.
void SayPlayingSilent(const std::string& reason) {
  const std::string line = "audio: no sound output (" + reason + "); playing without sound\n";
  TerminalNoticeNative(line.c_str());
}

struct SdlState {
  SDL_AudioDeviceID id = 0;
  // Null while an output opened ahead waits for its device: silence.
  std::atomic<Device*> device{nullptr};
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
  Device* device = s->device.load();
  // Time beyond one pull is mixed and dropped: the sounds keep pace.
  while (owed > frames) {
    s->scratch.resize(frames * 2);
    device->Mix(s->scratch.data(), frames);
    owed -= frames;
    s->mixed += frames;
  }
  device->Mix(out, static_cast<size_t>(owed));
  s->mixed += owed;
  std::fill(out + owed * 2, out + frames * 2, int16_t{0});
}

void Callback(void* userdata, Uint8* stream, int len) {
  auto* s = static_cast<SdlState*>(userdata);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = static_cast<size_t>(len) / 4;
  Device* device = s->device.load();
  if (device == nullptr) {
    std::fill(out, out + frames * 2, int16_t{0});
    return;
  }
  if (IsVirtualClock()) {
    PacedMix(s, out, frames);
    return;
  }
  s->paced = false;
  device->Mix(out, frames);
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
  if (id != 0) SDL_PauseAudioDevice(id, 0);
  return id;
}

// The output, opened on a helper thread while the toolkit, the window and the
// display start (connecting to a sound server takes tens of milliseconds);
// the first device takes it. Touched by the thread that starts the backend.
struct Prepared {
  std::thread thread;
  bool started = false;  // the sound library's audio part
  SdlState* state = nullptr;
  std::string error;  // the library's reason, read on the helper's thread
};
Prepared* g_prepared = nullptr;

// The output opened ahead, once its opening ended; null when none was.
Prepared* TakePrepared() {
  Prepared* p = g_prepared;
  g_prepared = nullptr;
  if (p != nullptr && p->thread.joinable()) p->thread.join();
  return p;
}

// Closes what the helper opened and nobody took.
void DropPrepared(Prepared* p) {
  if (p == nullptr) return;
  if (p->state != nullptr) {
    if (p->state->id != 0) SDL_CloseAudioDevice(p->state->id);
    delete p->state;
  }
  if (p->started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete p;
}

class SdlDriver : public AudioDriver {
 public:
  const char* Name() const override { return "desktop"; }
  bool Start(Device* device, uint32_t rate, void** state) override {
    if (Prepared* p = TakePrepared()) {
      if (!p->started || p->state->id == 0) {
        SayPlayingSilent(p->error);
        DropPrepared(p);
        return false;
      }
      SdlState* s = p->state;
      p->state = nullptr;
      p->started = false;
      delete p;
      if (rate != s->rate) {
        SDL_CloseAudioDevice(s->id);
        s->id = OpenOutput(s, rate);
        if (s->id == 0) {
          SayPlayingSilent(SDL_GetError());
          delete s;
          SDL_QuitSubSystem(SDL_INIT_AUDIO);
          return false;
        }
      }
      s->device.store(device);
      *state = s;
      return true;
    }
    QuietSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SayPlayingSilent(SDL_GetError());
      return false;
    }
    auto* s = new SdlState();
    s->device.store(device);
    s->id = OpenOutput(s, rate);
    if (s->id == 0) {
      SayPlayingSilent(SDL_GetError());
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
    s->device.store(device);
    s->id = OpenOutput(s, rate);
    if (s->id == 0) SayPlayingSilent(SDL_GetError());
  }
};

}  // namespace

void PrepareDesktopOutput() {
  DropPrepared(TakePrepared());
  auto* p = new Prepared();
  p->thread = std::thread([p] {
    QuietSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      p->error = SDL_GetError();
      return;
    }
    p->started = true;
    p->state = new SdlState();
    p->state->id = OpenOutput(p->state, Device::kDefaultRate);
    if (p->state->id == 0) p->error = SDL_GetError();
  });
  g_prepared = p;
}

void ForgetDesktopOutput() { DropPrepared(TakePrepared()); }

void RegisterDesktopAudioDriver() {
  static SdlDriver driver;
  RegisterAudioDriver(&driver);
}

}  // namespace platform::audio
