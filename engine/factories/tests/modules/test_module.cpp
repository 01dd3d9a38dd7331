// A plug-in for the module-loading tests. Built three ways: joining the host
// (registers a factory whose code lives here), failing its entry, or without
// the entry at all.
#include "engine/core/glib_interface_mng.h"

[[maybe_unused]] constexpr GUID kModuleClass = GuidFromText("{77777777-0000-0000-0000-000000000001}");

namespace {

class ModuleObject : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++m_count; }
  int32_t Release() override {
    const int32_t n = --m_count;
    if (n == 0) delete this;
    return n;
  }

 private:
  int32_t m_count = 0;
};

class ModuleFactory : public IGFactory {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++m_count; }
  int32_t Release() override {
    const int32_t n = --m_count;
    if (n == 0) delete this;
    return n;
  }
  IUnknown* CreateInstance() override { return new ModuleObject(); }

 private:
  int32_t m_count = 0;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int TestModuleEntryCalls = 0;
}

#if !TEST_MODULE_NOENTRY
extern "C" __attribute__((visibility("default"))) HRESULT GLibInterfaceInitProc(IGInterfaceMng* host) {
  ++TestModuleEntryCalls;
#if TEST_MODULE_FAILING
  (void)host;
  return static_cast<HRESULT>(0x80017777u);
#else
  IGFactory* factory = new ModuleFactory();
  factory->AddRef();
  host->RegisterFactory(kModuleClass, factory);
  factory->Release();
  return S_OK;
#endif
}
#endif
