// Factory templates: one small counted object per engine class that makes a
// new object of that class per request.
#pragma once

#include <new>
#include <type_traits>

#include "engine/core/glib_interface_mng.h"
#include "engine/core/ref_ptr.h"

// How a factory makes a T and hands it out. Classes that need constructor
// arguments, or that carry several IUnknown bases, specialise this beside the
// class.
template <class T>
struct GLibFactoryMaker {
  static T* Make() { return new (std::nothrow) T(); }
  static IUnknown* ToUnknown(T* object) { return GLibAsUnknown(object); }
};

// Plain factory: a new T, count 0, per request; null when no memory could be had.
template <class T>
class GLibFactory : public IGFactory {
 public:
  GLibFactory() = default;
  ~GLibFactory() override = default;
  GLibFactory(const GLibFactory&) = delete;
  GLibFactory& operator=(const GLibFactory&) = delete;

  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t Release() override {
    const int32_t n = m_refCount.Decrement();
    if (n == 0) delete this;
    return n;
  }
  int32_t GetRefCount() const { return m_refCount.Get(); }

  IUnknown* CreateInstance() override { return NewObject(); }
  virtual IUnknown* NewObject() {
    T* made = GLibFactoryMaker<T>::Make();
    return made == nullptr ? nullptr : GLibFactoryMaker<T>::ToUnknown(made);
  }

 protected:
  GLibRefCount m_refCount;
};

// Makes a B (derived from A) and hands it out as an A. Uses a count of its own.
template <class A, class B>
class GLibFactory2 : public GLibFactory<A> {
  static_assert(std::is_base_of_v<A, B>, "B must derive from A");

 public:
  GLibFactory2() = default;
  ~GLibFactory2() override = default;

  int32_t AddRef() override { return m_refCount2.Increment(); }
  int32_t Release() override {
    const int32_t n = m_refCount2.Decrement();
    if (n == 0) delete this;
    return n;
  }
  int32_t GetRefCount() const { return m_refCount2.Get(); }

  IUnknown* CreateInstance() override { return NewObject(); }
  IUnknown* NewObject() override {
    A* made = GLibFactoryMaker<B>::Make();
    return made == nullptr ? nullptr : GLibFactoryMaker<A>::ToUnknown(made);
  }

 private:
  GLibRefCount m_refCount2;
};

// Single-instance factory: every request yields the same object, made on the
// first request and held (one reference) until the factory goes.
template <class T>
class GLibFactorySigleton : public GLibFactory<T> {
 public:
  GLibFactorySigleton() = default;
  ~GLibFactorySigleton() override = default;

  int32_t AddRef() override { return m_refCount2.Increment(); }
  int32_t Release() override {
    const int32_t n = m_refCount2.Decrement();
    if (n == 0) delete this;
    return n;
  }
  int32_t GetRefCount() const { return m_refCount2.Get(); }

  IUnknown* CreateInstance() override { return NewObject(); }
  IUnknown* NewObject() override {
    if (T* held = m_instance.Get()) return GLibFactoryMaker<T>::ToUnknown(held);
    T* made = GLibFactoryMaker<T>::Make();
    if (made == nullptr) return nullptr;  // the next request tries again
    m_instance.Reset(made);               // takes the lasting reference
    return GLibFactoryMaker<T>::ToUnknown(made);
  }

 private:
  GLibRefCount m_refCount2;
  ref_ptr<T> m_instance;
};

// Registers a new factory and lets it go when the manager refused it (a class
// GUID already present, or no manager): the caller hands over its factory.
inline HRESULT GLibRegisterFactory(IGInterfaceMng* mng, const GUID& clsid, IGFactory* factory) {
  if (factory != nullptr) factory->AddRef();
  HRESULT hr = S_OK;
  if (mng != nullptr) hr = mng->RegisterFactory(clsid, factory);
  if (factory != nullptr) factory->Release();
  return hr;
}
