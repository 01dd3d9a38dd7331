// GLibBg: pixel storage, the operations that manage it, and named side data.
#include "engine/surface/glib_bg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/surface/glib_pixel_blocks.h"
#include "engine/surface/glib_pixel_kernels.h"

#include "engine/storage/glib_cdb.h"

namespace {

// Pixel blocks are aligned for the widest vector loads of the fast kernels.
constexpr size_t kPixelAlign = 64;

// Ids standing in for the device context and bitmap of DIB storage.
uint32_t g_nextHandle = 0;
uint32_t NextHandle() {
  if (++g_nextHandle == 0) ++g_nextHandle;
  return g_nextHandle;
}

ref_ptr<IGBuffer> CopyOf(const uint8_t* bytes, uint32_t size) {
  ref_ptr<IGBuffer> out(new GLibBuffer());
  out->Alloc(size);
  if (size != 0) std::memcpy(out->GetData(), bytes, size);
  return out;
}

}  // namespace

bool GLibIntersectRect(RECT* out, const RECT* a, const RECT* b) {
  const RECT r{a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
               a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
  if (r.left < r.right && r.top < r.bottom) {
    *out = r;
    return true;
  }
  *out = RECT{0, 0, 0, 0};
  return false;
}

GLibSurfaceDesc GLibDescOf(IGBg* bg) {
  const SIZE* size = bg->GetSizeV();
  return GLibSurfaceDesc{bg->GetBits(), bg->GetPitch(), size->cx, size->cy};
}

GLibBg::GLibBg() {
  m_geometry.unscaled = 1;
  GLibEnsurePixelPipeline();
}

GLibBg::~GLibBg() {
  Destroy();
  m_info.Reset();
  m_data.clear();
}

bool GLibBg::SizeFits(int width, int height) {
  if (width < 1 || height < 1) return false;
  if (width > std::numeric_limits<int32_t>::max() / 4) return false;  // pitch must fit
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
  return bytes <= uint64_t(std::numeric_limits<ptrdiff_t>::max()) - kPixelAlign;
}

HRESULT GLibBg::Create(int width, int height, bool alpha, bool dib) {
  const HRESULT hr = CreateUncleared(width, height, alpha, dib);
  if (SUCCEEDED(hr)) Fill(0, nullptr);
  return hr;
}

size_t GLibBgBlockBytes(int32_t width, int32_t height) {
  return size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4u + kPixelAlign - 1;
}

HRESULT GLibBg::CreateUncleared(int width, int height, bool alpha, bool dib) {
  m_dib = dib ? 1 : 0;
  m_alpha = alpha ? 1 : 0;
  Destroy();
  if (width < 1 || height < 1) return GLIB_E_BADSIZE;
  // Sizes whose byte count cannot be represented are refused like a size below 1.
  if (!SizeFits(width, height)) return GLIB_E_BADSIZE;

  m_allocBytes = GLibBgBlockBytes(width, height);
  m_alloc = GLibTakePixelBlock(m_allocBytes);
  const uintptr_t p = reinterpret_cast<uintptr_t>(m_alloc);
  SetUp(width, height, reinterpret_cast<uint32_t*>((p + kPixelAlign - 1) & ~uintptr_t(kPixelAlign - 1)));
  return S_OK;
}

HRESULT GLibBg::CreateOver(int width, int height, bool alpha, bool dib, uint32_t* bits, void (*release)(uint32_t*)) {
  m_dib = dib ? 1 : 0;
  m_alpha = alpha ? 1 : 0;
  Destroy();
  if (bits == nullptr || !SizeFits(width, height)) {
    if (bits != nullptr && release != nullptr) release(bits);
    return GLIB_E_BADSIZE;
  }
  m_release = release;
  SetUp(width, height, bits);
  Fill(0, nullptr);
  return S_OK;
}

void GLibBg::SetUp(int width, int height, uint32_t* bits) {
  m_bits = bits;
  if (m_dib) {
    m_bitmap = NextHandle();
    m_dc = NextHandle();
  }
  m_rect = RECT{0, 0, width, height};
  m_size = SIZE{width, height};
  m_pitch = width * 4;
  m_lines.resize(size_t(height));
  for (int y = 0; y < height; ++y) {
    m_lines[size_t(y)] = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(m_bits) + ptrdiff_t(y) * m_pitch);
  }
}

HRESULT GLibBg::Resize(int width, int height) {
  if (m_rect.right == width && m_rect.bottom == height) return S_OK;
  return Create(width, height, m_alpha != 0, m_dib != 0);
}

HRESULT GLibBg::SetAlphaChannel(bool on) {
  if (m_bits != nullptr) {
    const size_t n = size_t(m_rect.right) * size_t(m_rect.bottom);
    if (m_alpha == 1 && !on) {
      for (size_t i = 0; i < n; ++i) m_bits[i] &= 0x00FFFFFFu;
    } else if (m_alpha != 1 && on) {
      for (size_t i = 0; i < n; ++i) m_bits[i] |= 0xFF000000u;
    }
  }
  m_alpha = on ? 1 : 0;
  return S_OK;
}

HRESULT GLibBg::Fill(uint32_t value, const RECT* rect) {
  if (m_bits == nullptr) return E_FAIL;
  if (rect == nullptr) {
    const size_t n = size_t(m_size.cx) * size_t(m_size.cy);
    // A new surface is cleared to zero: the library's own fill is the
    // fastest there is (and one range check under the address sanitizer
    // rather than one a store).
    if (value == 0) {
      std::memset(m_bits, 0, n * sizeof(uint32_t));
      return S_OK;
    }
    for (size_t i = 0; i < n; ++i) m_bits[i] = value;
    return S_OK;
  }
  for (int y = rect->top; y < rect->bottom; ++y) {
    uint32_t* row = m_lines[size_t(y)];
    for (int x = rect->left; x < rect->right; ++x) row[x] = value;
  }
  return S_OK;
}

HRESULT GLibBg::Copy(IGBg* source) {
  if (source == nullptr) return E_FAIL;
  int sw = 0, sh = 0, w = 0, h = 0;
  source->GetSize(&sw, &sh);
  GetSize(&w, &h);
  const uint32_t* src = source->GetBitsConst();
  // Cleared only where nothing is copied over it.
  if (sw != w || sh != h) {
    if (src != nullptr) {
      CreateUncleared(sw, sh, false, false);
    } else {
      Create(sw, sh, false, false);
    }
  }
  // Two surfaces never share their bits (a copy of itself has nothing to do).
  // memcpy, not memmove: the sanitizers' memmove goes a byte at a time.
  if (m_bits != nullptr && src != nullptr && m_bits != src && sw > 0 && sh > 0) {
    std::memcpy(m_bits, src, size_t(sw) * size_t(sh) * 4u);
  }
  m_alpha = source->HasAlpha() ? 1 : 0;
  return S_OK;
}

void GLibBg::Destroy() {
  // DIB storage is plain heap memory here; its handles are only ids.
  m_dc = 0;
  m_bitmap = 0;
  if (m_release != nullptr) {
    void (*release)(uint32_t*) = m_release;
    m_release = nullptr;
    release(m_bits);
  }
  GLibGivePixelBlock(m_alloc, m_allocBytes);
  m_alloc = nullptr;
  m_allocBytes = 0;
  m_bits = nullptr;
  m_lines.clear();
  m_rect = RECT{0, 0, 0, 0};
}

HRESULT GLibBg::GetSize(int* width, int* height) {
  if (m_bits == nullptr) {
    *width = 0;
    *height = 0;
  } else {
    *width = m_rect.right;
    *height = m_rect.bottom;
  }
  return S_OK;
}

IGCDBNode* GLibBg::GetInfo() { return m_info.Get(); }

HRESULT GLibBg::SetData(const char* name, IGBuffer* buffer) {
  if (name == nullptr) return E_FAIL;
#if PETALLAMP_SURFACE_HAVE_STORAGE
  if (std::strcmp(name, "info") == 0) {
    m_info.Reset();
    m_info = GLibNewCDBNode();
    // A bad image leaves the node empty; the blob is kept all the same.
    if (m_info && buffer != nullptr) m_info->LoadFromBuffer(buffer);
  }
#endif
  ref_ptr<IGBuffer>& slot = m_data[std::string(name)];
  slot.Reset();
  if (buffer != nullptr) slot = ref_ptr<IGBuffer>(buffer);
  return S_OK;
}

HRESULT GLibBg::GetData(const char* name, IGBuffer** data) {
  if (name == nullptr || data == nullptr) return E_FAIL;
  const auto it = m_data.find(std::string(name));
  if (it == m_data.end()) return E_FAIL;
  IGBuffer* blob = it->second.Get();
  // A name stored without a blob hands out an empty buffer.
  ref_ptr<IGBuffer> copy = blob != nullptr ? CopyOf(blob->GetData(), blob->GetSize()) : CopyOf(nullptr, 0);
  return copy.CopyTo(data);
}

HRESULT GLibBg::GetDataAt(int index, IGBuffer** name, IGBuffer** data) {
  if (index < 0 || size_t(index) >= m_data.size() || name == nullptr || data == nullptr) return E_FAIL;
  auto it = m_data.begin();
  std::advance(it, index);
  const std::string& key = it->first;
  ref_ptr<IGBuffer> nameCopy = CopyOf(reinterpret_cast<const uint8_t*>(key.c_str()), uint32_t(key.size() + 1));
  IGBuffer* blob = it->second.Get();
  ref_ptr<IGBuffer> dataCopy = blob != nullptr ? CopyOf(blob->GetData(), blob->GetSize()) : CopyOf(nullptr, 0);
  nameCopy.CopyTo(name);
  dataCopy.CopyTo(data);
  return S_OK;
}

HRESULT GLibBg::ClearData() {
  m_data.clear();
  return S_OK;
}

HRESULT GLibBg::GetDataCount(int* count) {
  if (count != nullptr) *count = int(m_data.size());
  return S_OK;
}
