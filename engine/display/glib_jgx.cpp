/*
 * Reads and writes JGX pictures. Loading wraps the stream in a JPEGStream over its 0xE3 segments
 * and runs the PGX loader on that payload. Saving writes the PGX into memory, cuts it into APP3
 * markers and encodes the half-size preview around them.
 */
#include "engine/display/glib_jgx.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_string.h"
#include "engine/display/glib_jpeg_codec.h"
#include "engine/display/glib_pgx.h"
#include "engine/surface/glib_bg.h"

HRESULT GLibJGXLoader::CanLoadPayload(IGStream* stream) {
  ref_ptr<JPEGStream> payload(new JPEGStream(stream, 0xE3));
  GLibPGXLoader pgx;
  pgx.AddRef();
  return pgx.CanLoad(payload.Get());
}

HRESULT GLibJGXLoader::GetInfo(IGStream* stream, GLibImageInfo* info) {
  ref_ptr<JPEGStream> payload(new JPEGStream(stream, 0xE3));
  GLibPGXLoader pgx;
  pgx.AddRef();
  return pgx.GetInfo(payload.Get(), info);
}

HRESULT GLibJGXLoader::LoadPayload(IGStream* stream, IGBg** out, bool dib) {
  ref_ptr<JPEGStream> payload(new JPEGStream(stream, 0xE3));
  GLibPGXLoader pgx;
  pgx.AddRef();
  return pgx.Load(payload.Get(), out, dib);
}

HRESULT GLibJGXSaver::Save(IGStream* out, IGBg* picture) {
  // Quality starts at 30, but any "jgx" tag replaces it with its quality attribute (the last such
  // tag wins; a missing attribute gives atoi("") = 0). GLibApplyJpegTag may then change it.
  const std::list<GLibTagInfo> tags = GLibParseTags(m_option.c_str());
  if (tags.empty() || out == nullptr || picture == nullptr) return E_FAIL;
  GLibJpegSettings settings;
  settings.quality = 30;
  const GLibTagInfo* jgx = nullptr;
  for (const GLibTagInfo& t : tags) {
    if (t.name == "jgx") jgx = &t;
  }
  if (jgx != nullptr) {
    const char* q = jgx->GetAttribute("quality");
    settings.quality = std::atoi(q == nullptr ? "" : q);
  }
  GLibApplyJpegTag(m_option, &settings);

  const SIZE full = *picture->GetSizeV();
  // Halving rounds down: a 3 x 5 picture previews at 1 x 2, and a 1 x 5 one fails.
  const SIZE half{full.cx / 2, full.cy / 2};
  // The library refuses an empty preview.
  if (half.cx < 1 || half.cy < 1) return E_FAIL;
  ref_ptr<IGBg> preview;
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, preview)) || !preview ||
      FAILED(preview->Create(half.cx, half.cy, false, false))) {
    return E_FAIL;
  }
  preview->Blt(picture, 0, 0, 255, nullptr, &half, nullptr, GLIB_BLT_BILINEAR);

  ref_ptr<GLibMemStream> pgxFile(new GLibMemStream());
  GLibPGXSaver pgx;
  pgx.AddRef();
  if (pgx.Save(pgxFile.Get(), picture) != 1) return E_FAIL;
  pgxFile->Seek(0);
  std::vector<GLibJpegMarker> markers;
  // A segment's 16-bit length counts its own two bytes, so a piece holds at most 65533. For
  // example, a 140000-byte PGX becomes pieces of 65533, 65533 and 8934.
  for (uint32_t left = pgxFile->GetSize(); left > 0;) {
    const uint32_t n = left < kPieceSize ? left : kPieceSize;
    GLibJpegMarker m{JPEG_APP0 + 3, std::vector<uint8_t>(n)};
    pgxFile->Read(m.payload.data(), n);
    markers.push_back(std::move(m));
    left -= n;
  }
  // A scratch row of three bytes per preview pixel, handed to the encoder.
  std::vector<uint8_t> row(size_t(half.cx) * 3u);
  return GLibJpegEncode(out, preview.Get(), half.cx, half.cy, settings, markers, row.data()) ? 1 : E_FAIL;
}
