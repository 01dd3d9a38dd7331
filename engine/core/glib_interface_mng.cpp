/*
 * Keeps the interface manager: factories keyed by class GUID, objects published by object GUID,
 * and loaded modules. The process functions create one manager per image, or adopt the host's
 * manager when the image is loaded as a module through GLibInterfaceInitProc. Calls on a manager
 * whose m_master is another manager are forwarded to that master. Init registers the debug and
 * instance-manager factories, runs the engine factory table, and publishes an instance manager and
 * a debug service. The destructor tears down in a fixed order: factories, service containers,
 * published objects, the debug report, then modules, so module code is unloaded only after its
 * objects are gone.
 */
#include "engine/core/glib_interface_mng.h"

#include <utility>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_debug.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_instance_mng.h"
#include "engine/core/glib_log.h"
#include "platform/module.h"

namespace {

// The process manager of this image; holds the reference that
// GLibCreateInterfaceMng took (none when adopted from a host).
IGInterfaceMng* g_processMng = nullptr;
// This is true only when GLibCreateInterfaceMng made the manager; an adopted host manager is never
// released here.
bool g_ownsProcessMng = false;
// Registers this image's factories. It is run by Init and by GLibInterfaceInitProc.
GLibFactoryTableProc g_engineTable = nullptr;

HRESULT RunEngineTable() {
  if (g_engineTable != nullptr) return g_engineTable();
  return S_OK;
}

// One reference taken over from an out-parameter.
template <class T>
ref_ptr<T> Adopt(IUnknown* object) {
  // The ref_ptr takes its own reference to the cast result, and then the out-parameter's reference
  // is dropped. A failed cast still releases the object and returns empty.
  ref_ptr<T> held(GLibCastInterface<T>(object));
  if (object != nullptr) object->Release();
  return held;
}

}  // namespace

// ---- modules ---------------------------------------------------------------

GLibInterfaceMngClass::GLibModule::~GLibModule() {
  // The handle is freed only when the count goes from 1 to 0. A module whose load failed has a
  // count of 0 and frees nothing.
  if (m_loadCount > 0) {
    --m_loadCount;
    if (m_loadCount == 0) {
      platform::ModuleFree(m_handle);
      m_handle = nullptr;
    }
  }
}

HRESULT GLibInterfaceMngClass::GLibModule::Load(const char* path) {
  // Loading an already loaded module object again does nothing.
  if (m_loadCount != 0) return S_OK;
  m_handle = platform::ModuleLoad(path);
  if (m_handle == nullptr) {
    // "Module %s がロードできません"
    GLibTrace(GLibDefaultTrace, "Module %s \x82\xaa\x83\x8d\x81\x5b\x83\x68\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1", path);
    return GLIB_E_MODULE;
  }
  m_path = path;
  m_loadCount = 1;
  return S_OK;
}

// ---- the manager ---------------------------------------------------------------

int32_t GLibInterfaceMngClass::Release() {
  const int32_t n = m_refCount.Decrement();
  // m_destroying prevents a second delete when references taken and dropped during destruction
  // bring the count back to 0.
  if (n == 0 && !m_destroying) delete this;
  return n;
}

HRESULT GLibInterfaceMngClass::Init() {
  m_master = this;
  m_moduleName = "";
  // These are registered before the engine table, and RegisterFactory keeps the first factory for
  // a GUID, so the table cannot replace them.
  GLibRegisterFactory(this, OBJID_IGIfDebug, new GLibFactory<GLibIfDebug>());
  GLibRegisterFactory(this, OBJID_IGInstanceMng, new GLibFactory<GLibInstanceMng>());
  RunEngineTable();

  SetObject(OBJID_IGInstanceMng, new GLibInstanceMng());

  m_ifDebug.Reset();
  IUnknown* made = nullptr;
  // OBJID_IGIfDebug also serves as the class GUID. The result is held in m_ifDebug and published
  // as well.
  if (SUCCEEDED(CreateInstance(OBJID_IGIfDebug, &made)) && made != nullptr) {
    m_ifDebug = Adopt<GLibIfDebug>(made);
    SetObject(OBJID_IGIfDebug, GLibAsUnknown(m_ifDebug.Get()));
  }

  // Creates the accessor's container, which registers with the instance manager just published, so
  // teardown step 3 lets it go.
  GLibIfSingleton<IGIfDebug>::Get(OBJID_IGIfDebug);
  return S_OK;
}

GLibInterfaceMngClass::~GLibInterfaceMngClass() {
  // References taken while shutting down (lookups by the objects that go)
  // must not bring the count to 0 a second time.
  m_destroying = true;
  // A manager that is not the master has nothing of its own to tear down.
  if (m_master != this) return;

  // 1. Hold the instance manager across the release of everything else.
  ref_ptr<IGInstanceMng> instances;
  IUnknown* found = nullptr;
  if (SUCCEEDED(GetObject(OBJID_IGInstanceMng, &found)) && found != nullptr) {
    instances = Adopt<IGInstanceMng>(found);
  }

  // 2. Factories. The map is taken out first, so that a factory's destruction
  // that reaches the manager sees a consistent (empty) map.
  while (!m_factories.empty()) {
    // This repeats because destroying factories can register new ones.
    auto factories = std::move(m_factories);
    m_factories.clear();
    factories.clear();
  }

  // 3. Service containers let go, newest first.
  if (instances) instances->ReleaseAll();

  // 4. Everything still published.
  while (!m_objects.empty()) {
    auto objects = std::move(m_objects);
    m_objects.clear();
    objects.clear();
  }

  // 5. The debug service makes its report as its last reference goes.
  m_ifDebug.Reset();

  // 6. Modules, newest first, once no object of theirs is left.
  while (!m_modules.empty()) {
    // LoadModule pushes to the front, so the front is always the newest module.
    ref_ptr<GLibModule> front = std::move(m_modules.front());
    m_modules.pop_front();
    front.Reset();
  }

  // 7. The instance manager itself.
  instances.Reset();
}

HRESULT GLibInterfaceMngClass::RegisterFactory(const GUID& clsid, IGFactory* factory) {
  if (m_master != nullptr && m_master != this) return m_master->RegisterFactory(clsid, factory);
  const GLibGUID key(clsid);
  // The first registration for a GUID wins, and later ones are dropped with S_OK. The entry
  // records the current module name.
  if (m_factories.find(key) != m_factories.end()) return S_OK;
  FactoryEntry entry;
  entry.module = m_moduleName;
  // A null factory still leaves an entry. GetFactory then returns null and CreateInstance fails
  // with E_FAIL.
  if (factory != nullptr) entry.factory = ref_ptr<IGFactory>(factory);
  m_factories.emplace(key, std::move(entry));
  return S_OK;
}

HRESULT GLibInterfaceMngClass::CreateInstance(const GUID& clsid, IUnknown** out) {
  if (m_master != nullptr && m_master != this) return m_master->CreateInstance(clsid, out);
  IGFactory* factory = GetFactory(clsid);
  if (factory == nullptr) return E_FAIL;
  IUnknown* made = factory->CreateInstance();
  if (made == nullptr) return GLIB_E_NOOBJECT;
  // The caller receives one reference, which is dropped at once when out is null.
  made->AddRef();
  if (out != nullptr) {
    *out = made;
  } else {
    made->Release();
  }
  return S_OK;
}

IGFactory* GLibInterfaceMngClass::GetFactory(const GUID& clsid) {
  auto it = m_factories.find(GLibGUID(clsid));
  if (it == m_factories.end()) return nullptr;
  return it->second.factory.Get();
}

HRESULT GLibInterfaceMngClass::LoadModule(const char* path) {
  if (m_master != nullptr && m_master != this) return m_master->LoadModule(path);
  if (path == nullptr) return GLIB_E_MODULE;
  ref_ptr<GLibModule> module(new GLibModule());
  const HRESULT hr = module->Load(path);
  if (FAILED(hr)) return hr;

  for (auto& listed : m_modules) {
    if (listed->GetHandle() == module->GetHandle()) return GLIB_S_MODULE_LOADED;  // drops this load
  }

  using InitProc = HRESULT (*)(IGInterfaceMng*);
  auto init = reinterpret_cast<InitProc>(platform::ModuleSymbol(module->GetHandle(), "GLibInterfaceInitProc"));
  // Returning here drops the module object, and its destructor frees this load.
  if (init == nullptr) return GLIB_E_MODULE;
  // In the module's image this adopts this manager and runs that image's factory table.
  const HRESULT joined = init(this);
  if (FAILED(joined)) return joined;

  // A module is listed only after its init succeeded.
  m_modules.push_front(module);
  GLibTrace(GLibDefaultTrace, "LoadModule OK:%s", path);
  return S_OK;
}

HRESULT GLibInterfaceMngClass::SetObject(const GUID& objid, IUnknown* object) {
  if (m_master != nullptr && m_master != this) return m_master->SetObject(objid, object);
  const GLibGUID key(objid);
  if (object != nullptr) {
    // Taking the new reference before dropping the old one keeps an object that is republished
    // under its own GUID alive.
    ref_ptr<IUnknown> held(object);
    auto it = m_objects.find(key);
    if (it == m_objects.end()) {
      m_objects.emplace(key, std::move(held));
    } else {
      // The previous object goes after the map is consistent again.
      ref_ptr<IUnknown> previous = std::move(it->second);
      it->second = std::move(held);
      previous.Reset();
    }
  } else {
    auto it = m_objects.find(key);
    if (it != m_objects.end()) {
      ref_ptr<IUnknown> previous = std::move(it->second);
      m_objects.erase(it);
      previous.Reset();
    }
  }
  return S_OK;
}

HRESULT GLibInterfaceMngClass::GetObject(const GUID& objid, IUnknown** out) {
  if (m_master != nullptr && m_master != this) return m_master->GetObject(objid, out);
  auto it = m_objects.find(GLibGUID(objid));
  if (it == m_objects.end()) return E_FAIL;
  IUnknown* object = it->second.Get();
  if (object == nullptr) return E_FAIL;
  object->AddRef();
  if (out != nullptr) {
    *out = object;
  } else {
    object->Release();
  }
  return S_OK;
}

// A block from Alloc must be returned through Free, because the two are paired as new[] and
// delete[].
void* GLibInterfaceMngClass::Alloc(uint32_t size) { return new uint8_t[size]; }

void GLibInterfaceMngClass::Free(void* block) { delete[] static_cast<uint8_t*>(block); }

IGIfDebug* GLibInterfaceMngClass::GetIfDebug() { return m_ifDebug.Get(); }

// ---- process functions -----------------------------------------------------------

HRESULT GLibCreateInterfaceMng() {
  // A second creation fails, and so does creation after a host manager was adopted.
  if (g_processMng != nullptr) return E_FAIL;
  auto* mng = new GLibInterfaceMngClass();
  mng->AddRef();
  g_processMng = mng;
  g_ownsProcessMng = true;
  // The manager stays installed even when Init fails.
  const HRESULT hr = mng->Init();
  return FAILED(hr) ? hr : S_OK;
}

IGInterfaceMng* GLibGetInterfaceMng() { return g_processMng; }

HRESULT GLibReleaseInterfaceMng() {
  if (g_processMng != nullptr) {
    if (g_ownsProcessMng) g_processMng->Release();  // still reachable while it shuts down
    g_processMng = nullptr;
    g_ownsProcessMng = false;
  }
  return S_OK;
}

void GLibSetEngineFactoryTable(GLibFactoryTableProc proc) { g_engineTable = proc; }

GLibFactoryTableProc GLibGetEngineFactoryTable() { return g_engineTable; }

extern "C" __attribute__((visibility("default"))) HRESULT GLibInterfaceInitProc(IGInterfaceMng* host) {
  // The table still runs against this image's existing manager. The host gets E_FAIL, so
  // LoadModule does not list the module and unloads it.
  if (g_processMng != nullptr) {
    RunEngineTable();
    return E_FAIL;
  }
  g_processMng = host;
  g_ownsProcessMng = false;
  RunEngineTable();
  return S_OK;
}

// A scoped wrapper that creates the manager on construction and releases it on destruction.
GLibInterfaceMng::GLibInterfaceMng() { GLibCreateInterfaceMng(); }

GLibInterfaceMng::~GLibInterfaceMng() { GLibReleaseInterfaceMng(); }
