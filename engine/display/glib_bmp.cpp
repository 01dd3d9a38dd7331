#include "engine/display/glib_bmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

constexpr uint32_t kHeaders = GLibBMPLoader::kFileHeaderSize + GLibBMPLoader::kInfoHeaderSize;

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads both headers at the position and puts the position back.
bool ReadHeaders(IGStream* stream, uint8_t* h) {
  const uint32_t start = stream->GetPosition();
  const uint32_t got = stream->Read(h, kHeaders);
  stream->Seek(start);
  return got == kHeaders;
}

}  // namespace

HRESULT GLibBMPLoader::CanLoad(IGStream* stream) {
  uint8_t h[kHeaders];
  if (!ReadHeaders(stream, h)) return E_FAIL;
  if (h[0] != 'B' || h[1] != 'M') return E_FAIL;
  if (GLibReadLE32(h + 30) != 0 || LE16(h + 28) < 16) return E_FAIL;
  return S_OK;
}

HRESULT GLibBMPLoader::GetInfo(IGStream* stream, GLibImageInfo* info) {
  uint8_t h[kHeaders] = {};
  const uint32_t start = stream->GetPosition();
  stream->Seek(start + kFileHeaderSize);
  stream->Read(h + kFileHeaderSize, kInfoHeaderSize);
  stream->Seek(start);
  info->width = static_cast<int32_t>(GLibReadLE32(h + 18));
  info->height = static_cast<int32_t>(GLibReadLE32(h + 22));
  info->hasAlpha = LE16(h + 28) == 32;
  return S_OK;
}

HRESULT GLibBMPLoader::Load(IGStream* stream, IGBg** out, bool dib) {
  const uint32_t start = stream->GetPosition();
  uint8_t h[kHeaders];
  if (!ReadHeaders(stream, h)) return E_FAIL;
  const uint32_t dataOffset = GLibReadLE32(h + 10);
  const int32_t width = static_cast<int32_t>(GLibReadLE32(h + 18));
  const int32_t height = static_cast<int32_t>(GLibReadLE32(h + 22));
  const uint32_t bpp = LE16(h + 28);
  const int64_t rows64 = height < 0 ? -int64_t(height) : int64_t(height);
  if (!GLibPictureSizeAllowed(width, rows64, "BMP")) return E_FAIL;
  const int32_t rows = static_cast<int32_t>(rows64);

  // A depth of 0 stores no bytes at all: nothing in the file backs its rows.
  if (bpp == 0) {
    GLibReportBadData("BMP: 0 bits per pixel");
    return E_FAIL;
  }
  const uint64_t rowSize = (uint64_t(bpp) * uint64_t(width) / 8 + 3) / 4 * 4;
  const uint64_t dataStart = dataOffset > kInfoHeaderSize ? uint64_t(start) + dataOffset : uint64_t(start) + kHeaders;
  // Every announced pixel must be present: the picture is never larger than
  // the file can fill. Writers that leave out the padding after the last row
  // still store every pixel, so that padding is not required.
  const uint64_t pixelRowBytes = std::min<uint64_t>((uint64_t(bpp) * uint64_t(width) + 7) / 8, rowSize);
  if (dataStart + rowSize * uint64_t(rows - 1) + pixelRowBytes > stream->GetSize()) {
    GLibReportBadData("BMP: the file ends before its %dx%d pixels", width, rows);
    return E_FAIL;
  }

  ref_ptr<IGBg> bg;
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, bg)) || !bg || FAILED(bg->Create(width, rows, false, dib))) {
    stream->Seek(start);
    return E_FAIL;
  }
  stream->Seek(static_cast<uint32_t>(dataStart));
  std::vector<uint8_t> row(static_cast<size_t>(rowSize));
  uint8_t* bits = reinterpret_cast<uint8_t*>(bg->GetBits());
  const int pitch = bg->GetPitch();
  for (int32_t i = 0; i < rows; ++i) {
    if (!row.empty()) stream->Read(row.data(), static_cast<uint32_t>(row.size()));
    // Bottom-up files store the last surface row first.
    const int32_t y = height > 0 ? rows - 1 - i : i;
    uint8_t* dst = bits + ptrdiff_t(y) * pitch;
    switch (bpp) {
      case 16:
        for (int32_t x = 0; x < width; ++x) {
          const uint16_t v = LE16(&row[size_t(x) * 2]);
          dst[x * 4 + 0] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
          dst[x * 4 + 1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
          dst[x * 4 + 2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
          dst[x * 4 + 3] = 0;
        }
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x) {
          std::memcpy(dst + x * 4, &row[size_t(x) * 3], 3);
          dst[x * 4 + 3] = 0;
        }
        break;
      case 32:
        std::memcpy(dst, row.data(), size_t(width) * 4);
        break;
      default:
        break;  // other depths are read past but not converted
    }
  }
  return bg.CopyTo(out);
}
