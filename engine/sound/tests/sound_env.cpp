#include "engine/sound/tests/sound_env.h"

#include "engine/core/glib_app_services.h"

namespace sound_env {

std::map<std::string, std::vector<uint8_t>>& Files() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

namespace {

class MemStreamMng : public IGStreamMng {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Open(const char* path, IGStream** out) override {
    if (out == nullptr || path == nullptr) return E_FAIL;
    const auto it = Files().find(path);
    if (it == Files().end()) return E_FAIL;
    auto* s = new GLibMemStream();
    s->AddRef();
    if (!it->second.empty()) s->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
    s->Seek(0);
    *out = s;
    return S_OK;
  }
  StreamFound Find(const char*) override { return kStreamFoundNone; }
  HRESULT SetPath(const char*, const char*) override { return E_FAIL; }
  HRESULT OpenArchive(const char*, IGArchive**) override { return E_FAIL; }
  HRESULT Reserved() override { return S_OK; }
  HRESULT AddPath(const char*, const char*) override { return E_FAIL; }
  StreamFound Resolve(const char*, IGStream**, bool) override { return kStreamFoundNone; }
};

GLibJob* AsJob(GLibRootJob* root) { return reinterpret_cast<TestRootJob*>(root); }
GLibRootJob* FromUnknown(IUnknown* object) {
  return reinterpret_cast<GLibRootJob*>(dynamic_cast<TestRootJob*>(object));
}
HRESULT RunFrame(GLibRootJob* root) {
  reinterpret_cast<TestRootJob*>(root)->RunFrame();
  return S_OK;
}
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
  m->RegisterFactory(GUID_IGStreamMng, new GLibFactory<MemStreamMng>());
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
  std::vector<int16_t> out(frames * 2);
  platform::audio::HeadlessMix(out.data(), frames);
  return out;
}

void SoundEnvTest::Tick(uint32_t ms, bool mix) {
  if (mix) Mix(44100u * ms / 1000u);
  platform::AdvanceClock(ms);
  GLibGetRootJobOps()->runFrame(device->GetSoundJobRoot());
}

}  // namespace sound_env
