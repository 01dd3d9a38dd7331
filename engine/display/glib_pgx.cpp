/*
 * Reads and writes PGX pictures: a header, then an optional sealed block of named blobs, then the
 * LZSS-coded surface memory at four bytes per pixel. Loading is split in two. Prepare checks the
 * header and the size limits, makes the surface, reads the blobs and pulls the coded bytes into a
 * GLibPgxPending; Decode later expands those bytes into the surface's pixels, and Load runs both
 * in that order. Save moves up to the first four coded bytes into header bytes 4 to 7 and puts
 * random bytes in their place, and Prepare copies them back before decoding.
 */
#include "engine/display/glib_pgx.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"
#include "platform/random.h"

namespace {

// False when fewer than four bytes could be read; *v is then left as it was.
bool ReadLE32(IGStream* s, uint32_t* v) {
  uint8_t b[4];
  if (s->Read(b, 4) != 4) return false;
  *v = GLibReadLE32(b);
  return true;
}

bool WriteLE32(IGStream* s, uint32_t v) {
  uint8_t b[4];
  GLibWriteLE32(b, v);
  return s->Write(b, 4) == 4;
}

// Bytes from the position to the end of the stream.
uint32_t Remaining(IGStream* s) {
  const uint32_t size = s->GetSize();
  const uint32_t pos = s->GetPosition();
  // A position past the end counts as nothing left, so the subtraction cannot wrap.
  return pos < size ? size - pos : 0;
}

}  // namespace

HRESULT GLibReadNamedDataBlock(IGBg* image, IGStream* stream) {
  image->ClearData();
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  if (!sealed->Load(stream)) return E_FAIL;
  uint32_t count = 0;
  // A block with no count is an empty list: S_OK, and the surface's blobs have still been cleared.
  if (!ReadLE32(sealed.Get(), &count)) return S_OK;
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    uint32_t nameLength = 0;
    if (!ReadLE32(sealed.Get(), &nameLength) || nameLength > Remaining(sealed.Get())) break;
    std::string name(nameLength, '\0');
    if (nameLength > 0) sealed->Read(name.data(), nameLength);
    // The name is cut at its first zero byte, so a stored length of 4 holding "ab", zero, "c"
    // gives the name "ab".
    name.resize(std::strlen(name.c_str()));
    uint32_t dataLength = 0;
    if (!ReadLE32(sealed.Get(), &dataLength) || dataLength > Remaining(sealed.Get())) break;
    ref_ptr<IGBuffer> buffer;
    if (FAILED(GLibCreateInstance(CLSID_GLibBuffer, buffer)) || !buffer) break;
    buffer->Alloc(dataLength);
    if (dataLength > 0) sealed->Read(buffer->GetData(), dataLength);
    image->SetData(name.c_str(), buffer.Get());
  }
  return S_OK;
}

HRESULT GLibWriteNamedDataBlock(IGStream* stream, IGBg* image) {
  ref_ptr<GLibSealStream> sealed(new GLibSealStream());
  int count = 0;
  image->GetDataCount(&count);
  WriteLE32(sealed.Get(), static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    IGBuffer* rawName = nullptr;
    IGBuffer* rawData = nullptr;
    if (FAILED(image->GetDataAt(i, &rawName, &rawData))) continue;
    ref_ptr<IGBuffer> name(rawName);
    ref_ptr<IGBuffer> data(rawData);
    if (rawName != nullptr) rawName->Release();
    if (rawData != nullptr) rawData->Release();
    std::string text;
    if (name && name->GetData() != nullptr) {
      // Names are written without a terminator; strnlen keeps the read inside the buffer when none
      // is present.
      text.assign(reinterpret_cast<const char*>(name->GetData()),
                  strnlen(reinterpret_cast<const char*>(name->GetData()), name->GetSize()));
    }
    WriteLE32(sealed.Get(), static_cast<uint32_t>(text.size()));
    sealed->Write(text.data(), static_cast<uint32_t>(text.size()));
    // A pair with no data buffer is written with a data length of 0.
    const uint32_t size = data ? data->GetSize() : 0;
    WriteLE32(sealed.Get(), size);
    if (size > 0) sealed->Write(data->GetData(), size);
  }
  // The count and pairs are built up in the sealed stream and only reach the output here; the
  // result is S_OK whatever the writes did.
  sealed->Save(stream);
  return S_OK;
}

// ---------------------------------------------------------------------------

bool GLibPGXLoader::ReadHeader(IGStream* stream, uint8_t* header) {
  // The position is restored before the length check, so even a short read leaves the stream where
  // it was.
  const uint32_t start = stream->GetPosition();
  const uint32_t got = stream->Read(header, kGLibPgxHeaderSize);
  stream->Seek(start);
  if (got != kGLibPgxHeaderSize) return false;
  // The first three bytes match in either case, so "PGX" and "pgx" both pass, and the fourth must
  // be zero. Bytes 4 to 7 are not checked because they hold coded bytes.
  auto lower = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; };
  return lower(header[0]) == 'p' && lower(header[1]) == 'g' && lower(header[2]) == 'x' && header[3] == 0;
}

HRESULT GLibPGXLoader::CanLoad(IGStream* stream) {
  uint8_t header[kGLibPgxHeaderSize];
  return ReadHeader(stream, header) ? S_OK : E_FAIL;
}

HRESULT GLibPGXLoader::GetInfo(IGStream* stream, GLibImageInfo* info) {
  uint8_t header[kGLibPgxHeaderSize];
  if (!ReadHeader(stream, header)) return E_FAIL;
  // Width sits at offset 8, height at 12 and flags at 16; GetInfo reports them without the size
  // checks that Peek and Prepare make.
  info->width = static_cast<int32_t>(GLibReadLE32(header + 8));
  info->height = static_cast<int32_t>(GLibReadLE32(header + 12));
  info->hasAlpha = (GLibReadLE32(header + 16) & kGLibPgxFlagAlpha) != 0;
  return S_OK;
}

bool GLibPGXLoader::Peek(IGStream* stream, GLibPgxPeek* peek) {
  uint8_t header[kGLibPgxHeaderSize];
  if (stream == nullptr || peek == nullptr || !ReadHeader(stream, header)) return false;
  const int32_t width = static_cast<int32_t>(GLibReadLE32(header + 8));
  const int32_t height = static_cast<int32_t>(GLibReadLE32(header + 12));
  const uint32_t codedLength = GLibReadLE32(header + 20);
  const GLibPictureLimits& limits = GLibGetPictureLimits();
  // The limits are tested directly, not through GLibPictureSizeAllowed, so that a refusal here
  // stays silent.
  if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide) return false;
  const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
  if (pixelBytes > limits.maxPixelBytes) return false;
  // Available counts every byte after the header, including any named-data block, so it is an
  // upper bound on the coded bytes. A declared 1000 against 600 available is weighed as 600.
  const uint32_t available = Remaining(stream) > kGLibPgxHeaderSize ? Remaining(stream) - kGLibPgxHeaderSize : 0;
  const uint32_t coded = codedLength < available ? codedLength : available;
  if (!GLibPictureFits(pixelBytes, coded, GLibLZSS::kMaxExpansion)) return false;
  *peek = GLibPgxPeek{width, height, pixelBytes, coded};
  return true;
}

HRESULT GLibPGXLoader::Prepare(IGStream* stream, bool dib, GLibPgxPending* pending) {
  const uint32_t start = stream->GetPosition();
  uint8_t header[kGLibPgxHeaderSize];
  if (!ReadHeader(stream, header)) return E_FAIL;
  const int32_t width = static_cast<int32_t>(GLibReadLE32(header + 8));
  const int32_t height = static_cast<int32_t>(GLibReadLE32(header + 12));
  const uint32_t flags = GLibReadLE32(header + 16);
  const uint32_t codedLength = GLibReadLE32(header + 20);
  if (!GLibPictureSizeAllowed(width, height, "PGX")) return E_FAIL;

  // LZSS yields at most kMaxExpansion bytes per coded byte: a picture that the
  // coded stream could never fill, or that the file could not hold even in
  // part, is refused before anything is allocated.
  const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
  const uint32_t available = Remaining(stream) > kGLibPgxHeaderSize ? Remaining(stream) - kGLibPgxHeaderSize : 0;
  const uint32_t coded = codedLength < available ? codedLength : available;
  if (!GLibPictureFits(pixelBytes, coded, GLibLZSS::kMaxExpansion)) return E_FAIL;

  ref_ptr<IGBg> bg;
  const bool alpha = (flags & kGLibPgxFlagAlpha) != 0;
  // The pixels are written once: by the decoder, or cleared where it has none.
  GLibBg* plain = nullptr;
  // Only the engine's own surface can be created without clearing; any other IGBg goes through
  // Create.
  if (SUCCEEDED(GLibCreateInstance(CLSID_GLibBg, bg)) && bg) plain = dynamic_cast<GLibBg*>(bg.Get());
  if (!bg || FAILED(plain != nullptr ? plain->CreateUncleared(width, height, alpha, dib)
                                     : bg->Create(width, height, alpha, dib))) {
    stream->Seek(start);
    return E_FAIL;
  }
  pending->start = start;
  pending->pixelBytes = static_cast<uint32_t>(pixelBytes);
  pending->decode = false;
  pending->coded.clear();
  // ReadHeader restored the position, so the stream is moved past the header by hand before the
  // blob block and the pixels are read.
  stream->Seek(start + kGLibPgxHeaderSize);
  if ((flags & kGLibPgxFlagData) != 0) GLibReadNamedDataBlock(bg.Get(), stream);

  // Coded pixels are read only when all of the declared length is still in the stream; otherwise
  // decode stays false.
  if (codedLength <= Remaining(stream)) {
    pending->coded.resize(codedLength);
    const uint32_t got = codedLength > 0 ? stream->Read(pending->coded.data(), codedLength) : 0;
    if (got == codedLength) {
      // This restores the bytes that Save moved into the header. A coded stream shorter than four
      // bytes takes only that many back.
      std::memcpy(pending->coded.data(), header + 4, codedLength < 4 ? codedLength : 4);
      pending->decode = true;
    } else {
      pending->coded.clear();
    }
  } else {
    // A short pixel stream leaves a picture of zero pixels.
    stream->Seek(stream->GetSize());
  }
  // An uncleared surface that no decode will fill is set to zero here, so its memory is never left
  // unwritten.
  if (!pending->decode && plain != nullptr) bg->Fill(0, nullptr);
  // The pixel pointer is kept so that Decode needs no calls on the surface.
  pending->bits = reinterpret_cast<uint8_t*>(bg->GetBits());
  pending->bg = bg;
  return S_OK;
}

HRESULT GLibPgxPending::Decode() {
  // The flag is cleared first, so a second call returns S_OK without decoding again.
  if (!decode) return S_OK;
  decode = false;
  // Coded data that end before the picture is complete are damaged.
  auto lzss = std::make_unique<GLibLZSS>();
  const HRESULT hr = lzss->DecodeChecked(coded.data(), static_cast<uint32_t>(coded.size()),
                                         bits, pixelBytes, nullptr);
  // Swapping with an empty vector frees the capacity as well, which clear would keep.
  std::vector<uint8_t>().swap(coded);
  return hr;
}

HRESULT GLibPGXLoader::Load(IGStream* stream, IGBg** out, bool dib) {
  GLibPgxPending pending;
  if (FAILED(Prepare(stream, dib, &pending))) return E_FAIL;
  if (FAILED(pending.Decode())) {
    // A failed decode returns the stream to the picture's start, as a failed Prepare would.
    stream->Seek(pending.start);
    return E_FAIL;
  }
  return pending.bg.CopyTo(out);
}

// ---------------------------------------------------------------------------

HRESULT GLibPGXSaver::Save(IGStream* out, IGBg* picture) {
  if (out == nullptr || picture == nullptr) return E_FAIL;
  const RECT* r = picture->GetRect();
  const int32_t width = r->right - r->left;
  const int32_t height = r->bottom - r->top;
  // A surface without pixels has nothing to code.
  if (width < 1 || height < 1 || picture->GetBits() == nullptr) return E_FAIL;
  int count = 0;
  picture->GetDataCount(&count);

  uint8_t header[kGLibPgxHeaderSize] = {};
  header[0] = 'P';
  header[1] = 'G';
  header[2] = 'X';
  GLibWriteLE32(header + 8, static_cast<uint32_t>(width));
  GLibWriteLE32(header + 12, static_cast<uint32_t>(height));
  uint32_t flags = 0;
  if (picture->HasAlpha()) flags |= kGLibPgxFlagAlpha;
  if (count > 0) flags |= kGLibPgxFlagData;
  GLibWriteLE32(header + 16, flags);

  const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
  // The pixel size must fit the encoder's 32-bit length: for example, 32768 by 16384 pixels needs
  // 0x80000000 bytes and is refused.
  if (pixelBytes > 0x7FFFFFFFu) return E_FAIL;
  auto lzss = std::make_unique<GLibLZSS>();
  uint8_t* codedRaw = nullptr;
  uint32_t codedSize = 0;
  if (lzss->Encode(reinterpret_cast<const uint8_t*>(picture->GetBits()), &codedRaw, uint32_t(pixelBytes), &codedSize,
                   true) != 0 ||
      codedRaw == nullptr || codedSize == 0) {
    // On failure the encoder's buffer, if it made one, is freed here because no owner holds it
    // yet.
    delete[] codedRaw;
    return E_FAIL;
  }
  std::unique_ptr<uint8_t[]> coded(codedRaw);
  GLibWriteLE32(header + 20, codedSize);
  // Very uniform pictures may code to fewer than four bytes.
  const uint32_t hidden = codedSize < 4 ? codedSize : 4;
  std::memcpy(header + 4, coded.get(), hidden);
  // The moved bytes are overwritten in the coded stream, so the pixels decode only after Prepare
  // copies the header bytes back.
  for (uint32_t i = 0; i < hidden; ++i) coded[i] = static_cast<uint8_t>(platform::Random() % 256);

  if (out->Write(header, kGLibPgxHeaderSize) != kGLibPgxHeaderSize) return E_FAIL;
  // The blob block goes between the header and the pixels, which is the order Prepare reads them
  // in.
  if ((flags & kGLibPgxFlagData) != 0) GLibWriteNamedDataBlock(out, picture);
  // Success returns 1, which SUCCEEDED treats as success even though it is not S_OK.
  return out->Write(coded.get(), codedSize) == codedSize ? 1 : E_FAIL;
}
