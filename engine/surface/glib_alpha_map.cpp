// GLibAlphaMap and the "AMAP" file form.
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_picture_limits.h"
#include "engine/surface/glib_pixel_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#if PETALLAMP_SURFACE_HAVE_STORAGE
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_stream.h"
#endif

namespace {

// Load and CanLoad compare the first four header bytes against this.
constexpr uint8_t kMagic[4] = {'A', 'M', 'A', 'P'};

// LZSS turns every two coded bytes into at most 18 decoded ones; a body that
// claims more than this cannot be genuine.
constexpr uint64_t kMaxExpansion = 16;

// Header fields are read and written little-endian, byte by byte, whatever the host order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

// A bad size still returns S_OK, leaving the map empty, because Destroy ran first. Rows are
// unpadded, so the pitch equals the width: 640 by 480 gives 307200 bytes.
HRESULT GLibAlphaMap::Create(int width, int height) {
  Destroy();
  if (width < 0 || height < 0) return S_OK;
  const uint64_t bytes = uint64_t(width) * uint64_t(height);
  if (bytes > uint64_t(std::numeric_limits<int32_t>::max())) return S_OK;
  m_pitch = width;
  m_size = SIZE{width, height};
  // Kept blocks: a screen-sized map (a fade's rule) comes back warm.
  if (bytes != 0) m_bits = GLibTakePixelBlock(size_t(bytes));
  Clear();
  return S_OK;
}

HRESULT GLibAlphaMap::CreateFromBg(IGBg* surface) {
  Destroy();
  if (surface == nullptr) return S_OK;
  const SIZE size = *surface->GetSizeV();
  // A size Create refuses leaves m_bits null, and the loop is then skipped.
  Create(size.cx, size.cy);
  const uint32_t* bits = surface->GetBitsConst();
  if (m_bits == nullptr || bits == nullptr) return S_OK;
  const int pitch = surface->GetPitch();
  const bool alpha = surface->HasAlpha();
  for (int y = 0; y < size.cy; ++y) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(bits) + ptrdiff_t(y) * pitch);
    uint8_t* out = m_bits + size_t(y) * size_t(m_pitch);
    for (int x = 0; x < size.cx; ++x) {
      const uint32_t p = row[x];
      // The weights add up to 1023: white gives 260865, and >>10 gives 254. With alpha 255, >>18
      // gives 253.
      const uint32_t s = 306 * ((p >> 16) & 0xFF) + 600 * ((p >> 8) & 0xFF) + 117 * (p & 0xFF);
      out[x] = uint8_t(alpha ? (s * (p >> 24)) >> 18 : s >> 10);
    }
  }
  return S_OK;
}

HRESULT GLibAlphaMap::Destroy() {
  // The size given back is pitch times height, the same width times height that Create took.
  GLibGivePixelBlock(m_bits, size_t(m_pitch) * size_t(m_size.cy));
  m_bits = nullptr;
  m_size = SIZE{0, 0};
  m_pitch = 0;
  return S_OK;
}

HRESULT GLibAlphaMap::Clear() {
  if (m_bits != nullptr) std::memset(m_bits, 0, size_t(m_pitch) * size_t(m_size.cy));
  return S_OK;
}

#if PETALLAMP_SURFACE_HAVE_STORAGE

// Width and height are kept only to 16 bits, so wider values are cut. An empty map writes a header
// with zero sizes and no body.
HRESULT GLibAlphaMap::Save(IGStream* stream) {
  if (stream == nullptr) return E_FAIL;
  const uint32_t raw = uint32_t(m_pitch) * uint32_t(m_size.cy);
  ref_ptr<IGBuffer> coded = GLibLZSSCompressToBuffer(m_bits, m_bits != nullptr ? raw : 0);
  const uint32_t codedSize = coded ? coded->GetSize() : 0;
  uint8_t header[GLIB_AMAP_HEADER_SIZE] = {};
  std::memcpy(header, kMagic, 4);
  Put16(header + 4, uint32_t(m_size.cx) & 0xFFFF);
  Put16(header + 6, uint32_t(m_size.cy) & 0xFFFF);
  Put16(header + 8, 8);
  Put16(header + 10, 0);
  Put32(header + 12, codedSize);
  Put32(header + 16, raw);
  if (stream->Write(header, GLIB_AMAP_HEADER_SIZE) < GLIB_AMAP_HEADER_SIZE) return E_FAIL;
  const uint32_t written = codedSize != 0 ? stream->Write(coded->GetData(), codedSize) : 0;
  // A short body write still fails, even though the header is already in the stream.
  return written == codedSize ? S_OK : E_FAIL;
}

HRESULT GLibAlphaMap::Load(IGStream* stream) {
  if (stream == nullptr) return E_FAIL;
  uint8_t header[GLIB_AMAP_HEADER_SIZE];
  if (stream->Read(header, GLIB_AMAP_HEADER_SIZE) < GLIB_AMAP_HEADER_SIZE) return E_FAIL;
  if (std::memcmp(header, kMagic, 4) != 0) return E_FAIL;
  const int width = Le16(header + 4), height = Le16(header + 6);
  const uint32_t codedSize = Le32(header + 12);
  const uint32_t rawSize = Le32(header + 16);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // Maps with zero area skip the picture size limit.
  if (pixels != 0 && !GLibPictureSizeAllowed(width, height, "AMAP")) return E_FAIL;
  // Nothing is allocated for more bytes than the stream holds or the body can decode to.
  const uint32_t position = stream->GetPosition();
  const uint32_t size = stream->GetSize();
  // Checking the position first keeps size - position from wrapping.
  if (position > size || codedSize > size - position) return E_FAIL;
  // With a 100-byte body, at most 1664 pixels or raw bytes are accepted.
  if (pixels > uint64_t(codedSize) * kMaxExpansion + 64) return E_FAIL;
  if (uint64_t(rawSize) > uint64_t(codedSize) * kMaxExpansion + 64) return E_FAIL;
  std::vector<uint8_t> body(codedSize);
  if (codedSize != 0 && stream->Read(body.data(), codedSize) < codedSize) return E_FAIL;
  ref_ptr<IGBuffer> decoded;
  if (codedSize != 0) {
    decoded = GLibLZSSDecompressToBuffer(body.data(), codedSize, rawSize);
    // A body that breaks off, or that does not fill its raw size, is refused.
    if (!decoded) return E_FAIL;
  }
  // Every failure returns before this point, so a refused file leaves the existing map untouched.
  Create(width, height);
  if (decoded && m_bits != nullptr) {
    // Copies at most one byte a pixel; a shorter decode leaves the rest at the zeros Create's
    // Clear wrote.
    const uint64_t n = std::min<uint64_t>(pixels, decoded->GetSize());
    std::memcpy(m_bits, decoded->GetData(), size_t(n));
  }
  return S_OK;
}

// The stream is put back where it was, so the caller can load from the same place.
bool GLibAlphaMap::CanLoad(IGStream* stream) {
  if (stream == nullptr) return false;
  const uint32_t position = stream->GetPosition();
  uint8_t header[GLIB_AMAP_HEADER_SIZE];
  const uint32_t got = stream->Read(header, GLIB_AMAP_HEADER_SIZE);
  stream->Seek(position);
  return got == GLIB_AMAP_HEADER_SIZE && std::memcmp(header, kMagic, 4) == 0;
}

#else

// Built without storage, every save and load fails and nothing is loadable.
HRESULT GLibAlphaMap::Save(IGStream*) { return E_FAIL; }
HRESULT GLibAlphaMap::Load(IGStream*) { return E_FAIL; }
bool GLibAlphaMap::CanLoad(IGStream*) { return false; }

#endif
