#include "engine/display/glib_jpeg.h"

#include <immintrin.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_string.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg_codec.h"
#include "engine/display/glib_pgx.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"
#include "engine/surface/glib_pixel_kernels.h"

namespace {

// Headers are read through a small buffer. Whole pictures get a large one:
// the library's fast entropy decoder only runs while a few kilobytes of input
// lie ahead in the buffer, and a small buffer keeps it on the slow path.
constexpr uint32_t kHeaderBufferSize = 4096;
constexpr uint32_t kPictureBufferSize = 64u << 10;
constexpr uint32_t kDestBufferSize = 1024;
// A JPEG stores a block of 64 pixels in a few bits at best; progressive
// files and truncated files filled by the decoder can claim more. Pictures
// up to the floor always pass.
constexpr uint64_t kMaxPixelBytesPerByte = 2048;
constexpr uint64_t kPixelBytesFloor = 32u << 20;

// Hostile files: real progressive pictures have a few dozen scans at most,
// and a damaged one gives a handful of corrupt-data warnings; thousands of
// either only burn time.
constexpr int kMaxScans = 100;
constexpr int kMaxWarnings = 100;

void ErrorExit(j_common_ptr c) {
  // Decoding errors of untrusted files get their log line; the savers'
  // errors come from our own pictures and are reported by their callers.
  if (c->is_decompressor && !reinterpret_cast<GLibJpegErrorMgr*>(c->err)->quiet) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    GLibReportBadData("JPEG: %s", text);
  }
  longjmp(reinterpret_cast<GLibJpegErrorMgr*>(c->err)->jump, 1);
}
void OutputMessage(j_common_ptr) {}

void EmitMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<GLibJpegErrorMgr*>(c->err);
  if (++e->warnings > kMaxWarnings) {
    if (!e->quiet) GLibReportBadData("JPEG: more than %d corrupt-data warnings", kMaxWarnings);
    longjmp(e->jump, 1);
  }
}

void InitError(GLibJpegErrorMgr* e) {
  jpeg_std_error(&e->pub);
  e->pub.error_exit = &ErrorExit;
  e->pub.output_message = &OutputMessage;
  e->pub.emit_message = &EmitMessage;
  e->warnings = 0;
  e->quiet = false;
}

// Called by the library between units of work; stops files with too many scans.
void ProgressMonitor(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    if (!reinterpret_cast<GLibJpegErrorMgr*>(c->err)->quiet) GLibReportBadData("JPEG: more than %d scans", kMaxScans);
    longjmp(reinterpret_cast<GLibJpegErrorMgr*>(c->err)->jump, 1);
  }
}

// Source manager over an IGStream.
struct SourceMgr {
  jpeg_source_mgr pub;
  IGStream* stream;
  std::vector<JOCTET> buffer;
};

void InitSource(j_decompress_ptr c) {
  auto* s = reinterpret_cast<SourceMgr*>(c->src);
  s->pub.next_input_byte = s->buffer.data();
  s->pub.bytes_in_buffer = 0;
}

boolean FillInput(j_decompress_ptr c) {
  auto* s = reinterpret_cast<SourceMgr*>(c->src);
  uint32_t got = s->stream->Read(s->buffer.data(), static_cast<uint32_t>(s->buffer.size()));
  if (got == 0) {
    // Truncated data end as if the image ended here.
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->pub.next_input_byte = s->buffer.data();
  s->pub.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr c, long n) {
  if (n <= 0) return;
  auto* s = reinterpret_cast<SourceMgr*>(c->src);
  while (n > static_cast<long>(s->pub.bytes_in_buffer)) {
    n -= static_cast<long>(s->pub.bytes_in_buffer);
    FillInput(c);
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

struct GLibJpegDecoder {
  jpeg_decompress_struct cinfo{};
  GLibJpegErrorMgr err{};
  jpeg_progress_mgr progress{};
  SourceMgr src{};
  bool created = false;
  ~GLibJpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

namespace {

// Each phase runs under its own recovery point and keeps no C++ objects, so
// the jump from the error manager skips no destructor.
bool ReadHeader(GLibJpegDecoder* d, IGStream* stream, bool wholePicture, bool quiet = false) {
  d->src.buffer.resize(wholePicture ? kPictureBufferSize : kHeaderBufferSize);
  InitError(&d->err);
  d->err.quiet = quiet;
  d->cinfo.err = &d->err.pub;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->progress.progress_monitor = &ProgressMonitor;
  d->cinfo.progress = &d->progress;
  // Whole-picture buffers (progressive files) beyond twice the pixel limit
  // fail instead of being allocated.
  d->cinfo.mem->max_memory_to_use = static_cast<long>(GLibGetPictureLimits().maxPixelBytes * 2);
  d->src.stream = stream;
  d->src.pub.init_source = &InitSource;
  d->src.pub.fill_input_buffer = &FillInput;
  d->src.pub.skip_input_data = &SkipInput;
  d->src.pub.resync_to_restart = &jpeg_resync_to_restart;
  d->src.pub.term_source = &TermSource;
  d->cinfo.src = &d->src.pub;
  if (wholePicture) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 15, 0xFFFF);
  return jpeg_read_header(&d->cinfo, TRUE) == JPEG_HEADER_OK;
}

bool StartDecompress(GLibJpegDecoder* d) {
  if (setjmp(d->err.jump)) return false;
  // The library writes blue, green, red and a filler byte per pixel (gray
  // pictures too); four-component pictures cannot and fail.
  d->cinfo.out_color_space = JCS_EXT_BGRX;
  return jpeg_start_decompress(&d->cinfo) && d->cinfo.output_components == 4;
}

// Rows handed to the library per call.
constexpr JDIMENSION kRowsPerCall = 16;

void CopyWithoutFillerTail(uint8_t* dst, const uint8_t* src, JDIMENSION from, JDIMENSION to) {
  for (JDIMENSION x = from; x < to; ++x) {
    uint32_t v;
    std::memcpy(&v, src + size_t(x) * 4, 4);
    v &= 0x00FFFFFFu;
    std::memcpy(dst + size_t(x) * 4, &v, 4);
  }
}

// Pixels before the first `align`-byte boundary of the destination (all of
// them when the row is not even pixel aligned).
JDIMENSION HeadPixels(const uint8_t* dst, JDIMENSION width, unsigned align) {
  const unsigned misaligned = unsigned(reinterpret_cast<uintptr_t>(dst) & (align - 1));
  if (misaligned == 0) return 0;
  if (misaligned % 4 != 0) return width;
  const JDIMENSION head = (align - misaligned) / 4;
  return head < width ? head : width;
}

__attribute__((noinline)) void CopyWithoutFillerSse2(uint8_t* dst, const uint8_t* src, JDIMENSION width) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  JDIMENSION x = HeadPixels(dst, width, 16);
  CopyWithoutFillerTail(dst, src, 0, x);
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * 4));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + size_t(x) * 4), _mm_and_si128(v, colour));
  }
  CopyWithoutFillerTail(dst, src, x, width);
}

__attribute__((noinline, target("avx2"))) void CopyWithoutFillerAvx2(uint8_t* dst, const uint8_t* src,
                                                                     JDIMENSION width) {
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  JDIMENSION x = HeadPixels(dst, width, 32);
  CopyWithoutFillerTail(dst, src, 0, x);
  for (; x + 8 <= width; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(x) * 4));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + size_t(x) * 4), _mm256_and_si256(v, colour));
  }
  _mm256_zeroupper();
  CopyWithoutFillerTail(dst, src, x, width);
}

// Copies a decoded row into the surface with the fourth byte 0 (a loaded
// JPEG's; the library's filler is 0xFF). Kept out of the function with the
// recovery point, where the loop would not be vectorised.
// Whole pictures are written past the caches, as the library writes its own
// aligned output: the surface is not read again before it is drawn.
using CopyRowFn = void (*)(uint8_t*, const uint8_t*, JDIMENSION);
CopyRowFn CopyWithoutFiller() {
  return (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0 ? &CopyWithoutFillerAvx2 : &CopyWithoutFillerSse2;
}

// The library decodes a batch of rows into `scratch` (kRowsPerCall rows of
// `stride` bytes, not 16-byte aligned): its aligned output path writes past
// the caches, and reading that back would cost more than the decode. The
// batch is then copied into the surface's rows while it is still cached.
bool ReadRows(GLibJpegDecoder* d, uint8_t* bits, int pitch, uint8_t* scratch, size_t stride) {
  if (setjmp(d->err.jump)) return false;
  const JDIMENSION width = d->cinfo.output_width;
  const JDIMENSION height = d->cinfo.output_height;
  const CopyRowFn copy = CopyWithoutFiller();
  JSAMPROW rows[kRowsPerCall];
  for (JDIMENSION k = 0; k < kRowsPerCall; ++k) rows[k] = scratch + k * stride;
  while (d->cinfo.output_scanline < height) {
    const JDIMENSION first = d->cinfo.output_scanline;
    const JDIMENSION want = height - first < kRowsPerCall ? height - first : kRowsPerCall;
    const JDIMENSION got = jpeg_read_scanlines(&d->cinfo, rows, want);
    if (got == 0) return false;
    for (JDIMENSION k = 0; k < got; ++k) copy(bits + ptrdiff_t(first + k) * pitch, rows[k], width);
  }
  _mm_sfence();  // the streamed rows are visible before the surface is handed out
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

// Every row is decoded before the surface is handed out, so our own surfaces
// skip the zero fill.
HRESULT CreateForDecode(IGBg* bg, int width, int height, bool dib) {
  if (auto* own = dynamic_cast<GLibBg*>(bg)) return own->CreateUncleared(width, height, false, dib);
  return bg->Create(width, height, false, dib);
}

// ---------------------------------------------------------------------------
// Destination manager over an IGStream.

struct DestMgr {
  jpeg_destination_mgr pub;
  JOCTET buffer[kDestBufferSize];
  IGStream* stream;
};

void InitDest(j_compress_ptr c) {
  auto* d = reinterpret_cast<DestMgr*>(c->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kDestBufferSize;
}

boolean EmptyDest(j_compress_ptr c) {
  auto* d = reinterpret_cast<DestMgr*>(c->dest);
  d->stream->Write(d->buffer, kDestBufferSize);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kDestBufferSize;
  return TRUE;
}

void TermDest(j_compress_ptr c) {
  auto* d = reinterpret_cast<DestMgr*>(c->dest);
  const size_t used = kDestBufferSize - d->pub.free_in_buffer;
  if (used > 0) d->stream->Write(d->buffer, static_cast<uint32_t>(used));
}

}  // namespace

struct GLibJpegEncoder {
  jpeg_compress_struct cinfo{};
  GLibJpegErrorMgr err{};
  DestMgr dest{};
  bool created = false;
  ~GLibJpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

bool GLibJpegEncode(IGStream* out, IGBg* rows, int width, int height, const GLibJpegSettings& settings,
                    const std::vector<GLibJpegMarker>& markers, uint8_t* rowBuffer) {
  GLibJpegEncoder e;
  InitError(&e.err);
  e.cinfo.err = &e.err.pub;
  if (setjmp(e.err.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  e.cinfo.image_width = static_cast<JDIMENSION>(width);
  e.cinfo.image_height = static_cast<JDIMENSION>(height);
  e.cinfo.input_components = 3;
  e.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  e.dest.stream = out;
  e.dest.pub.init_destination = &InitDest;
  e.dest.pub.empty_output_buffer = &EmptyDest;
  e.dest.pub.term_destination = &TermDest;
  e.cinfo.dest = &e.dest.pub;
  jpeg_set_quality(&e.cinfo, settings.quality, settings.baseline ? TRUE : FALSE);
  e.cinfo.dct_method = settings.method == 0 ? JDCT_ISLOW : settings.method == 1 ? JDCT_IFAST : JDCT_FLOAT;
  jpeg_start_compress(&e.cinfo, TRUE);
  for (const GLibJpegMarker& m : markers) {
    jpeg_write_marker(&e.cinfo, m.code, m.payload.data(), static_cast<unsigned>(m.payload.size()));
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(rows->GetBits());
  const int pitch = rows->GetPitch();
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = src + ptrdiff_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      rowBuffer[x * 3 + 0] = p[x * 4 + 2];
      rowBuffer[x * 3 + 1] = p[x * 4 + 1];
      rowBuffer[x * 3 + 2] = p[x * 4 + 0];
    }
    JSAMPROW r[1] = {rowBuffer};
    jpeg_write_scanlines(&e.cinfo, r, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

// ---------------------------------------------------------------------------

JPEGStream::JPEGStream(IGStream* source, uint8_t marker) : m_source(source), m_marker(uint16_t(0xFF00u | marker)) {
  ScanMarkers();
}

void JPEGStream::ScanMarkers() {
  IGStream* s = m_source.Get();
  if (s == nullptr) return;
  const uint32_t start = s->GetPosition();
  const uint32_t size = s->GetSize();
  auto read16 = [s](uint32_t* v) {
    uint8_t b[2];
    if (s->Read(b, 2) != 2) return false;
    *v = (uint32_t(b[0]) << 8) | b[1];
    return true;
  };
  uint32_t code = 0;
  if (read16(&code) && code == 0xFFD8) {
    for (;;) {
      if (!read16(&code) || code == 0xFFDA) break;
      uint32_t length = 0;
      if (!read16(&length) || length < 2) break;
      const uint32_t at = s->GetPosition();
      const uint32_t payload = length - 2;
      if (code == m_marker) {
        // A segment cut by the end of the data keeps the bytes that exist.
        const uint32_t present = at < size ? (payload < size - at ? payload : size - at) : 0;
        m_segments.push_back({at, present});
        m_total += present;
        if (present < payload) break;
      }
      if (payload > (at < size ? size - at : 0)) break;
      s->Seek(at + payload);
    }
  }
  s->Seek(start);
}

uint32_t JPEGStream::Seek(uint32_t position) {
  m_position = position < m_total ? position : m_total;
  return m_position;
}

uint32_t JPEGStream::Read(void* buffer, uint32_t size) {
  IGStream* s = m_source.Get();
  if (s == nullptr || m_segments.empty() || m_position >= m_total) return 0;
  const uint32_t keep = s->GetPosition();
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  uint32_t base = 0;
  for (const Segment& seg : m_segments) {
    if (done == size) break;
    if (m_position >= base + seg.length) {
      base += seg.length;
      continue;
    }
    const uint32_t inner = m_position - base;
    const uint32_t want = std::min(seg.length - inner, size - done);
    s->Seek(seg.offset + inner);
    const uint32_t got = s->Read(out + done, want);
    done += got;
    m_position += got;
    base += seg.length;
    if (got < want) break;
  }
  s->Seek(keep);
  return done;
}

// ---------------------------------------------------------------------------

bool GLibJPEGLoader::ChecksJgx() const {
  const std::list<GLibTagInfo> tags = GLibParseTags(m_option.c_str());
  const GLibTagInfo* jgx = nullptr;
  for (const GLibTagInfo& t : tags) {
    if (t.name == "jgx") jgx = &t;
  }
  if (jgx == nullptr) return true;
  const char* force = jgx->GetAttribute("force");
  return force == nullptr || std::strcmp(force, "jpeg") != 0;
}

HRESULT GLibJPEGLoader::CanLoad(IGStream* stream) {
  const uint32_t start = stream->GetPosition();
  if (ChecksJgx() && GLibJGXLoader::CanLoadPayload(stream) >= 0) return S_OK;
  stream->Seek(start);
  // The library refuses anything that does not start with SOI; probing other
  // formats this way keeps their bytes out of the decoder and its log line.
  uint8_t soi[2] = {};
  const uint32_t got = stream->Read(soi, 2);
  stream->Seek(start);
  if (got != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return E_FAIL;
  bool ok = false;
  {
    GLibJpegDecoder d;
    ok = ReadHeader(&d, stream, false);
  }
  stream->Seek(start);
  return ok ? S_OK : E_FAIL;
}

HRESULT GLibJPEGLoader::GetInfo(IGStream* stream, GLibImageInfo* info) {
  const uint32_t start = stream->GetPosition();
  HRESULT hr = E_FAIL;
  {
    GLibJpegDecoder d;
    if (ReadHeader(&d, stream, false)) {
      info->width = static_cast<int32_t>(d.cinfo.image_width);
      info->height = static_cast<int32_t>(d.cinfo.image_height);
      info->hasAlpha = false;
      hr = S_OK;
    }
  }
  stream->Seek(start);
  return hr;
}

namespace {

// The header read and the surface made (its named blobs read) for a whole
// picture of the stream; null when the file is refused. The size policy
// speaks only when not quiet.
ref_ptr<IGBg> PrepareJpeg(GLibJpegDecoder* d, IGStream* stream, uint64_t available, bool dib, bool quiet) {
  ref_ptr<IGBg> bg;
  if (!ReadHeader(d, stream, true, quiet)) return bg;
  const JDIMENSION w = d->cinfo.image_width, h = d->cinfo.image_height;
  const GLibPictureLimits& limits = GLibGetPictureLimits();
  const bool allowed = quiet ? w >= 1 && h >= 1 && int64_t(w) <= limits.maxSide && int64_t(h) <= limits.maxSide &&
                                   uint64_t(w) * h * 4u <= limits.maxPixelBytes
                             : GLibPictureSizeAllowed(w, h, "JPEG");
  if (!allowed || !GLibPictureFits(uint64_t(w) * h * 4u, available, kMaxPixelBytesPerByte, kPixelBytesFloor) ||
      !StartDecompress(d)) {
    return bg;
  }
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, bg)) || !bg ||
      FAILED(CreateForDecode(bg.Get(), static_cast<int>(d->cinfo.image_width),
                             static_cast<int>(d->cinfo.image_height), dib))) {
    return ref_ptr<IGBg>();
  }
  for (jpeg_saved_marker_ptr m = d->cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 15) continue;
    ref_ptr<GLibMemStream> block(new GLibMemStream(m->data, m->data_length));
    GLibReadNamedDataBlock(bg.Get(), block.Get());
  }
  return bg;
}

// The rows into the prepared surface.
bool DecodeJpeg(GLibJpegDecoder* d, IGBg* bg) {
  // Kept from load to load: a buffer made and freed per picture makes the
  // allocator grow and give back its heap every time.
  thread_local std::vector<uint8_t> scratch;
  // Rows of whole 64-byte lines, the first starting 4 bytes in.
  const size_t stride = (size_t(d->cinfo.output_width) * 4 + 63) / 64 * 64;
  if (scratch.size() < stride * kRowsPerCall + 128) scratch.resize(stride * kRowsPerCall + 128);
  uint8_t* base = scratch.data() + (64 - reinterpret_cast<uintptr_t>(scratch.data()) % 64) % 64 + 4;
  return d->cinfo.output_width == JDIMENSION(bg->GetSizeV()->cx) &&
         d->cinfo.output_height == JDIMENSION(bg->GetSizeV()->cy) &&
         ReadRows(d, reinterpret_cast<uint8_t*>(bg->GetBits()), bg->GetPitch(), base, stride);
}

}  // namespace

GLibJpegPending::GLibJpegPending() = default;
GLibJpegPending::~GLibJpegPending() = default;

HRESULT GLibJpegPending::Decode() {
  if (!decoder || !bg) return E_FAIL;
  const bool ok = DecodeJpeg(decoder.get(), bg.Get());
  decoder.reset();
  stream.Reset();
  std::vector<uint8_t>().swap(file);
  return ok ? S_OK : E_FAIL;
}

HRESULT GLibJPEGLoader::Prepare(IGStream* stream, GLibJpegPending* pending) {
  if (stream == nullptr || pending == nullptr) return E_FAIL;
  const uint32_t start = stream->GetPosition();
  if (ChecksJgx() && GLibJGXLoader::CanLoadPayload(stream) >= 0) return E_FAIL;
  const uint32_t size = stream->GetSize() > start ? stream->GetSize() - start : 0;
  pending->file.resize(size);
  const uint32_t got = size > 0 ? stream->Read(pending->file.data(), size) : 0;
  stream->Seek(start);
  if (got != size || size == 0) return E_FAIL;
  pending->stream = ref_ptr<IGStream>(new GLibMemStream(pending->file.data(), size));
  pending->decoder = std::make_unique<GLibJpegDecoder>();
  pending->bg = PrepareJpeg(pending->decoder.get(), pending->stream.Get(), size, false, true);
  if (!pending->bg) {
    pending->decoder.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT GLibJPEGLoader::Load(IGStream* stream, IGBg** out, bool dib) {
  const uint32_t start = stream->GetPosition();
  if (ChecksJgx() && GLibJGXLoader::CanLoadPayload(stream) >= 0) {
    return GLibJGXLoader::LoadPayload(stream, out, dib);
  }
  const uint64_t available = stream->GetSize() > start ? stream->GetSize() - start : 0;
  HRESULT hr = E_FAIL;
  {
    GLibJpegDecoder d;
    ref_ptr<IGBg> bg = PrepareJpeg(&d, stream, available, dib, false);
    if (bg && DecodeJpeg(&d, bg.Get())) hr = bg.CopyTo(out);
  }
  stream->Seek(start);
  return hr;
}

// ---------------------------------------------------------------------------

void GLibApplyJpegTag(const std::string& option, GLibJpegSettings* settings) {
  const std::list<GLibTagInfo> tags = GLibParseTags(option.c_str());
  const GLibTagInfo* jpeg = nullptr;
  for (const GLibTagInfo& t : tags) {
    if (t.name == "jpeg") jpeg = &t;
  }
  if (jpeg == nullptr) return;
  const char* quality = jpeg->GetAttribute("quality");
  if (quality != nullptr && *quality != '\0') settings->quality = std::atoi(quality);
  const char* baseline = jpeg->GetAttribute("baseline");
  if (baseline != nullptr && *baseline != '\0') settings->baseline = std::strcmp(baseline, "enable") == 0;
  const char* method = jpeg->GetAttribute("method");
  if (method != nullptr && *method != '\0') {
    settings->method = std::strcmp(method, "slow") == 0 ? 0 : std::strcmp(method, "fast") == 0 ? 1 : 2;
  }
}

std::string GLibJPEGSaver::FormatExifTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  localtime_r(&t, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

namespace {

// One directory entry with its data (empty for values kept in the entry).
struct ExifEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
  std::vector<uint8_t> data;
};

ExifEntry Ascii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> d(text.begin(), text.end());
  d.push_back(0);
  return {tag, 2, uint32_t(d.size()), 0, d};
}
ExifEntry Rational(uint16_t tag, uint32_t num, uint32_t den) {
  std::vector<uint8_t> d(8);
  GLibWriteLE32(d.data(), num);
  GLibWriteLE32(d.data() + 4, den);
  return {tag, 5, 1, 0, d};
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes a directory at the current TIFF offset with its data area after it.
void PutDirectory(std::vector<uint8_t>& out, std::vector<ExifEntry>& entries) {
  const uint32_t tiffAt = uint32_t(out.size()) - 6;
  uint32_t dataAt = tiffAt + 2 + uint32_t(entries.size()) * 12 + 4;
  Put16(out, uint16_t(entries.size()));
  for (ExifEntry& e : entries) {
    Put16(out, e.tag);
    Put16(out, e.type);
    Put32(out, e.count);
    if (e.data.empty()) {
      Put32(out, e.value);
    } else {
      Put32(out, dataAt);
      dataAt += uint32_t(e.data.size());
    }
  }
  Put32(out, 0);
  for (const ExifEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
}

}  // namespace

std::vector<uint8_t> GLibJPEGSaver::BuildExif(const char* description, const char* maker, const char* software,
                                              const char* copyright, const char* artist, const char* userComment,
                                              const std::string& time) {
  std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0x00};
  Put32(out, 8);
  std::vector<ExifEntry> dir0{Ascii(0x010E, description), Ascii(0x010F, maker), Ascii(0x0131, software),
                              Ascii(0x0132, time),        Ascii(0x8298, copyright), Rational(0x011A, 72, 1),
                              Rational(0x011B, 72, 1),    {0x0128, 3, 1, 2, {}},   {0x8769, 4, 1, 0, {}}};
  uint32_t exifAt = 8 + 2 + 9 * 12 + 4;
  for (const ExifEntry& e : dir0) exifAt += uint32_t(e.data.size());
  dir0[8].value = exifAt;
  PutDirectory(out, dir0);

  std::vector<uint8_t> comment(8, 0);
  comment.insert(comment.end(), userComment, userComment + std::strlen(userComment));
  comment.push_back(0);
  std::vector<ExifEntry> exif{Ascii(0x9003, time), Ascii(0x9004, time), Ascii(0x013B, artist),
                              {0x9286, 7, uint32_t(comment.size()), 0, comment}};
  PutDirectory(out, exif);
  return out;
}

HRESULT GLibJPEGSaver::Save(IGStream* out, IGBg* picture) {
  const std::list<GLibTagInfo> tags = GLibParseTags(m_option.c_str());
  if (tags.empty() || out == nullptr || picture == nullptr) return E_FAIL;
  GLibJpegSettings settings;
  GLibApplyJpegTag(m_option, &settings);

  std::vector<GLibJpegMarker> markers;
  for (const GLibTagInfo& t : tags) {
    if (t.name != "exif") continue;
    auto attr = [&t](const char* name) {
      const char* v = t.GetAttribute(name);
      return v == nullptr ? "" : v;
    };
    const std::string text = std::string(attr("usercomment")) + "\n" + attr("artist") + "\n" + attr("copyright");
    markers.push_back({JPEG_COM, std::vector<uint8_t>(text.begin(), text.end())});
    const std::string time = FormatExifTime(std::atoi(attr("time")));
    markers.push_back({JPEG_APP0 + 1, BuildExif(attr("description"), attr("maker"), attr("software"),
                                               attr("copyright"), attr("artist"), attr("usercomment"), time)});
  }
  const SIZE size = *picture->GetSizeV();
  std::vector<uint8_t> row(size_t(size.cx > 0 ? size.cx : 0) * 3u + 3u);
  return GLibJpegEncode(out, picture, size.cx, size.cy, settings, markers, row.data()) ? 1 : E_FAIL;
}
