// The interface manager: the process registry through which engine objects
// are created by class GUID and shared services are found by object GUID,
// and which keeps the plug-in modules it joined to itself.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

namespace platform {
struct ModuleHandle;
}

class IGIfDebug;
class GLibIfDebug;

// Object GUIDs of the manager's own two services (each is also the class GUID
// its factory is registered under).
constexpr GUID OBJID_IGIfDebug = GuidFromText("{0E40FCAF-C5E0-491E-ADA3-8169C3E0C735}");
constexpr GUID OBJID_IGInstanceMng = GuidFromText("{466C2E43-D97D-47C5-8071-125E458654EF}");

// What the manager expects of a factory: one new object per request, handed
// out with count 0, or null when none could be made.
class IGFactory : public IUnknown {
 public:
  virtual IUnknown* CreateInstance() = 0;
  ~IGFactory() override = default;
};

class IGInterfaceMng : public IUnknown {
 public:
  // Always 0; the first registration under a class GUID stays in force.
  virtual HRESULT RegisterFactory(const GUID& clsid, IGFactory* factory) = 0;
  // On success *out receives the new object with one reference for the caller;
  // on failure *out is left as it was.
  virtual HRESULT CreateInstance(const GUID& clsid, IUnknown** out) = 0;
  // Borrowed, or null.
  virtual IGFactory* GetFactory(const GUID& clsid) = 0;
  virtual HRESULT LoadModule(const char* path) = 0;
  // Publishes (or, with null, withdraws) an object; always 0.
  virtual HRESULT SetObject(const GUID& objid, IUnknown* object) = 0;
  // On success *out receives the object with one reference added.
  virtual HRESULT GetObject(const GUID& objid, IUnknown** out) = 0;
  virtual void* Alloc(uint32_t size) = 0;
  virtual void Free(void* block) = 0;
  // Borrowed; null before Init.
  virtual IGIfDebug* GetIfDebug() = 0;
  ~IGInterfaceMng() override = default;
};

// Signature of a factory table run into the process manager.
using GLibFactoryTableProc = HRESULT (*)();

class GLibInterfaceMngClass : public IGInterfaceMng {
 public:
  // The record of one loaded library; unloads it when the last holder goes.
  class GLibModule : public GLibObject {
   public:
    GLibModule() = default;
    ~GLibModule() override;
    GLibModule(const GLibModule&) = delete;
    GLibModule& operator=(const GLibModule&) = delete;

    virtual platform::ModuleHandle* GetHandle() { return m_handle; }
    HRESULT Load(const char* path);
    const std::string& GetPath() const { return m_path; }

   private:
    std::string m_path;
    int32_t m_loadCount = 0;
    platform::ModuleHandle* m_handle = nullptr;
  };

  GLibInterfaceMngClass() = default;
  ~GLibInterfaceMngClass() override;
  GLibInterfaceMngClass(const GLibInterfaceMngClass&) = delete;
  GLibInterfaceMngClass& operator=(const GLibInterfaceMngClass&) = delete;

  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t Release() override;
  int32_t GetRefCount() const { return m_refCount.Get(); }

  HRESULT Init();

  HRESULT RegisterFactory(const GUID& clsid, IGFactory* factory) override;
  HRESULT CreateInstance(const GUID& clsid, IUnknown** out) override;
  IGFactory* GetFactory(const GUID& clsid) override;
  HRESULT LoadModule(const char* path) override;
  HRESULT SetObject(const GUID& objid, IUnknown* object) override;
  HRESULT GetObject(const GUID& objid, IUnknown** out) override;
  void* Alloc(uint32_t size) override;
  void Free(void* block) override;
  IGIfDebug* GetIfDebug() override;

 private:
  struct FactoryEntry {
    std::string module;
    ref_ptr<IGFactory> factory;
  };

  GLibRefCount m_refCount;
  std::string m_moduleName;
  std::unordered_map<GLibGUID, FactoryEntry> m_factories;
  std::list<ref_ptr<GLibModule>> m_modules;  // newest first
  std::unordered_map<GLibGUID, ref_ptr<IUnknown>> m_objects;
  ref_ptr<GLibIfDebug> m_ifDebug;
  IGInterfaceMng* m_master = nullptr;
  bool m_destroying = false;  // references taken during shutdown never re-delete
};

// The process manager of this image.
HRESULT GLibCreateInterfaceMng();
IGInterfaceMng* GLibGetInterfaceMng();  // borrowed; null when there is none
HRESULT GLibReleaseInterfaceMng();

// The engine's factory table lives above the core; the library that holds it
// installs it here, and the manager's Init and the module entry run it.
void GLibSetEngineFactoryTable(GLibFactoryTableProc proc);
GLibFactoryTableProc GLibGetEngineFactoryTable();

// The entry by which a module joins a host's manager.
extern "C" HRESULT GLibInterfaceInitProc(IGInterfaceMng* host);

// Stack guard of the entry routine: creates the process manager and releases it.
class GLibInterfaceMng : public GLibObject {
 public:
  GLibInterfaceMng();
  ~GLibInterfaceMng() override;
  GLibInterfaceMng(const GLibInterfaceMng&) = delete;
  GLibInterfaceMng& operator=(const GLibInterfaceMng&) = delete;
};

// Converts an object handed out as IUnknown to the interface the caller wants.
// Classes may carry several IUnknown bases, so this goes through the object's
// dynamic type rather than a plain pointer cast.
template <class T>
T* GLibCastInterface(IUnknown* object) {
  if (object == nullptr) return nullptr;
  if constexpr (std::is_same_v<T, IUnknown>) {
    return object;
  } else {
    return dynamic_cast<T*>(object);
  }
}

// Converts an engine object to the IUnknown under which it is published. A
// class with several IUnknown bases must name the one it publishes.
template <class T>
IUnknown* GLibAsUnknown(T* object) {
  static_assert(std::is_convertible_v<T*, IUnknown*>, "pick one IUnknown base explicitly");
  return object;
}
