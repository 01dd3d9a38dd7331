/*
 * Test fixture for the sound code. SetUp turns on the virtual clock, registers factories for a
 * test root job and the decoder, serves in-memory files, installs an operations table that treats
 * every root job as a TestRootJob, and brings up the device; TearDown undoes these steps in
 * reverse. Tick drives time by hand, so each test decides when audio is mixed and when the sound
 * jobs run.
 */
#include "engine/sound/tests/sound_env.h"

#include "engine/core/glib_app_services.h"

namespace sound_env {

namespace {

GLibJob* AsJob(GLibRootJob* root) { return reinterpret_cast<TestRootJob*>(root); }
GLibRootJob* FromUnknown(IUnknown* object) {
  return reinterpret_cast<GLibRootJob*>(dynamic_cast<TestRootJob*>(object));
}
HRESULT RunFrame(GLibRootJob* root) {
  reinterpret_cast<TestRootJob*>(root)->RunFrame();
  return S_OK;
}
// Only conversion and frame running are supplied; the other slots stay null.
const GLibRootJobOps kOps{&AsJob, &FromUnknown, nullptr, nullptr, &RunFrame, nullptr};

}  // namespace

TestRootJob::TestRootJob() { SetRoot(this); }

void TestRootJob::RunFrame() {
  auto visit = GLibMakeCallback(&TestRootJob::Visit, this);
  WalkPreOrder(this, visit.Get());
}

void SoundEnvTest::SetUp() {
  platform::SetVirtualClock(true);
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  IGInterfaceMng* m = GLibGetInterfaceMng();
  m->RegisterFactory(CLSID_GLibRootJob, new GLibFactory<TestRootJob>());
  m->RegisterFactory(CLSID_GLibPcmDecorder, new GLibFactory<GLibPcmDecorder>());
  test_support::ServeMemoryFiles();
  GLibSetRootJobOps(&kOps);
  device.New();
  ASSERT_EQ(device->Init(nullptr), S_OK);
  ASSERT_NE(device->GetSoundJobRoot(), nullptr);
}

void SoundEnvTest::TearDown() {
  device->Shutdown();
  device.Reset();
  GLibSetRootJobOps(nullptr);
  GLibReleaseInterfaceMng();
  Files().clear();
  platform::SetVirtualClock(false);
}

std::vector<int16_t> SoundEnvTest::Mix(size_t frames) {
  // Two interleaved samples per frame.
  std::vector<int16_t> out(frames * 2);
  platform::audio::HeadlessMix(out.data(), frames);
  return out;
}

void SoundEnvTest::Tick(uint32_t ms, bool mix) {
  // Mixes ms worth of 44.1 kHz audio before the clock moves and the jobs run: 10 ms is 441 frames.
  if (mix) Mix(44100u * ms / 1000u);
  platform::AdvanceClock(ms);
  GLibGetRootJobOps()->runFrame(device->GetSoundJobRoot());
}

}  // namespace sound_env
