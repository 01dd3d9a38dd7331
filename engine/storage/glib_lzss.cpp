/*
 * LZSS coding over a 4096-byte ring, whose unwritten slots both sides treat as zeros. The encoder
 * keeps one binary search tree of ring positions per first byte to find the longest earlier match.
 * It emits groups of a flag byte (set bit for a literal) and up to eight items, where a reference
 * is two bytes: a 12-bit ring position and a 4-bit length code for 3 to 18 bytes. Every decoding
 * entry point runs RunDecoder and differs only in whether it stops when the output is full and
 * which endings it accepts. The buffer helpers wrap Compress and Decompress for strings and
 * IGBuffer.
 */
#include "engine/storage/glib_lzss.h"

#include <bit>
#include <cstring>
#include <string>

#include "engine/storage/storage_support.h"

namespace {

// How a decoding run ended.
enum class DecodeEnd {
  kFull,       // the output reached its size (possibly inside a reference)
  kAfterItem,  // the coded data ran out right after a literal or reference
  kAfterFlag,  // the coded data ran out right after a flag byte (or were empty)
  kInItem,     // the coded data ran out inside an item
  kOverflow,   // the data produce more than the output holds
};

// One decoder for every entry point. The output itself serves as the ring:
// ring position p holds the latest output byte whose index i satisfies
// (0xFEE + i) mod 4096 == p, or zero before anything was written there.
// `out` null counts bytes without storing them. With stopWhenFull the run
// ends as soon as `room` bytes are produced; otherwise producing more than
// `room` is an overflow.
DecodeEnd RunDecoder(const uint8_t* src, uint64_t codedSize, uint8_t* out, uint64_t room, bool stopWhenFull,
                     uint64_t* produced, uint64_t* used) {
  uint64_t o = 0;
  uint64_t i = 0;
  uint32_t flags = 0;
  DecodeEnd end = DecodeEnd::kAfterFlag;
  for (;;) {
    // Checked before a flag byte is fetched, so a stopping run leaves coded bytes after the last
    // needed item unread, and `used` counts only what was consumed.
    if (stopWhenFull && o >= room) {
      end = DecodeEnd::kFull;
      break;
    }
    flags >>= 1;
    // The flag byte is stored with 0xFF00 above it, and each shift moves one of those ones down.
    // Bit 8 becomes clear once all eight flag bits are used, so the next byte is a fresh flag
    // byte.
    if ((flags & 0x100) == 0) {
      if (i >= codedSize) break;  // `end` says what was read last
      flags = src[i++] | 0xFF00u;
      end = DecodeEnd::kAfterFlag;
    }
    if (flags & 1) {
      if (i >= codedSize) break;  // ends after the flag byte or the last item
      if (o >= room) {
        end = DecodeEnd::kOverflow;
        break;
      }
      if (out != nullptr) out[o] = src[i];
      ++i;
      ++o;
      end = DecodeEnd::kAfterItem;
      continue;
    }
    if (i >= codedSize) break;  // nothing of the reference read: ends after the flag or an item
    // One byte left where a reference needs two: it is counted as used and the run ends as
    // truncated.
    if (i + 1 >= codedSize) {
      i = codedSize;
      end = DecodeEnd::kInItem;
      break;
    }
    const uint32_t b0 = src[i];
    const uint32_t b1 = src[i + 1];
    i += 2;
    // The low nibble codes the length backwards: nibble 0 gives 18, nibble 15 gives 3.
    uint64_t len = 18 - (b1 & 0x0F);
    if (o + len > room) {
      if (!stopWhenFull) {
        end = DecodeEnd::kOverflow;
        break;
      }
      // A stopping run keeps only the part that fits, and the next pass ends with kFull.
      len = room - o;
    }
    if (out != nullptr) {
      // b0 is the low byte of the ring position and b1's high nibble supplies bits 8 to 11; e.g.
      // b0 0x34 and b1 0xA5 give position 0xA34 and length 13.
      const uint32_t source = b0 | ((b1 & 0xF0) << 4);
      const uint32_t r = static_cast<uint32_t>((GLibLZSS::kRingStart + o) & (GLibLZSS::kRingSize - 1));
      uint32_t dist = (r - source) & (GLibLZSS::kRingSize - 1);
      // Distance 0 names the slot about to be written, which last held the byte 4096 back.
      if (dist == 0) dist = GLibLZSS::kRingSize;
      uint8_t* dst = out + o;
      if (dist <= o) {
        const uint8_t* from = dst - dist;
        if (dist >= len) {
          std::memcpy(dst, from, len);
        } else {
          // Overlapping ranges: a forward byte copy repeats the pattern, e.g. dist 1 and len 5
          // write the previous byte five times, which memcpy cannot do.
          for (uint64_t k = 0; k < len; ++k) dst[k] = from[k];
        }
      } else {
        // Reaches into the part of the ring that was never written: zeros.
        for (uint64_t k = 0; k < len; ++k) {
          const int64_t at = static_cast<int64_t>(o + k) - static_cast<int64_t>(dist);
          dst[k] = at < 0 ? 0 : out[at];
        }
      }
    }
    o += len;
    end = DecodeEnd::kAfterItem;
  }
  *produced = o;
  *used = i;
  return end;
}

// The first index from 1 to 17 at which the two 18-byte strings differ, or
// 18 when they agree; compares eight bytes at a time.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b) {
  // Byte 0 is skipped because every node of one tree shares its first byte. With 18 bytes, the
  // loop compares bytes 1 to 8 and 9 to 16, and the tail compares byte 17.
  uint32_t i = 1;
  for (; i + 8 <= GLibLZSS::kMaxMatch; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const uint64_t d = x ^ y;
    if (d != 0) {
      // On little-endian machines, the lowest set bit of the xor lies in the first differing byte,
      // so its bit index over 8 is the byte offset.
      if constexpr (std::endian::native == std::endian::little) return i + (__builtin_ctzll(d) >> 3);
      while (a[i] == b[i]) ++i;
      return i;
    }
  }
  while (i < GLibLZSS::kMaxMatch && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoder

void GLibLZSS::InitTree() {
  // Entries kRingSize+1 to kRingSize+256 are the roots of the 256 trees. A parent of kNil marks a
  // ring position as being in no tree.
  for (uint32_t i = kRingSize + 1; i <= kRingSize + 256; ++i) m_right[i] = kNil;
  for (uint32_t i = 0; i < kRingSize; ++i) m_parent[i] = kNil;
}

void GLibLZSS::InsertNode(uint32_t r) {
  int cmp = 1;
  const uint8_t* key = &m_ring[r];
  uint32_t p = kRingSize + 1 + key[0];
  m_right[r] = m_left[r] = kNil;
  m_matchLength = 0;
  for (;;) {
    if (cmp >= 0) {
      if (m_right[p] != kNil) {
        p = m_right[p];
      } else {
        m_right[p] = static_cast<uint16_t>(r);
        m_parent[r] = static_cast<uint16_t>(p);
        return;
      }
    } else {
      if (m_left[p] != kNil) {
        p = m_left[p];
      } else {
        m_left[p] = static_cast<uint16_t>(r);
        m_parent[r] = static_cast<uint16_t>(p);
        return;
      }
    }
    const uint32_t i = CommonLength(key, &m_ring[p]);
    // The first differing byte chooses the direction; a full 18-byte match gives 0 and ends the
    // descent.
    cmp = i < kMaxMatch ? static_cast<int>(key[i]) - static_cast<int>(m_ring[p + i]) : 0;
    if (i > m_matchLength) {
      m_matchPosition = p;
      m_matchLength = i;
      if (m_matchLength >= kMaxMatch) break;
    }
  }
  // An equal string: r takes p's place in the tree.
  m_parent[r] = m_parent[p];
  m_left[r] = m_left[p];
  m_right[r] = m_right[p];
  m_parent[m_left[p]] = static_cast<uint16_t>(r);
  m_parent[m_right[p]] = static_cast<uint16_t>(r);
  if (m_right[m_parent[p]] == p) {
    m_right[m_parent[p]] = static_cast<uint16_t>(r);
  } else {
    m_left[m_parent[p]] = static_cast<uint16_t>(r);
  }
  m_parent[p] = kNil;
}

void GLibLZSS::DeleteNode(uint32_t p) {
  // Positions never inserted, or already replaced by an equal string, have no parent and are
  // skipped.
  if (m_parent[p] == kNil) return;
  uint32_t q;
  if (m_right[p] == kNil) {
    q = m_left[p];
  } else if (m_left[p] == kNil) {
    q = m_right[p];
  } else {
    // Two children: p is replaced by the rightmost node of its left subtree, which is first
    // unlinked from its own place.
    q = m_left[p];
    if (m_right[q] != kNil) {
      do {
        q = m_right[q];
      } while (m_right[q] != kNil);
      m_right[m_parent[q]] = m_left[q];
      m_parent[m_left[q]] = m_parent[q];
      m_left[q] = m_left[p];
      m_parent[m_left[p]] = static_cast<uint16_t>(q);
    }
    m_right[q] = m_right[p];
    m_parent[m_right[p]] = static_cast<uint16_t>(q);
  }
  m_parent[q] = m_parent[p];
  if (m_right[m_parent[p]] == p) {
    m_right[m_parent[p]] = static_cast<uint16_t>(q);
  } else {
    m_left[m_parent[p]] = static_cast<uint16_t>(q);
  }
  m_parent[p] = kNil;
}

bool GLibLZSS::RunEncoder(const uint8_t* source, uint32_t sourceSize, uint8_t* out, uint32_t capacity,
                          bool allowEqual, uint32_t* codedSize) {
  uint64_t total = 0;
  uint8_t group[17];
  uint32_t groupLen = 1;
  uint8_t mask = 1;
  group[0] = 0;
  *codedSize = 0;

  // Adds the open group to the output; false when it breaks the capacity.
  auto flush = [&]() {
    total += groupLen;
    *codedSize = static_cast<uint32_t>(total);
    // With allowEqual the output may fill the capacity exactly; otherwise it must stay below it.
    // *codedSize is set first, so a failure reports the size that broke the limit. A null out only
    // counts bytes.
    if (allowEqual ? total > capacity : total >= capacity) return false;
    if (out != nullptr) std::memcpy(out + total - groupLen, group, groupLen);
    group[0] = 0;
    groupLen = 1;
    mask = 1;
    return true;
  };

  InitTree();
  // Zeroed to match the decoder's zeros for slots never written.
  std::memset(m_ring, 0, sizeof(m_ring));
  uint32_t s = 0;
  uint32_t r = kRingStart;
  uint32_t len = 0;
  // The lookahead: up to 18 first bytes are placed at kRingStart, and len counts how many remain
  // to be coded.
  while (len < kMaxMatch && len < sourceSize) {
    m_ring[r + len] = source[len];
    ++len;
  }
  uint32_t next = len;
  if (len == 0) return true;
  // The 18 zero positions just before r join the trees, so leading zero bytes can already be coded
  // as references.
  for (uint32_t i = 1; i <= kMaxMatch; ++i) InsertNode(r - i);
  InsertNode(r);

  do {
    if (m_matchLength > len) m_matchLength = len;
    // Short matches go out as one literal, marked by a set bit in the flag byte.
    if (m_matchLength <= kThreshold) {
      m_matchLength = 1;
      group[0] |= mask;
      group[groupLen++] = m_ring[r];
    } else {
      // The decoder reads the length as 18 minus the low nibble, so this code matches it when
      // kThreshold is 2; e.g. length 5 gives (5 - 3) ^ 15 = 13.
      group[groupLen++] = static_cast<uint8_t>(m_matchPosition & 0xFF);
      group[groupLen++] =
          static_cast<uint8_t>(((m_matchPosition >> 4) & 0xF0) | ((m_matchLength - (kThreshold + 1)) ^ 0x0F));
    }
    mask = static_cast<uint8_t>(mask << 1);
    if (mask == 0 && !flush()) return false;

    // The window advances by the coded length. Each step drops the oldest string at s from the
    // trees, overwrites its slot with the next source byte and inserts the string now starting at
    // r.
    const uint32_t last = m_matchLength;
    uint32_t i = 0;
    for (; i < last && next < sourceSize; ++i) {
      const uint8_t c = source[next++];
      DeleteNode(s);
      m_ring[s] = c;
      // The first kMaxMatch - 1 bytes are mirrored past the ring's end, so a comparison starting
      // near the end reads across the wrap without masking.
      if (s < kMaxMatch - 1) m_ring[s + kRingSize] = c;
      s = (s + 1) & (kRingSize - 1);
      r = (r + 1) & (kRingSize - 1);
      InsertNode(r);
    }
    // Once the source is exhausted the window still slides, but the lookahead shrinks and nothing
    // is inserted when it is empty.
    for (; i < last; ++i) {
      DeleteNode(s);
      s = (s + 1) & (kRingSize - 1);
      r = (r + 1) & (kRingSize - 1);
      if (--len != 0) InsertNode(r);
    }
  } while (len > 0);

  if (groupLen > 1 && !flush()) return false;
  return true;
}

int32_t GLibLZSS::Encode(const uint8_t* source, uint8_t** output, uint32_t sourceSize, uint32_t* codedSize,
                         bool allocate) {
  uint32_t coded = 0;
  if (sourceSize == 0 || source == nullptr) {
    if (codedSize != nullptr) *codedSize = 0;
    return 1;
  }
  // The output must stay strictly below twice the source size. Without allocate, out stays null
  // and the run only measures the coded size.
  const uint64_t capacity64 = uint64_t{sourceSize} * 2;
  const uint32_t capacity = capacity64 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(capacity64);
  uint8_t* out = nullptr;
  if (allocate) out = new uint8_t[capacity];
  const bool ok = RunEncoder(source, sourceSize, out, capacity, false, &coded);
  if (codedSize != nullptr) *codedSize = coded;
  if (allocate) {
    if (!ok) {
      delete[] out;
      out = nullptr;
    }
    if (output != nullptr) {
      *output = out;
    } else {
      delete[] out;
    }
  }
  return ok ? 0 : 1;
}

HRESULT GLibLZSS::Compress(const uint8_t* source, uint32_t sourceSize, uint8_t** output, uint32_t* codedSize,
                           bool allocate) {
  if (codedSize == nullptr || output == nullptr) return E_FAIL;
  if (sourceSize == 0 || source == nullptr) return 1;
  // *codedSize is the capacity going in and the coded size coming out; with allocate and 0, twice
  // the source size is used.
  uint32_t capacity = *codedSize;
  if (allocate && capacity == 0) {
    const uint64_t c = uint64_t{sourceSize} * 2;
    capacity = c > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(c);
  }
  uint8_t* out = allocate ? new uint8_t[capacity] : *output;
  if (out == nullptr && capacity != 0) return E_FAIL;
  uint32_t coded = 0;
  const bool ok = RunEncoder(source, sourceSize, out, capacity, true, &coded);
  *codedSize = coded;
  if (!ok) {
    if (allocate) {
      delete[] out;
      *output = nullptr;
    }
    return E_FAIL;
  }
  if (allocate) *output = out;
  return S_OK;
}

uint32_t GLibLZSS::GetEncodedSize(const uint8_t* source, uint32_t sourceSize) {
  if (sourceSize == 0 || source == nullptr) return 0;
  uint32_t coded = 0;
  RunEncoder(source, sourceSize, nullptr, UINT32_MAX, true, &coded);
  return coded;
}

// ---------------------------------------------------------------------------
// Decoders

int32_t GLibLZSS::Decode(const uint8_t* source, uint8_t** output, uint32_t decodedSize, uint32_t* codedUsed,
                         bool allocate) {
  if (decodedSize == 0) return 1;
  if (output == nullptr) return E_FAIL;
  uint8_t* out = allocate ? new uint8_t[decodedSize] : *output;
  uint64_t produced = 0;
  uint64_t used = 0;
  // No coded length limits this run: it stops once decodedSize bytes exist, and codedUsed reports
  // how many coded bytes that took.
  RunDecoder(source, UINT64_MAX, out, decodedSize, true, &produced, &used);
  if (codedUsed != nullptr) *codedUsed = static_cast<uint32_t>(used);
  if (allocate) *output = out;
  return 0;
}

HRESULT GLibLZSS::DecodeChecked(const uint8_t* source, uint32_t codedSize, uint8_t* output, uint32_t decodedSize,
                                uint32_t* codedUsed) {
  if (decodedSize == 0 || output == nullptr || source == nullptr) return E_FAIL;
  uint64_t produced = 0;
  uint64_t used = 0;
  const DecodeEnd end = RunDecoder(source, codedSize, output, decodedSize, true, &produced, &used);
  if (codedUsed != nullptr) *codedUsed = static_cast<uint32_t>(used);
  // S_OK only when the output fills from at most codedSize bytes; running out of data first fails.
  return end == DecodeEnd::kFull ? S_OK : E_FAIL;
}

HRESULT GLibLZSS::Decompress(const uint8_t* source, uint32_t codedSize, uint8_t** output, uint32_t* decodedSize,
                             bool allocate) {
  if (codedSize == 0 || source == nullptr || output == nullptr || decodedSize == nullptr) return E_FAIL;
  if (*decodedSize == 0) {
    if (!allocate) return E_FAIL;
    *decodedSize = GetDecodedSize(source, codedSize);
    if (*decodedSize == 0) return E_FAIL;
  }
  uint8_t* out = allocate ? new uint8_t[*decodedSize] : *output;
  if (out == nullptr) return E_FAIL;
  uint64_t produced = 0;
  uint64_t used = 0;
  const DecodeEnd end = RunDecoder(source, codedSize, out, *decodedSize, false, &produced, &used);
  if (end == DecodeEnd::kInItem || end == DecodeEnd::kOverflow) {
    if (allocate) delete[] out;
    return E_FAIL;
  }
  // Ending after an item shrinks *decodedSize to what was produced; ending after a bare flag byte
  // leaves it as given.
  if (end == DecodeEnd::kAfterItem) *decodedSize = static_cast<uint32_t>(produced);
  if (allocate) *output = out;
  return S_OK;
}

uint32_t GLibLZSS::GetDecodedSize(const uint8_t* source, uint32_t codedSize) {
  if (source == nullptr || codedSize == 0) return 0;
  uint64_t produced = 0;
  uint64_t used = 0;
  const DecodeEnd end = RunDecoder(source, codedSize, nullptr, UINT32_MAX, false, &produced, &used);
  // Only data ending right after an item give a size; a trailing flag byte with no items, or a cut
  // item, give 0.
  if (end != DecodeEnd::kAfterItem) return 0;
  return static_cast<uint32_t>(produced);
}

// ---------------------------------------------------------------------------
// Buffer operations

std::string GLibLZSSCompressToString(const uint8_t* source, uint32_t sourceSize) {
  // One pass into room for the worst case (a flag byte per eight literals),
  // then cut to the coded size: sizing first would code everything twice.
  if (source == nullptr || sourceSize == 0) return {};
  const uint64_t room = uint64_t{sourceSize} + sourceSize / 8 + 2;
  if (room > UINT32_MAX) return {};
  std::string coded(static_cast<size_t>(room), '\0');
  auto* out = reinterpret_cast<uint8_t*>(coded.data());
  uint32_t size = static_cast<uint32_t>(room);
  GLibLZSS lzss;
  // Compress without allocate writes into the string's own bytes; output beyond the room fails and
  // yields an empty string.
  if (lzss.Compress(source, sourceSize, &out, &size, false) != S_OK || size == 0) return {};
  coded.resize(size);
  return coded;
}

ref_ptr<IGBuffer> GLibLZSSCompressToBuffer(const uint8_t* source, uint32_t sourceSize) {
  const std::string coded = GLibLZSSCompressToString(source, sourceSize);
  if (coded.empty()) return {};
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid() || FAILED(buffer->Alloc(static_cast<uint32_t>(coded.size())))) return {};
  std::memcpy(buffer->GetData(), coded.data(), coded.size());
  return buffer;
}

ref_ptr<IGBuffer> GLibLZSSDecompressToBuffer(const uint8_t* coded, uint32_t codedSize, uint32_t decodedSize) {
  GLibLZSS lzss;
  uint32_t size = decodedSize;
  if (size == 0) {
    size = lzss.GetDecodedSize(coded, codedSize);
    if (size == 0) return {};
  } else if (uint64_t{size} > uint64_t{codedSize} * GLibLZSS::kMaxExpansion) {
    return {};  // a size the data cannot hold
  }
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid()) return {};
  buffer->Alloc(size);
  uint8_t* out = buffer->GetData();
  uint32_t produced = size;
  // produced goes in as the buffer size and comes back smaller when the data end after an item
  // before filling it.
  if (lzss.Decompress(coded, codedSize, &out, &produced, false) != S_OK) return {};
  // Short data leave a defined tail rather than stale heap bytes.
  if (produced < size) std::memset(out + produced, 0, size - produced);
  return buffer;
}
