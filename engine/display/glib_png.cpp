#include "engine/display/glib_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_string.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// zlib inflates at most about 1032 bytes per stored byte, and a 1-bit pixel
// becomes 32: a picture larger than this cannot come from the file.
constexpr uint64_t kMaxPixelBytesPerByte = 1032u * 32u;

// The library's state for one call. Library errors jump back to the phase
// that is running; the phases keep no C++ objects of their own, so the jump
// skips no destructor.
struct PngJob {
  IGStream* stream = nullptr;
  // Bytes from the start position to the end of the stream.
  uint64_t available = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTrns = false;
  png_bytepp rows = nullptr;

  ~PngJob() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void ReadCallback(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<IGStream*>(png_get_io_ptr(png));
  size_t done = 0;
  while (done < length) {
    const uint32_t want = static_cast<uint32_t>(length - done > 0x40000000u ? 0x40000000u : length - done);
    const uint32_t got = stream->Read(data + done, want);
    if (got == 0) png_error(png, "short read");
    done += got;
  }
}

void ErrorCallback(png_structp png, png_const_charp message) {
  GLibReportBadData("PNG: %s", message != nullptr ? message : "error");
  png_longjmp(png, 1);
}
void WarningCallback(png_structp, png_const_charp) {}

// Smallest chunk-size limit: real ancillary chunks are far below it.
constexpr png_alloc_size_t kMinChunkLimit = 64u << 10;
constexpr png_uint_32 kChunkCacheMax = 256;

// The library's own limits: no side beyond the picture policy, no chunk
// longer than the bytes that exist (so a chunk that declares a huge length
// fails at its header instead of being allocated and zero-filled first),
// and a bounded number of kept ancillary chunks.
void SetLimits(PngJob* job) {
  const GLibPictureLimits& limits = GLibGetPictureLimits();
  const auto side = static_cast<png_uint_32>(limits.maxSide < 0x7FFFFFFF ? limits.maxSide : 0x7FFFFFFF);
  png_set_user_limits(job->png, side, side);
  png_alloc_size_t chunkLimit = job->available < kMinChunkLimit ? kMinChunkLimit : png_alloc_size_t(job->available);
  if (chunkLimit > 0x7FFFFFFFu) chunkLimit = 0x7FFFFFFFu;
  png_set_chunk_malloc_max(job->png, chunkLimit);
  png_set_chunk_cache_max(job->png, kChunkCacheMax);
}

// Creates the structures and reads the header chunks.
bool ReadHeader(PngJob* job, bool keepUnknown) {
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &ErrorCallback, &WarningCallback);
  if (job->png == nullptr) return false;
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return false;
  if (setjmp(png_jmpbuf(job->png))) return false;
  SetLimits(job);
  png_set_read_fn(job->png, job->stream, &ReadCallback);
  if (keepUnknown) png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_IF_SAFE, nullptr, 0);
  png_read_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colorType, nullptr, nullptr,
               nullptr);
  job->hasTrns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  return true;
}

// Sets the transformations up and reads the pixels into job->rows. False
// when the rows the library would produce do not fit 4 bytes per pixel.
bool ReadPixels(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  const int type = job->colorType;
  png_set_bgr(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && job->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (job->hasTrns) png_set_tRNS_to_alpha(png);
  if (job->bitDepth == 16) png_set_strip_16(png);
  if ((type & PNG_COLOR_MASK_COLOR) != 0 && (type & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  // Gray with an alpha channel (stored or from tRNS) is two bytes a pixel;
  // as RGBA it takes the surface's layout.
  if ((type & PNG_COLOR_MASK_COLOR) == 0 && ((type & PNG_COLOR_MASK_ALPHA) != 0 || job->hasTrns)) {
    png_set_gray_to_rgb(png);
  }
  // Interlaced files are read whole: the library combines the passes.
  png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  if (png_get_rowbytes(png, job->info) > size_t(job->width) * 4u) return false;
  png_read_image(png, job->rows);
  png_read_end(png, nullptr);
  return true;
}

// Walks the chunk headers from the position of a stream that holds a PNG
// signature: false when a chunk declares more bytes than the stream holds.
// The library would allocate (and clear) an ancillary chunk's declared
// length before it finds the data missing, so such a file is refused first.
// Without wholeFile the walk stops at the first image-data chunk, which is
// as far as reading the header goes. The position is kept.
bool ChunksFit(IGStream* stream, bool wholeFile) {
  const uint32_t start = stream->GetPosition();
  const uint64_t size = stream->GetSize();
  uint64_t pos = uint64_t(start) + 8;
  bool fit = true;
  while (pos + 8 <= size) {
    uint8_t head[8];
    stream->Seek(static_cast<uint32_t>(pos));
    if (stream->Read(head, 8) != 8) break;
    const uint32_t length = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    if (pos + 12 + length > size) {
      GLibReportBadData("PNG: chunk %.4s declares %u bytes, beyond the end of the file", reinterpret_cast<char*>(head + 4),
                        length);
      fit = false;
      break;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    if (!wholeFile && std::memcmp(head + 4, "IDAT", 4) == 0) break;
    pos += 12 + uint64_t(length);
  }
  stream->Seek(start);
  return fit;
}

bool HasSignature(IGStream* stream) {
  const uint32_t start = stream->GetPosition();
  uint8_t sig[8];
  const uint32_t got = stream->Read(sig, 8);
  stream->Seek(start);
  return got == 8 && std::memcmp(sig, kSignature, 8) == 0;
}

}  // namespace

HRESULT GLibPNGLoader::CanLoad(IGStream* stream) {
  if (!HasSignature(stream) || !ChunksFit(stream, false)) return E_FAIL;
  const uint32_t start = stream->GetPosition();
  PngJob job;
  job.stream = stream;
  job.available = stream->GetSize() > start ? stream->GetSize() - start : 0;
  const bool ok = ReadHeader(&job, false);
  stream->Seek(start);
  return ok ? S_OK : E_FAIL;
}

HRESULT GLibPNGLoader::GetInfo(IGStream* stream, GLibImageInfo* info) {
  if (HasSignature(stream) && !ChunksFit(stream, false)) return E_FAIL;
  const uint32_t start = stream->GetPosition();
  PngJob job;
  job.stream = stream;
  job.available = stream->GetSize() > start ? stream->GetSize() - start : 0;
  const bool ok = ReadHeader(&job, false);
  stream->Seek(start);
  if (!ok) return E_FAIL;
  info->width = static_cast<int32_t>(job.width);
  info->height = static_cast<int32_t>(job.height);
  info->hasAlpha = (job.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  return S_OK;
}

HRESULT GLibPNGLoader::Load(IGStream* stream, IGBg** out, bool dib) {
  const GLibTagInfo* option = nullptr;
  const std::list<GLibTagInfo> tags = GLibParseTags(m_option.c_str());
  for (const GLibTagInfo& t : tags) {
    if (t.name == "png") option = &t;
  }
  const uint32_t start = stream->GetPosition();
  const uint32_t available = stream->GetSize() > start ? stream->GetSize() - start : 0;

  HRESULT result = E_FAIL;
  {
    PngJob job;
    job.stream = stream;
    job.available = available;
    ref_ptr<IGBg> bg;
    std::vector<png_bytep> rows;
    if (HasSignature(stream) && ChunksFit(stream, true) && ReadHeader(&job, true) && GLibPictureSizeAllowed(job.width, job.height, "PNG") &&
        GLibPictureFits(uint64_t(job.width) * job.height * 4u, available, kMaxPixelBytesPerByte) &&
        SUCCEEDED(GLibCreateInstance(CLSID_GLibBg, bg)) && bg) {
      bool alpha = (job.colorType & PNG_COLOR_MASK_ALPHA) != 0 || job.hasTrns;
      if (option != nullptr) {
        const char* a = option->GetAttribute("alpha");
        if (a != nullptr && std::strcmp(a, "enable") == 0) alpha = true;
        if (a != nullptr && std::strcmp(a, "disable") == 0) alpha = false;
      }
      if (SUCCEEDED(bg->Create(static_cast<int>(job.width), static_cast<int>(job.height), alpha, dib))) {
        bg->ClearData();
        png_unknown_chunkp chunks = nullptr;
        const int count = png_get_unknown_chunks(job.png, job.info, &chunks);
        for (int i = count - 1; i >= 0; --i) {
          ref_ptr<IGBuffer> buffer;
          if (FAILED(GLibCreateInstance(CLSID_GLibBuffer, buffer)) || !buffer) continue;
          buffer->Alloc(static_cast<uint32_t>(chunks[i].size));
          if (chunks[i].size > 0) std::memcpy(buffer->GetData(), chunks[i].data, chunks[i].size);
          char name[5] = {};
          std::memcpy(name, chunks[i].name, 4);
          bg->SetData(name, buffer.Get());
        }
        uint8_t* bits = reinterpret_cast<uint8_t*>(bg->GetBits());
        rows.resize(job.height);
        for (png_uint_32 y = 0; y < job.height; ++y) rows[y] = bits + size_t(y) * job.width * 4u;
        job.rows = rows.data();
        if (ReadPixels(&job)) {
          if (job.colorType == PNG_COLOR_TYPE_GRAY && !job.hasTrns) {
            // One byte per pixel at the start of each row: widen in place
            // from the last pixel to the first.
            const uint32_t a = alpha ? 0xFF000000u : 0u;
            for (png_uint_32 y = 0; y < job.height; ++y) {
              uint32_t* row = reinterpret_cast<uint32_t*>(rows[y]);
              for (png_uint_32 x = job.width; x-- > 0;) {
                const uint32_t g = rows[y][x];
                row[x] = a | (g << 16) | (g << 8) | g;
              }
            }
          }
          result = bg.CopyTo(out);
        }
      }
    }
  }
  stream->Seek(start);
  return result;
}
