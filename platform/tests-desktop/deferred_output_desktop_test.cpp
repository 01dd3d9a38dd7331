// The sound output left for later, as the game's start leaves it: the device
// is there at once, the sound library is loaded only when the output opens,
// and sounds played before then wait for it; where no output can be had,
// they still end as they would have played.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "tests/support/patience.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/steady_tone.h"

namespace {

using namespace platform::audio;

bool SoundLibraryLoaded() {
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

class DesktopDeferredOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterDesktopBackend();
    ASSERT_TRUE(platform::StartBackend("desktop"));
  }
  void TearDown() override {
    SetOutputDeferred(false);
    unsetenv("AUDIODEV");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::StopBackend();
  }
};

TEST_F(DesktopDeferredOutput, SoundsWaitForTheOutputAndEndWithOrWithoutOne) {
#ifndef PETALLAMP_SOUND_LIBRARY_LINKED
  // The program does not bring the sound library with it.
  EXPECT_FALSE(SoundLibraryLoaded());
#endif
  struct Case {
    const char* driver;
    const char* output;  // null: the driver's own
    bool silent;
  };
  for (const Case& c : {Case{"dummy", nullptr, false}, Case{"alsa", "petallamp_no_such_output", true}}) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    if (c.output != nullptr) setenv("AUDIODEV", c.output, 1);
    SetOutputDeferred(true);
    test_support::StderrCapture err;
    std::shared_ptr<Device> device = Device::Open();
    ASSERT_TRUE(device);

    // A fifth of a second of sound, started before the output opens.
    std::unique_ptr<Buffer> sound = test_support::PlaySteadyTone(*device, 0.2);
    ASSERT_TRUE(sound);
    auto playing = [&] { return test_support::IsPlaying(*sound); };

    // Nothing is taken from it while the output waits.
    g_usleep(300 * 1000);
    uint32_t at = 1, write = 0;
    sound->GetCurrentPosition(&at, &write);
    EXPECT_EQ(at, 0u);
    EXPECT_TRUE(playing());
    EXPECT_EQ(err.Take(), "");

    StartDeferredOutput();
    EXPECT_FALSE(IsOutputDeferred());
    EXPECT_TRUE(test_support::WaitUntil([&] { return !playing(); }, [] { g_usleep(5000); }, 30000));
    EXPECT_TRUE(SoundLibraryLoaded());
    const std::string said = err.Take();
    if (c.silent) {
      EXPECT_EQ(said.rfind("audio: no sound output (", 0), 0u) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    sound.reset();
    device.reset();
    unsetenv("AUDIODEV");
  }
}

// A device closed before its output opened lets it go unopened.
TEST_F(DesktopDeferredOutput, ADeviceClosedBeforeItsOutputOpened) {
  SetOutputDeferred(true);
  std::shared_ptr<Device> device = Device::Open();
  ASSERT_TRUE(device);
  device.reset();
  StartDeferredOutput();
  // Not deferred, a device opens its output at once as before.
  EXPECT_TRUE(Device::Open());
}

}  // namespace
