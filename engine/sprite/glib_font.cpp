#include "engine/sprite/glib_font.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/storage/storage_support.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"

namespace {

// CP932 name of the default fixed-pitch gothic face.
constexpr const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

constexpr char kMagic[4] = {'G', 'F', 'N', 'T'};
constexpr int32_t kMaxOversampling = 16;
// Largest outline height asked of the glyph service.
constexpr int64_t kMaxRenderHeight = 4096;

void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The class id in its in-memory layout.
void ClassIdBytes(uint8_t out[16]) {
  const GUID& g = CLSID_GLibFont;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  out[4] = static_cast<uint8_t>(g.Data2);
  out[5] = static_cast<uint8_t>(g.Data2 >> 8);
  out[6] = static_cast<uint8_t>(g.Data3);
  out[7] = static_cast<uint8_t>(g.Data3 >> 8);
  std::memcpy(out + 8, g.Data4, 8);
}

GLibFontFileIndex ParseEntry(const uint8_t* p) {
  GLibFontFileIndex e{};
  e.code = GetU16(p);
  e.metrics.advance = static_cast<int16_t>(GetU16(p + 2));
  e.metrics.height = static_cast<int16_t>(GetU16(p + 4));
  e.metrics.ascent = static_cast<int16_t>(GetU16(p + 6));
  e.metrics.originX = static_cast<int16_t>(GetU16(p + 8));
  e.metrics.blackBoxWidth = static_cast<int16_t>(GetU16(p + 10));
  e.offset = GetU32(p + 12);
  e.length = GetU16(p + 16);
  e.flags = GetU16(p + 18);
  return e;
}

void PutEntry(std::vector<uint8_t>* out, const GLibFontFileIndex& e) {
  PutU16(out, e.code);
  PutU16(out, static_cast<uint16_t>(e.metrics.advance));
  PutU16(out, static_cast<uint16_t>(e.metrics.height));
  PutU16(out, static_cast<uint16_t>(e.metrics.ascent));
  PutU16(out, static_cast<uint16_t>(e.metrics.originX));
  PutU16(out, static_cast<uint16_t>(e.metrics.blackBoxWidth));
  PutU32(out, e.offset);
  PutU16(out, e.length);
  PutU16(out, e.flags);
}

// An entry is usable when its bytes lie inside the data area and give
// exactly the advance x height coverage bytes (the coded form can hold at
// most kMaxExpansion plain bytes per stored byte).
bool EntryFits(const GLibFontFileIndex& e, uint32_t dataSize) {
  if (e.code == 0) return true;
  if (e.metrics.advance < 1 || e.metrics.height < 1) return false;
  if (uint64_t(e.offset) + e.length > dataSize) return false;
  const uint64_t plain = uint64_t(e.metrics.advance) * uint64_t(e.metrics.height);
  if ((e.flags & ~GLIB_FONTFILE_LZSS) != 0) return false;
  if (e.flags & GLIB_FONTFILE_LZSS) return e.length > 0 && plain <= uint64_t(e.length) * GLibLZSS::kMaxExpansion;
  return plain == e.length;
}

// Signed rounding of an oversampled value, truncating toward zero.
int16_t Reduce(int32_t value, int32_t oversampling) {
  return static_cast<int16_t>((value + oversampling / 2) / oversampling);
}

bool IsLeadByte(uint32_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(uint32_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

ref_ptr<IGBuffer> NewCoverage(uint32_t size) {
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (buffer) buffer->Alloc(size);
  return buffer;
}

// A white surface whose alpha is the coverage.
ref_ptr<IGBg> WhiteGlyph(const uint8_t* coverage, int32_t width, int32_t height) {
  ref_ptr<IGBg> bg = GLibCreateBg(width, height, true, false);
  if (!bg || bg->GetBits() == nullptr) return ref_ptr<IGBg>();
  const int stride = bg->GetPitch() / 4;
  uint32_t* bits = bg->GetBits();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      bits[y * stride + x] = uint32_t(coverage[y * width + x]) << 24 | 0xFFFFFFu;
    }
  }
  return bg;
}

}  // namespace

GLibFont::GLibFont() { Reset(); }

GLibFont::~GLibFont() { Reset(); }

LOGFONTA GLibFont::DefaultLogFont() {
  LOGFONTA lf{};
  lf.lfHeight = 1;
  lf.lfWidth = 1;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf.lfClipPrecision = 0;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::memcpy(lf.lfFaceName, kDefaultFace, sizeof(kDefaultFace));
  return lf;
}

void GLibFont::Reset() {
  m_face.reset();
  m_work.clear();
  m_work.shrink_to_fit();
  m_workPitch = 0;
  m_ascent = 0;
  m_textMetrics = TEXTMETRICA{};
  m_fileData.clear();
  m_fileData.shrink_to_fit();
  m_table.reset();
  m_logFont = DefaultLogFont();
  m_oversampling = 4;
  m_glyphs.clear();
  m_info = GLibFontInfo{};
  m_fileFont = false;
}

HRESULT GLibFont::CreateFromFace(int32_t size, const char* face, int32_t oversampling) {
  LOGFONTA lf = DefaultLogFont();
  if (face != nullptr) {
    // At most 31 bytes, never half of a double-byte character.
    std::memset(lf.lfFaceName, 0, sizeof(lf.lfFaceName));
    size_t n = 0;
    while (face[n] != '\0') {
      const size_t step = IsLeadByte(uint8_t(face[n])) && face[n + 1] != '\0' ? 2 : 1;
      if (n + step > size_t(LF_FACESIZE - 1)) break;
      n += step;
    }
    std::memcpy(lf.lfFaceName, face, n);
  }
  return CreateFromLogFont(size, &lf, oversampling);
}

HRESULT GLibFont::CreateFromLogFont(int32_t size, const LOGFONTA* logFont, int32_t oversampling) {
  const LOGFONTA asked = logFont != nullptr ? *logFont : DefaultLogFont();
  Reset();
  // A factor below 1 would divide by zero; above 16 every sub-pixel weighs 0.
  m_oversampling = std::clamp(oversampling, 1, kMaxOversampling);
  m_logFont = asked;
  m_logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
  m_logFont.lfWidth = 0;
  // Every glyph is advance x size bytes: a size outside what a face can be
  // rendered at would only make huge or negative blocks.
  if (size < 1 || int64_t(size) * m_oversampling > kMaxRenderHeight) {
    GLibDefaultDebugTrace.Printf("GLibFont: no font of size %d", size);
    return E_FAIL;
  }
  m_logFont.lfHeight = size * m_oversampling;
  m_info.size = size;
  m_face = platform::GetGlyphDriver()->CreateFace(m_logFont);
  if (!m_face) {
    GLibDefaultDebugTrace.Printf("GLibFont: no font for face \"%s\"", m_logFont.lfFaceName);
    return E_FAIL;
  }
  m_textMetrics = m_face->Metrics();
  m_info.cellWidth = (m_textMetrics.tmMaxCharWidth + m_oversampling - 1) / m_oversampling;
  m_workPitch = ((uint32_t(m_oversampling) * uint32_t(std::max(m_info.cellWidth, 0)) + 31) >> 3) & ~3u;
  m_work.assign(size_t(m_workPitch) * size_t(m_oversampling) * size_t(size), 0);
  m_ascent = m_textMetrics.tmAscent;
  return S_OK;
}

bool GLibFont::IsGdiGlyph(uint16_t code) {
  return !m_fileFont && (m_textMetrics.tmCharSet == SHIFTJIS_CHARSET || code <= 255);
}

HRESULT GLibFont::SetGlyph(uint16_t code, IGBg* image, const GLibGlyphMetrics* metrics) {
  if (image == nullptr) {
    m_glyphs.erase(code);
    return S_OK;
  }
  GlyphCacheEntry entry;
  entry.image = ref_ptr<IGBg>(image);
  if (metrics != nullptr) {
    entry.metrics = *metrics;
  } else {
    int w = 0, h = 0;
    image->GetSize(&w, &h);
    entry.metrics = GLibGlyphMetrics{static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(h - 2), 1,
                                     static_cast<int16_t>(w - 2)};
  }
  m_glyphs[code] = entry;
  return S_OK;
}

HRESULT GLibFont::GetGlyph(uint16_t code, IGBg** image, GLibGlyphMetrics* metrics) {
  return RenderGlyph(code, nullptr, image, metrics);
}

HRESULT GLibFont::GetGlyphMetrics(uint16_t code, IGBuffer** coverage, GLibGlyphMetrics* metrics) {
  return RenderGlyph(code, coverage, nullptr, metrics);
}

HRESULT GLibFont::RenderGlyph(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics) {
  if (auto it = m_glyphs.find(code); it != m_glyphs.end()) return RenderRegistered(it->second, coverage, image, metrics);
  if (m_fileFont) return RenderFromFile(code, coverage, image, metrics);
  return RenderFromFace(code, coverage, image, metrics);
}

HRESULT GLibFont::RenderRegistered(const GlyphCacheEntry& entry, IGBuffer** coverage, IGBg** image,
                                   GLibGlyphMetrics* metrics) {
  ref_ptr<IGBg> bg = entry.image;
  if (coverage != nullptr) {
    int w = 0, h = 0;
    bg->GetSize(&w, &h);
    ref_ptr<IGBuffer> cov = NewCoverage(uint32_t(w) * uint32_t(h));
    if (!cov) return E_FAIL;
    const uint32_t* bits = bg->GetBitsConst();
    const int stride = bg->GetPitch() / 4;
    uint8_t* out = cov->GetData();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) out[y * w + x] = static_cast<uint8_t>(bits[y * stride + x] >> 24);
    }
    cov.CopyTo(coverage);
  }
  if (image != nullptr) bg.CopyTo(image);
  if (metrics != nullptr) *metrics = entry.metrics;
  return S_OK;
}

HRESULT GLibFont::RenderFromFile(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics) {
  if (!m_table) return E_FAIL;
  const GLibFontFileIndex& e = m_table[code];
  if (e.code == 0) return E_FAIL;
  if (coverage != nullptr || image != nullptr) {
    const uint32_t plain = uint32_t(e.metrics.advance) * uint32_t(e.metrics.height);
    const uint8_t* stored = m_fileData.data() + e.offset;
    ref_ptr<IGBuffer> cov;
    if (e.flags & GLIB_FONTFILE_LZSS) {
      // Coded bytes that end before the whole glyph is decoded fail.
      cov = NewCoverage(plain);
      if (!cov) return E_FAIL;
      auto lzss = std::make_unique<GLibLZSS>();
      uint32_t used = 0;
      if (lzss->DecodeChecked(stored, e.length, cov->GetData(), plain, &used) != S_OK) return E_FAIL;
    } else {
      cov = NewCoverage(e.length);
      if (!cov) return E_FAIL;
      std::memcpy(cov->GetData(), stored, e.length);
    }
    if (image != nullptr) {
      ref_ptr<IGBg> bg = WhiteGlyph(cov->GetData(), e.metrics.advance, e.metrics.height);
      if (!bg) return E_FAIL;
      bg.CopyTo(image);
    }
    if (coverage != nullptr) cov.CopyTo(coverage);
  }
  if (metrics != nullptr) *metrics = e.metrics;
  return S_OK;
}

// Four sub-pixels a pixel, the common case. Each row of the outline is read
// as big-endian 64-bit words shifted right by ox mod 4 bits, so that every
// pixel's sub-pixels fill one nibble; the set bits of each nibble are summed
// in place, and the four rows of an output row add up in byte lanes (at
// most 16 a lane). Bits past the black box are masked off.
void GLibFont::ReduceFourByFour(const GLYPHMETRICS& gm, uint32_t pitch, int32_t advance, int32_t size,
                                uint8_t* out) {
  constexpr uint64_t kOdd = 0x5555555555555555ull, kPairs = 0x3333333333333333ull, kLow = 0x0F0F0F0F0F0F0F0Full;
  const int32_t bbx = int32_t(gm.gmBlackBoxX), bby = int32_t(gm.gmBlackBoxY);
  const size_t rowBytes = (gm.gmBlackBoxX + 7) / 8;
  const int32_t ox = gm.gmptGlyphOrigin.x;
  const int32_t shift = ((ox % 4) + 4) % 4;
  const int32_t base = (ox - shift) / 4;  // the pixel of the first nibble
  // The shifted row is one byte longer than the row.
  const size_t words = (rowBytes + 8) / 8;
  m_reduce.resize(2 * words);
  uint64_t* const high = m_reduce.data();
  uint64_t* const low = high + words;
  for (int32_t y = 0; y < size; ++y) {
    const int32_t r0 = 4 * y + gm.gmptGlyphOrigin.y - m_ascent;
    const int32_t rFirst = std::max(r0, 0), rEnd = std::min(r0 + 4, bby);
    if (rFirst >= rEnd) continue;
    std::fill(high, high + 2 * words, 0);
    for (int32_t r = rFirst; r < rEnd; ++r) {
      const uint8_t* row = m_work.data() + size_t(r) * pitch;
      uint64_t carry = 0;
      for (size_t w = 0; w < words; ++w) {
        // Bytes past the row (its padding, the next row, the slack after the
        // last one) fall under the mask.
        uint64_t word = 0;
        std::memcpy(&word, row + w * 8, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const int64_t inside = std::clamp<int64_t>(int64_t(bbx) - int64_t(64 * w), 0, 64);
        word &= inside == 64 ? ~0ull : inside == 0 ? 0ull : ~0ull << (64 - inside);
        uint64_t v = shift != 0 ? (word >> shift) | (carry << (64 - shift)) : word;
        carry = word;
        v -= (v >> 1) & kOdd;
        v = (v & kPairs) + ((v >> 2) & kPairs);
        high[w] += (v >> 4) & kLow;
        low[w] += v & kLow;
      }
    }
    // Sixteen sub-pixels a pixel at most: a count c gives c * 16, and 16
    // gives 255. Byte i of the high word is pixel 2i, of the low one 2i + 1.
    uint8_t* line = out + size_t(y) * size_t(advance);
    for (size_t w = 0; w < words; ++w) {
      if ((high[w] | low[w]) == 0) continue;
      const auto levels = [](uint64_t c) { return (c & kLow) << 4 | ((c >> 4) & 0x0101010101010101ull) * 0xFF; };
      const uint64_t hi = levels(high[w]), lo = levels(low[w]);
      uint8_t pixels[16];
      for (int i = 0; i < 8; ++i) {
        pixels[2 * i] = uint8_t(hi >> (56 - 8 * i));
        pixels[2 * i + 1] = uint8_t(lo >> (56 - 8 * i));
      }
      const int32_t x0 = base + int32_t(16 * w);
      const int32_t from = std::max(x0, 0), to = std::min(x0 + 16, advance);
      if (from < to) std::memcpy(line + from, pixels + (from - x0), size_t(to - from));
    }
  }
}

HRESULT GLibFont::RenderFromFace(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics) {
  if (!m_face) return E_FAIL;
  const int32_t os = m_oversampling;
  const int32_t size = m_info.size;
  GLYPHMETRICS gm{};
  const uint32_t need = m_face->GetGlyphOutline(code, &gm, 0, nullptr);
  if (need == GDI_ERROR) return E_FAIL;

  if (coverage != nullptr || image != nullptr) {
    if (size < 1) return E_FAIL;
    const int32_t advance = (gm.gmCellIncX + os / 2) / os;
    // A negative pen advance would wrap to a huge width.
    if (advance <= 0) return E_FAIL;
    // The coverage goes into a new buffer only when it is handed out.
    const size_t bytes = size_t(advance) * size_t(size);
    ref_ptr<IGBuffer> cov;
    uint8_t* out = nullptr;
    if (coverage != nullptr) {
      cov = NewCoverage(uint32_t(bytes));
      if (!cov) return E_FAIL;
      out = cov->GetData();
    } else {
      m_scratch.resize(bytes);
      out = m_scratch.data();
    }
    std::memset(out, 0, bytes);
    if (need != 0) {
      // Italics and accents can need more than one cell: grow, never overrun.
      // Eight bytes more, so that a row may be read a word at a time.
      if (need + 8 > m_work.size()) m_work.resize(need + 8);
      const uint32_t got = m_face->GetGlyphOutline(code, &gm, uint32_t(m_work.size()), m_work.data());
      if (got == 0 || got == GDI_ERROR) return E_FAIL;
      const int32_t bbx = int32_t(gm.gmBlackBoxX), bby = int32_t(gm.gmBlackBoxY);
      const uint32_t pitch = ((gm.gmBlackBoxX + 31) >> 3) & ~3u;
      // Each output pixel sums the weight of its os x os set sub-pixels
      // that lie inside the black box: every set bit of the rows of an
      // output row is counted for the pixel whose columns hold it.
      const int32_t weight = 256 / (os * os);
      const int32_t ox = gm.gmptGlyphOrigin.x;
      const uint32_t rowBytes = (gm.gmBlackBoxX + 7) / 8;
      if (os == 4) {
        ReduceFourByFour(gm, pitch, advance, size, out);
      } else {
        m_counts.resize(size_t(advance));
        for (int32_t y = 0; y < size; ++y) {
          const int32_t r0 = os * y + gm.gmptGlyphOrigin.y - m_ascent;
          const int32_t rFirst = std::max(r0, 0), rEnd = std::min(r0 + os, bby);
          if (rFirst >= rEnd) continue;
          std::fill(m_counts.begin(), m_counts.end(), 0);
          for (int32_t r = rFirst; r < rEnd; ++r) {
            const uint8_t* row = m_work.data() + size_t(r) * pitch;
            for (uint32_t b = 0; b < rowBytes; ++b) {
              uint32_t v = row[b];
              while (v != 0) {
                const int32_t bit = 7 - std::countr_zero(v);  // leftmost is bit 7
                v &= v - 1;
                const int32_t c = int32_t(b * 8) + bit;
                if (c >= bbx || c + ox < 0) continue;
                const int32_t x = (c + ox) / os;
                if (x < advance) ++m_counts[size_t(x)];
              }
            }
          }
          for (int32_t x = 0; x < advance; ++x) {
            out[y * advance + x] = static_cast<uint8_t>(std::min(m_counts[size_t(x)] * weight, 255));
          }
        }
      }
    }
    if (image != nullptr) {
      ref_ptr<IGBg> bg = WhiteGlyph(out, advance, size);
      if (!bg) return E_FAIL;
      bg.CopyTo(image);
    }
    if (coverage != nullptr) cov.CopyTo(coverage);
  }
  if (metrics != nullptr) {
    metrics->advance = Reduce(gm.gmCellIncX, os);
    metrics->height = static_cast<int16_t>(size);
    metrics->ascent = Reduce(m_ascent, os);
    metrics->originX = Reduce(gm.gmptGlyphOrigin.x, os);
    metrics->blackBoxWidth = Reduce(int32_t(gm.gmBlackBoxX), os);
  }
  return S_OK;
}

HRESULT GLibFont::LoadFontFile(IGStream* stream) {
  Reset();
  if (stream == nullptr) return E_FAIL;
  uint8_t header[GLIB_FONTFILE_HEADER_SIZE];
  if (stream->Read(header, sizeof(header)) != sizeof(header)) return E_FAIL;
  uint8_t classId[16];
  ClassIdBytes(classId);
  if (std::memcmp(header, kMagic, 4) != 0 || std::memcmp(header + 4, classId, 16) != 0) return E_FAIL;
  const int32_t count = static_cast<int32_t>(GetU32(header + 20));
  const int32_t dataSize = static_cast<int32_t>(GetU32(header + 24));
  // Nothing is allocated before the sizes are known to be in the stream.
  const uint64_t position = stream->GetPosition();
  const uint64_t available = stream->GetSize() > position ? stream->GetSize() - position : 0;
  if (count < 0 || dataSize < 0 || uint64_t(count) * GLIB_FONTFILE_ENTRY_SIZE + uint64_t(dataSize) > available) {
    GLibDefaultDebugTrace.Printf("GLibFont: font file sizes do not fit the file");
    return E_FAIL;
  }
  std::vector<uint8_t> index(size_t(count) * GLIB_FONTFILE_ENTRY_SIZE);
  std::vector<uint8_t> data(static_cast<size_t>(dataSize));
  if (!index.empty() && stream->Read(index.data(), uint32_t(index.size())) != index.size()) return E_FAIL;
  if (!data.empty() && stream->Read(data.data(), uint32_t(data.size())) != data.size()) return E_FAIL;

  auto table = std::make_unique<GLibFontFileIndex[]>(65536);
  for (int32_t i = 0; i < count; ++i) {
    const GLibFontFileIndex e = ParseEntry(index.data() + size_t(i) * GLIB_FONTFILE_ENTRY_SIZE);
    if (!EntryFits(e, uint32_t(dataSize))) {
      GLibDefaultDebugTrace.Printf("GLibFont: font file entry %d (code %04X) is damaged", i, e.code);
      return E_FAIL;
    }
    table[e.code] = e;
  }
  table[0] = GLibFontFileIndex{};
  m_table = std::move(table);
  m_fileData = std::move(data);
  m_fileFont = true;
  return S_OK;
}

HRESULT GLibFont::LoadFontFileByPath(const char* path) {
  ref_ptr<IGStream> stream = GLibOpenStream(path);
  if (!stream) return E_FAIL;
  return LoadFontFile(stream.Get());
}

std::vector<uint8_t> GLibFont::BuildFontFile(int32_t selection) {
  std::vector<uint16_t> codes;
  if (selection == 0) {
    for (uint32_t code = 1; code <= 0xFFFE; ++code) {
      if (code <= 255) {
        if ((code >= 0x20 && code <= 0x7E) || code >= 0xA0) codes.push_back(static_cast<uint16_t>(code));
      } else if (IsLeadByte(code >> 8) && IsTrailByte(code & 0xFF)) {
        codes.push_back(static_cast<uint16_t>(code));
      }
    }
  }
  std::vector<uint8_t> index, data;
  uint32_t count = 0;
  auto lzss = std::make_unique<GLibLZSS>();
  for (uint16_t code : codes) {
    ref_ptr<IGBuffer> cov;
    GLibGlyphMetrics m{};
    if (FAILED(GetGlyphMetrics(code, cov.PutRef(), &m)) || !cov) continue;
    const uint32_t plain = cov->GetSize();
    GLibFontFileIndex e{};
    e.code = code;
    e.metrics = m;
    e.offset = static_cast<uint32_t>(data.size());
    const uint8_t* stored = cov->GetData();
    uint32_t length = plain;
    // One coder for the whole file; a form that does not stay below twice
    // the plain size is never the shorter one.
    uint8_t* coded = nullptr;
    uint32_t codedSize = 0;
    const bool codedOk = lzss->Encode(cov->GetData(), &coded, plain, &codedSize, true) == 0 && coded != nullptr;
    std::unique_ptr<uint8_t[]> codedHolder(coded);
    if (codedOk && codedSize < plain * 8 / 10) {
      stored = coded;
      length = codedSize;
      e.flags = GLIB_FONTFILE_LZSS;
    }
    // The entry's length field has 16 bits; such a glyph cannot be stored.
    if (length > 0xFFFF) continue;
    e.length = static_cast<uint16_t>(length);
    data.insert(data.end(), stored, stored + length);
    PutEntry(&index, e);
    ++count;
  }
  if (data.empty()) return {};
  std::vector<uint8_t> file;
  file.reserve(GLIB_FONTFILE_HEADER_SIZE + index.size() + data.size());
  file.insert(file.end(), kMagic, kMagic + 4);
  uint8_t classId[16];
  ClassIdBytes(classId);
  file.insert(file.end(), classId, classId + 16);
  PutU32(&file, count);
  PutU32(&file, static_cast<uint32_t>(data.size()));
  file.insert(file.end(), index.begin(), index.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

HRESULT GLibFont::SaveFontFile(const char* path, int32_t selection, int32_t) {
  const std::vector<uint8_t> file = BuildFontFile(selection);
  if (file.empty() || path == nullptr) return E_FAIL;
  const bool written = GLibWriteFileReplacing(path, [&](GLibFileStream* out) {
    return out->Write(file.data(), uint32_t(file.size())) == file.size();
  });
  return written ? 1 : E_FAIL;
}

ref_ptr<IGFont> GLibNewFont() {
  ref_ptr<IGFont> font;
  GLibCreateInstance(CLSID_GLibFont, font);
  return font;
}
