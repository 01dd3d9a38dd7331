/*
 * Reads a RIFF/WAVE file chunk by chunk, keeping its format block, the place and size of its data
 * chunk, the fact frame count and the cue points named in an adtl list. It then serves the data
 * chunk as a stream of its own whose positions start at 0. Every size taken from the file is cut
 * to what the file and fixed limits allow. GLibRingBuffer is a fixed byte ring that holds
 * converted output between a producer calling AddData and a consumer calling GetData.
 */
#include "engine/sound/glib_wav_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/glib_log.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadExact(IGStream* s, void* dst, uint32_t n) { return s->Read(dst, n) == n; }

// Chunks we copy into memory are bounded, whatever their header claims.
constexpr uint32_t kMaxFormatBytes = 64 * 1024;
constexpr uint32_t kMaxListBytes = 1024 * 1024;
// "異常なIMA ADPCMです" in CP932, as every box text.
constexpr char kBadImaAdpcm[] = "\x88\xd9\x8f\xed\x82\xc8IMA ADPCM\x82\xc5\x82\xb7";

}  // namespace

void GLibWavStream::ReleaseSource() { m_source.Reset(); }

uint32_t GLibWavStream::Read(void* dst, uint32_t n) {
  if (!m_source) return 0;
  // Positions count from the data chunk's start and the request is cut to what is left: 4096 asked
  // at 900 of 1000 bytes reads 100. It relies on the source already sitting at m_dataOffset +
  // m_position, which Seek and Parse set up.
  const uint32_t want = std::min(n, m_dataSize - m_position);
  if (want == 0) return 0;
  const uint32_t got = m_source->Read(dst, want);
  m_position += got;
  return got;
}

uint32_t GLibWavStream::Seek(uint32_t position) {
  // The clamp keeps m_position within the data so Read's subtraction cannot wrap; the position is
  // kept even when there is no source.
  m_position = std::min(position, m_dataSize);
  if (!m_source) return 0;
  return m_source->Seek(m_dataOffset + m_position);
}

int32_t GLibWavStream::FindLabel(const std::string& label) const {
  const auto it = m_labels.find(label);
  return it == m_labels.end() ? -1 : it->second;
}

int GLibWavStream::Parse(IGStream* file) {
  m_source.Reset();
  m_format.clear();
  m_labels.clear();
  m_position = m_dataOffset = m_dataSize = m_totalFrames = 0;
  m_hasFact = false;
  if (file == nullptr) return 0;
  // The source is held from here on, also when parsing fails later.
  m_source = ref_ptr<IGStream>(file);

  const uint64_t fileSize = file->GetSize();
  uint8_t head[12];
  file->Seek(0);
  if (!ReadExact(file, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return 0;
  // The RIFF size is believed only as far as the file reaches.
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(Le32(head + 4)) + 8, fileSize);

  std::vector<std::pair<uint32_t, uint32_t>> cues;  // identifier, position
  std::map<uint32_t, std::string> names;
  uint64_t next = 12;
  while (next < end) {
    file->Seek(static_cast<uint32_t>(next));
    uint8_t header[8];
    // A chunk header cut short by the file's end fails the whole parse.
    if (!ReadExact(file, header, 8)) return 0;
    const uint32_t size = Le32(header + 4);
    const uint64_t content = next + 8;
    const uint64_t available = content < fileSize ? fileSize - content : 0;
    // held is the part of the declared size that the file really has, and every copy below uses
    // it.
    const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(size, available));

    if (std::memcmp(header, "fmt ", 4) == 0) {
      // A body under 14 bytes is rejected; a shorter one is zero-padded to 18, so a 16-byte body
      // gives 18 bytes with the last two zero. A later fmt chunk replaces an earlier one.
      if (size < 14) return 0;
      const uint32_t keep = std::min(held, kMaxFormatBytes);
      std::vector<uint8_t> block(std::max<uint32_t>(keep, 18), 0);
      if (file->Read(block.data(), keep) != keep) return 0;
      m_format = std::move(block);
    } else if (std::memcmp(header, "data", 4) == 0) {
      // A later data chunk replaces an earlier one.
      m_dataOffset = static_cast<uint32_t>(content);
      m_dataSize = held;  // never more than the file holds
    } else if (std::memcmp(header, "fact", 4) == 0) {
      uint8_t b[4];
      // Taken only when exactly 4 bytes long and after a fmt chunk.
      if (size == 4 && !m_format.empty() && ReadExact(file, b, 4)) {
        m_totalFrames = Le32(b);
        m_hasFact = true;
      }
    } else if (std::memcmp(header, "cue ", 4) == 0) {
      uint8_t b[24];
      if (held >= 4 && ReadExact(file, b, 4)) {
        // The count is cut to the 24-byte records that fit: 52 bytes held allow (52-4)/24 = 2,
        // whatever the header claims. Only each record's identifier and position are kept.
        const uint32_t count = std::min<uint32_t>(Le32(b), (held - 4) / 24);
        for (uint32_t i = 0; i < count && ReadExact(file, b, 24); ++i) cues.emplace_back(Le32(b), Le32(b + 4));
      }
    } else if (std::memcmp(header, "LIST", 4) == 0 && held >= 4) {
      std::vector<uint8_t> list(std::min(held, kMaxListBytes));
      // Shrinks to what was actually read.
      list.resize(file->Read(list.data(), static_cast<uint32_t>(list.size())));
      if (list.size() >= 4 && std::memcmp(list.data(), "adtl", 4) == 0) {
        size_t at = 4;
        while (at + 8 <= list.size()) {
          const uint32_t subSize = Le32(list.data() + at + 4);
          const size_t subStart = at + 8;
          const size_t subEnd = std::min<uint64_t>(static_cast<uint64_t>(subStart) + subSize, list.size());
          // A labl sub-chunk needs at least its 4-byte cue identifier.
          if (std::memcmp(list.data() + at, "labl", 4) == 0 && subEnd >= subStart + 4) {
            const uint32_t id = Le32(list.data() + subStart);
            // The text ends at its zero byte, or at the sub-chunk's end at the latest.
            const char* text = reinterpret_cast<const char*>(list.data() + subStart + 4);
            const size_t maxLen = subEnd - subStart - 4;
            names[id] = std::string(text, strnlen(text, maxLen));
          }
          // Sub-chunks are padded to even length; one that reaches past the buffer ends the walk.
          at = subStart + subSize + (subSize & 1);
          if (static_cast<uint64_t>(subStart) + subSize > list.size()) break;
        }
      }
    }
    // The step uses the declared size, so a chunk claiming more than the file holds moves next
    // past end and ends the loop.
    next = content + size + (size & 1);
  }

  // Format tag 0x11 is IMA ADPCM; without a fact chunk it is reported, but parsing still succeeds.
  // The 18-byte minimum keeps bytes 0 and 1 readable.
  if (!m_format.empty() && (m_format[0] | (m_format[1] << 8)) == 0x11 && !m_hasFact) {
    GLibDefaultErrorBox.Printf("%s", kBadImaAdpcm);
  }
  // A cue is kept only if a non-empty label names it; when two cues share a name, the later one
  // wins.
  for (const auto& [id, position] : cues) {
    const auto it = names.find(id);
    if (it != names.end() && !it->second.empty()) m_labels[it->second] = static_cast<int32_t>(position);
  }
  // Puts the source at the data's start for the first Read. Success needs neither a data nor a fmt
  // chunk.
  Seek(0);
  return 1;
}

GLibRingBuffer::GLibRingBuffer(int32_t capacity)
    : m_capacity(std::max(capacity, 1)), m_storage(static_cast<size_t>(std::max(capacity, 1)), 0) {}

int32_t GLibRingBuffer::AddData(const void* src, int32_t n) {
  const int32_t space = m_capacity - m_count;
  // When full, the overflow is reported and nothing is taken.
  if (space <= 0) {
    GLibDefaultErrorBox.Printf("GLibRingBuffer::AddData :Buffer Overflow");
    return 0;
  }
  // Only what fits is taken, and a negative n takes nothing. With capacity 8, m_read 6 and m_count
  // 1, adding 4 bytes writes one at index 7 and three at indexes 0 to 2.
  const int32_t k = std::clamp(n, 0, space);
  const auto* in = static_cast<const uint8_t*>(src);
  int32_t at = (m_read + m_count) % m_capacity;
  const int32_t first = std::min(k, m_capacity - at);
  std::memcpy(m_storage.data() + at, in, static_cast<size_t>(first));
  std::memcpy(m_storage.data(), in + first, static_cast<size_t>(k - first));
  m_count += k;
  return k;
}

int32_t GLibRingBuffer::GetData(void* dst, int32_t n) {
  // Continuing that example, asking for 10 returns the 5 held: 2 from indexes 6 and 7, then 3 from
  // 0 to 2, and m_read becomes 11 % 8 = 3.
  const int32_t k = std::clamp(n, 0, m_count);
  auto* out = static_cast<uint8_t*>(dst);
  const int32_t first = std::min(k, m_capacity - m_read);
  std::memcpy(out, m_storage.data() + m_read, static_cast<size_t>(first));
  std::memcpy(out + first, m_storage.data(), static_cast<size_t>(k - first));
  m_read = (m_read + k) % m_capacity;
  m_count -= k;
  return k;
}

void GLibRingBuffer::Clear() {
  std::fill(m_storage.begin(), m_storage.end(), uint8_t{0});
  m_read = m_count = 0;
}
