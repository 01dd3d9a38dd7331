#include "engine/core/glib_helpers.h"
#include "engine/scrambler/glib_secure_template.h"

HRESULT GLibSecureBase::Run(IGBuffer* src, IGBuffer** out, GLibSecureKernel kernel) {
  ref_ptr<IGBuffer> result;
  const HRESULT hr = GLibCreateInstance(CLSID_GLibBuffer, result);
  IGBuffer* dst = result.Get();
  // No buffer class: report it and hand out nothing rather than write through null.
  if (FAILED(hr) || dst == nullptr) return FAILED(hr) ? hr : E_FAIL;
  const uint32_t n = src->GetSize();
  dst->Alloc(n);
  // With n == 0 the source may have no block at all; nothing is read then.
  const uint8_t* s = src->GetData();
  uint8_t* d = dst->GetData();
  if (n != 0) kernel(s, d, n);
  *out = dst;
  dst->AddRef();
  return S_OK;
}
