/*
 * Saves the memory stream's content as a sealed image and loads it back. SaveImage reads the whole
 * content, puts the tag, the checksum of the plain bytes, a random word and the plain size in a
 * 16-byte header, inverts every body byte, LZSS-codes the result through CodedForm's per-thread
 * memory of recent codings, exchanges the header byte pairs, then writes the header and the coded
 * body. Load undoes these steps in reverse order and checks both the size bound and the checksum
 * before accepting anything. A writable Open binds a path, and the destructor or the next Open
 * writes the content back through SaveFile; SaveImage drops the binding.
 */
#include "engine/storage/glib_seal_stream.h"

#include <cstring>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_constants.h"
#include "platform/random.h"

namespace {

// Little-endian byte by byte, so the header layout does not depend on the host's byte order.
void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The four pairs share no byte (8,5 / 9,14 / 10,7 / 11,12), so a second call restores the header:
// one function seals before writing and unseals after reading.
void ExchangeHeader(uint8_t* header) {
  for (const auto& pair : glib_seal::kSwapPairs) {
    const uint8_t t = header[pair.a];
    header[pair.a] = header[pair.b];
    header[pair.b] = t;
  }
}

// Eight bytes a step: the transformation inverts every bit.
void Transform(uint8_t* data, uint32_t count) {
  static_assert(glib_seal::TransformByte(0x00) == 0xFF && glib_seal::TransformByte(0x5A) == 0xA5);
  uint32_t i = 0;
  // Whole 64-bit words first, then the tail: for a count of 19, two words cover bytes 0..15 and
  // the byte loop does 16..18.
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    word = ~word;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < count; ++i) data[i] = glib_seal::TransformByte(data[i]);
}

// The LZSS form of `size` transformed bytes; empty when the coding breaks the
// encoder's capacity rule (a stream of one byte). The last forms made on this
// thread are remembered: the global tree is packed again unchanged more often
// than not (as a run starts after a start-up that changed nothing, as it ends
// and as the player ends), and the coding is the costly part of an image.
std::vector<uint8_t> CodedForm(const uint8_t* plain, uint32_t size) {
  constexpr size_t kRemembered = 2;
  constexpr uint32_t kRememberedSize = 64 * 1024;
  using Coding = std::pair<std::vector<uint8_t>, std::vector<uint8_t>>;
  // Kept most recent first and keyed by the transformed plain bytes; a hit is moved to the front,
  // so the entry pushed out by pop_back is the one used longest ago.
  thread_local std::list<Coding> recent;
  for (auto it = recent.begin(); it != recent.end(); ++it) {
    if (it->first.size() == size && std::memcmp(it->first.data(), plain, size) == 0) {
      recent.splice(recent.begin(), recent, it);
      return it->second;
    }
  }
  GLibLZSS lzss;
  uint8_t* coded = nullptr;
  uint32_t codedSize = 0;
  // The result is not checked: a failed Encode leaves coded null, which gives an empty form below,
  // and that empty form is remembered like any other.
  lzss.Encode(plain, &coded, size, &codedSize, true);
  std::unique_ptr<uint8_t[]> codedHolder(coded);
  std::vector<uint8_t> form;
  if (coded != nullptr) form.assign(coded, coded + codedSize);
  // Inputs over 64 KiB are coded every time and never stored.
  if (size <= kRememberedSize) {
    recent.emplace_front(std::vector<uint8_t>(plain, plain + size), form);
    if (recent.size() > kRemembered) recent.pop_back();
  }
  return form;
}

}  // namespace

uint32_t GLibSealChecksum(const uint8_t* data, uint32_t count) {
  // The index terms in closed form (whole rounds of 0..m-1, then 0..r-1),
  // the bytes eight a step; the sum taken modulo 2^32 at the end.
  constexpr uint64_t m = glib_seal::kChecksumModulus;
  const uint64_t rounds = count / m;
  const uint64_t rest = count % m;
  // Example with m = 251 and count 253: one round gives 251*250/2 = 31375, and the rest of 2 adds
  // 0+1, so the index part is 31376. The byte sum cannot overflow 64 bits for a 32-bit count.
  uint64_t sum = rounds * (m * (m - 1) / 2) + (rest == 0 ? 0 : rest * (rest - 1) / 2);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    sum += uint32_t{data[i]} + data[i + 1] + data[i + 2] + data[i + 3] + data[i + 4] + data[i + 5] + data[i + 6] +
           data[i + 7];
  }
  for (; i < count; ++i) sum += data[i];
  return static_cast<uint32_t>(sum);
}

GLibSealStream::GLibSealStream() {
  // The header's promise of 100 zero bytes at position 0; Load builds the same state before
  // reading.
  const uint8_t zeros[kInitialSize] = {};
  Write(zeros, kInitialSize);
  Seek(0);
}

GLibSealStream::~GLibSealStream() {
  if (IsBound()) {
    // The path is copied because SaveFile reaches SaveImage, which clears m_boundPath.
    const std::string path = m_boundPath;
    SaveFile(path.c_str());
    m_boundPath.clear();
  }
}

uint32_t GLibSealStream::SaveImage(IGStream* destination, uint32_t* expected) {
  *expected = 0;
  const uint32_t size = GetSize();
  if (size == 0 || destination == nullptr) return 0;

  uint8_t header[kHeaderSize];
  PutLE32(header, glib_seal::kTag);
  PutLE32(header + 8, static_cast<uint32_t>(platform::Random()));
  m_boundPath.clear();

  Seek(0);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[size]);
  const uint32_t got = Read(plain.get(), size);
  // The checksum and size describe the plain bytes actually read; Load compares the checksum after
  // inverting the body back.
  PutLE32(header + 4, GLibSealChecksum(plain.get(), got));
  PutLE32(header + 12, got);
  Transform(plain.get(), got);

  const std::vector<uint8_t> coded = CodedForm(plain.get(), got);
  const auto codedSize = static_cast<uint32_t>(coded.size());

  // Exchanged only once all four header words are in place.
  ExchangeHeader(header);
  *expected = kHeaderSize + codedSize;
  uint32_t written = destination->Write(header, kHeaderSize);
  if (codedSize != 0) written += destination->Write(coded.data(), codedSize);
  return written;
}

uint32_t GLibSealStream::Save(IGStream* destination) {
  uint32_t expected = 0;
  return SaveImage(destination, &expected);
}

uint32_t GLibSealStream::SaveFile(const char* path) {
  uint32_t written = 0;
  const bool ok = GLibWriteFileReplacing(path, [&](GLibFileStream* file) {
    file->Seek(0);
    uint32_t expected = 0;
    written = SaveImage(file, &expected);
    // Returning false makes GLibWriteFileReplacing drop the temporary and leave the target as it
    // was.
    return written != 0 && written == expected;
  });
  return ok ? written : 0;
}

uint32_t GLibSealStream::SaveFileBehind(const char* path, const char* keepPreviousAs, platform::WriteTicket* ticket) {
  // Reset before any early return so a caller never sees the status of an older write.
  if (ticket != nullptr) ticket->reset();
  // The image is built in memory first so that its bytes can be handed to the writer thread as one
  // string.
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  uint32_t expected = 0;
  const uint32_t written = SaveImage(image.Get(), &expected);
  if (written == 0 || written != expected) return 0;
  std::string bytes(written, '\0');
  image->Seek(0);
  if (image->Read(bytes.data(), written) != written) return 0;
  return GLibWriteFileBehind(path, std::move(bytes), keepPreviousAs, ticket) ? written : 0;
}

bool GLibSealStream::Open(const char* path, bool readOnly) {
  if (IsBound()) {
    const std::string bound = m_boundPath;
    SaveFile(bound.c_str());
    m_boundPath.clear();
  }
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  // A missing file is reported as success for a writable open, but the path is not bound in that
  // case.
  if (!file->Open(path, "rb")) return !readOnly;
  // Bound before Load, so the path stays bound even when Load fails.
  if (!readOnly) m_boundPath = path;
  return Load(file.Get());
}

bool GLibSealStream::Load(IGStream* source) {
  Clear();
  {
    const uint8_t zeros[kInitialSize] = {};
    Write(zeros, kInitialSize);
    Seek(0);
  }
  if (source == nullptr) return false;

  uint8_t header[kHeaderSize];
  if (source->Read(header, kHeaderSize) < kHeaderSize) return false;
  const uint32_t start = source->GetPosition();
  const uint32_t end = source->GetSize();
  // Everything from the end of the header to the end of the source counts as coded data; trailing
  // bytes after the image are allowed.
  const uint32_t available = end > start ? end - start : 0;

  ExchangeHeader(header);
  const uint32_t checksum = GetLE32(header + 4);
  const uint32_t plainSize = GetLE32(header + 12);
  if (plainSize == 0) return false;
  // The size comes from the file: refuse one that the coded bytes cannot hold
  // before allocating anything for it.
  if (uint64_t{plainSize} > uint64_t{available} * GLibLZSS::kMaxExpansion) return false;

  std::vector<uint8_t> coded(available);
  const uint32_t codedGot = available == 0 ? 0 : source->Read(coded.data(), available);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[plainSize]);
  GLibLZSS lzss;
  uint32_t used = 0;
  // DecodeChecked reads no more than the codedGot bytes actually read.
  if (FAILED(lzss.DecodeChecked(coded.data(), codedGot, plain.get(), plainSize, &used))) {
    // On failure the source is left just after the header.
    source->Seek(start);
    return false;
  }
  Transform(plain.get(), plainSize);
  if (GLibSealChecksum(plain.get(), plainSize) != checksum) {
    source->Seek(start);
    return false;
  }
  Seek(0);
  if (Write(plain.get(), plainSize) != plainSize) {
    Seek(0);
    return false;
  }
  Seek(0);
  // used counts the coded bytes consumed, so the source ends just after this image even when more
  // data follow.
  source->Seek(start + used);
  return true;
}
