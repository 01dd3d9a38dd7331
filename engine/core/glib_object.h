// The engine's object model: counted objects behind IUnknown, plain objects
// behind GLibObject, the GUID key with its 32-bit fold, and status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/types.h"

// Status codes of the foundation besides S_OK and E_FAIL.
constexpr HRESULT GLIB_E_NOOBJECT = static_cast<HRESULT>(0x80010002u);   // a factory made no object
constexpr HRESULT GLIB_E_MODULE = static_cast<HRESULT>(0x80010100u);     // module failed to load
constexpr HRESULT GLIB_S_MODULE_LOADED = static_cast<HRESULT>(0x00010100); // module already loaded

// Every engine interface derives from this. QueryInterface is never used to
// navigate: implementations fail it.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Base of the engine's objects that are not counted through IUnknown.
class GLibObject {
 public:
  virtual ~GLibObject() = default;
};

// The 32-bit counter member of every counted engine class.
class GLibRefCount {
 public:
  GLibRefCount() = default;
  int32_t Increment() { return ++m_count; }
  int32_t Decrement() { return --m_count; }
  int32_t Get() const { return m_count; }

 private:
  int32_t m_count = 0;
};

// Shared IUnknown bodies for a class with a GLibRefCount member m_refCount.
#define GLIB_IUNKNOWN_IMPL                                                    \
 public:                                                                      \
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }     \
  int32_t AddRef() override { return m_refCount.Increment(); }                \
  int32_t Release() override {                                                \
    const int32_t n = m_refCount.Decrement();                                 \
    if (n == 0) delete this;                                                  \
    return n;                                                                 \
  }                                                                           \
  int32_t GetRefCount() const { return m_refCount.Get(); }                    \
                                                                              \
 protected:                                                                   \
  GLibRefCount m_refCount;                                                    \
                                                                              \
 public:

// The fold of a GUID: the 32-bit key under which maps file it.
constexpr uint32_t GLibFoldGUID(const GUID& g) {
  uint32_t f = uint32_t(g.Data4[4]) + g.Data4[0];
  f = (f << 8) + g.Data4[5] + g.Data4[1] + g.Data2;
  f = (f << 8) + g.Data4[6] + g.Data4[2];
  f = (f << 8) + g.Data4[7] + g.Data4[3] + g.Data3 + g.Data1;
  return f;
}

// GUID key ordered, hashed and compared by its fold alone (two GUIDs of one
// fold are one key, by design).
class GLibGUID : public GLibObject {
 public:
  GLibGUID() : m_guid{}, m_fold(GLibFoldGUID(GUID{})) {}
  GLibGUID(const GUID& g) { Set(g); }  // NOLINT(google-explicit-constructor)

  void Set(const GUID& g) {
    m_guid = g;
    m_fold = GLibFoldGUID(g);
  }
  const GUID& Guid() const { return m_guid; }
  uint32_t Fold() const { return m_fold; }

  bool operator<(const GLibGUID& o) const { return m_fold < o.m_fold; }
  bool operator==(const GLibGUID& o) const { return m_fold == o.m_fold; }

 private:
  GUID m_guid;
  uint32_t m_fold;
};

template <>
struct std::hash<GLibGUID> {
  size_t operator()(const GLibGUID& g) const noexcept { return g.Fold(); }
};
