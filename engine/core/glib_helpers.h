// Small engine helpers: creation by class GUID into a ref_ptr, rectangles,
// points and big-endian bytes. Helpers that reach a subsystem above the core
// (streams, pictures, scene fades, CDB lookups) live with that subsystem.
#pragma once

#include <cstdint>

#include "engine/core/glib_interface_mng.h"
#include "engine/core/ref_ptr.h"
#include "platform/types.h"

// Creates an object by class GUID into out (which is released first and, on
// failure, holds no object). Returns the manager's status: 0, E_FAIL when no
// factory is registered, 0x80010002 when the factory made no object.
template <class T>
HRESULT GLibCreateInstance(const GUID& clsid, ref_ptr<T>& out) {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  T** slot = out.PutRef();
  if (mng == nullptr) return E_FAIL;
  IUnknown* made = nullptr;
  const HRESULT hr = mng->CreateInstance(clsid, &made);
  if (FAILED(hr) || made == nullptr) return hr;
  T* typed = GLibCastInterface<T>(made);
  if (typed == nullptr) {  // registered class is not a T
    made->Release();
    return E_FAIL;
  }
  *slot = typed;  // the creation reference now belongs to the count block
  return hr;
}

struct GLibFloatPoint {
  float x;
  float y;
};

// Stores the value most significant byte first; returns dst.
uint8_t* GLibWriteBE32(uint8_t* dst, uint32_t value);
// Truncates each coordinate toward zero (out-of-range values saturate).
POINT& GLibFloatPointToPoint(const GLibFloatPoint& in, POINT& out);
// The smallest rectangle covering a and b; out may be a or b.
RECT& GLibUnionRect(RECT& out, const RECT& a, const RECT& b);
