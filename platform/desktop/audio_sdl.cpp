// The desktop sound driver: SDL2 audio pulls the mix from its own thread; the
// device's lock guards the buffers against the engine's thread. The library
// is loaded by name when an output is first opened: it and the eighteen
// libraries it brings would otherwise be loaded and relocated before main.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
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

struct SdlCalls {
  decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
  decltype(&SDL_GetError) getError = nullptr;
  std::string loadError;  // why the library is not there
};

const SdlCalls& Sdl() {
  static SdlCalls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      calls.loadError = why != nullptr ? why : "libSDL2-2.0.so.0";
      return;
    }
    auto take = [library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      return slot != nullptr;
    };
    if (!(take(calls.initSubSystem, "SDL_InitSubSystem") && take(calls.quitSubSystem, "SDL_QuitSubSystem") &&
          take(calls.openAudioDevice, "SDL_OpenAudioDevice") && take(calls.closeAudioDevice, "SDL_CloseAudioDevice") &&
          take(calls.pauseAudioDevice, "SDL_PauseAudioDevice") && take(calls.getError, "SDL_GetError"))) {
      calls.initSubSystem = nullptr;
      calls.loadError = "libSDL2-2.0.so.0 lacks its audio calls";
    }
    // Kept loaded: its threads and handlers live as long as the process.
  });
  return calls;
}

// The library's reason is in the locale's language and encoding.
void SayPlayingSilent() {
  const SdlCalls& sdl = Sdl();
  const std::string why = sdl.initSubSystem != nullptr ? sdl.getError() : sdl.loadError;
  const std::string line = std::string("audio: no sound output (") + why + "); playing without sound\n";
  TerminalNoticeNative(line.c_str());
}

struct SdlState {
  SDL_AudioDeviceID id = 0;
  Device* device = nullptr;
  uint32_t rate = 44100;
  // An output left for later: opened by `opener`, which holds `mutex`
  // throughout (a change of rate waits for it).
  std::mutex mutex;
  std::thread opener;
  bool started = false;  // the library's audio is started for this state
  // No output after all: the mix is taken at the output's pace and dropped.
  std::thread nothing;
  std::mutex nothingMutex;
  std::condition_variable nothingWake;
  bool nothingStop = false;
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
  const SDL_AudioDeviceID id = Sdl().openAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SayPlayingSilent();
    return 0;
  }
  Sdl().pauseAudioDevice(id, 0);
  return id;
}

// A deferred output that could not be opened: its sounds are mixed and
// dropped in time with the clock, as an output would take them, so that they
// end (a voice the logo waits for) as they would.
void PlayIntoNothing(SdlState* s) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point origin = Clock::now();
  uint64_t mixed = 0;
  uint32_t rate = 0;
  std::vector<int16_t> scratch(2048 * 2);
  std::unique_lock<std::mutex> lock(s->nothingMutex);
  while (!s->nothingWake.wait_for(lock, std::chrono::milliseconds(20), [s] { return s->nothingStop; })) {
    {
      std::lock_guard<std::mutex> hold(s->mutex);  // a change of rate starts the count again
      if (s->rate != rate) {
        rate = s->rate;
        origin = Clock::now();
        mixed = 0;
      }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
    const uint64_t due = uint64_t(elapsed) * rate / 1000000;
    while (mixed < due) {
      const size_t frames = static_cast<size_t>(std::min<uint64_t>(due - mixed, scratch.size() / 2));
      s->device->Mix(scratch.data(), frames);
      mixed += frames;
    }
  }
}

// Loads and starts the library and opens the output; false (said on the
// terminal) when there is none.
bool OpenNow(SdlState* s, uint32_t rate) {
  const SdlCalls& sdl = Sdl();
  if (sdl.initSubSystem == nullptr) {
    SayPlayingSilent();
    return false;
  }
  QuietSoundLibrary();
  if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) {
    SayPlayingSilent();
    return false;
  }
  s->started = true;
  s->id = OpenOutput(s, rate);
  if (s->id == 0) {
    sdl.quitSubSystem(SDL_INIT_AUDIO);
    s->started = false;
    return false;
  }
  return true;
}

class SdlDriver : public AudioDriver {
 public:
  const char* Name() const override { return "desktop"; }
  bool Start(Device* device, uint32_t rate, void** state) override {
    auto* s = new SdlState();
    s->device = device;
    s->rate = rate;
    if (IsOutputDeferred()) {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      m_pending.push_back(s);
      *state = s;
      return true;
    }
    if (!OpenNow(s, rate)) {
      delete s;
      return false;
    }
    *state = s;
    return true;
  }
  void Stop(Device*, void* state) override {
    auto* s = static_cast<SdlState*>(state);
    if (s == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), s), m_pending.end());
    }
    if (s->opener.joinable()) s->opener.join();
    if (s->nothing.joinable()) {
      {
        std::lock_guard<std::mutex> lock(s->nothingMutex);
        s->nothingStop = true;
      }
      s->nothingWake.notify_all();
      s->nothing.join();
    }
    if (s->started) {
      if (s->id != 0) Sdl().closeAudioDevice(s->id);
      Sdl().quitSubSystem(SDL_INIT_AUDIO);
    }
    delete s;
  }
  void Restart(Device* device, uint32_t rate, void** state) override {
    auto* s = static_cast<SdlState*>(*state);
    if (s == nullptr) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->device = device;
    if (!s->started) {
      s->rate = rate;  // an output not opened yet opens at this rate
      return;
    }
    Sdl().closeAudioDevice(s->id);
    s->id = OpenOutput(s, rate);
  }
  void StartDeferred() override {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (SdlState* s : m_pending) {
      s->opener = std::thread([s] {
        std::lock_guard<std::mutex> hold(s->mutex);
        if (!OpenNow(s, s->rate)) s->nothing = std::thread([s] { PlayIntoNothing(s); });
      });
    }
    m_pending.clear();
  }

 private:
  std::mutex m_pendingMutex;
  std::vector<SdlState*> m_pending;
};

}  // namespace

void RegisterDesktopAudioDriver() {
  static SdlDriver driver;
  RegisterAudioDriver(&driver);
}

}  // namespace platform::audio
