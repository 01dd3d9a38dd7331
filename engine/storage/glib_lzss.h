// The engine's LZSS coding: a 4,096-byte ring starting at 0xFEE, groups of a
// flag byte and up to eight items (literal byte, or a 12-bit ring position
// with a length of 3 to 18). The encoder is deterministic.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class GLibLZSS : public GLibObject {
 public:
  static constexpr uint32_t kRingSize = 4096;
  static constexpr uint32_t kMaxMatch = 18;
  static constexpr uint32_t kThreshold = 2;
  static constexpr uint32_t kRingStart = kRingSize - kMaxMatch;  // 0xFEE
  static constexpr uint32_t kNil = kRingSize;
  // No coded byte yields more than this many decoded bytes.
  static constexpr uint32_t kMaxExpansion = 9;

  GLibLZSS() = default;
  ~GLibLZSS() override = default;
  GLibLZSS(const GLibLZSS&) = delete;
  GLibLZSS& operator=(const GLibLZSS&) = delete;

  // Capacity is twice the source size. 0 on success; 1 for an empty input or
  // when the coded form does not stay strictly below the capacity.
  // With allocate, *output receives a new[] block (null after a failure);
  // without it only the size is counted.
  int32_t Encode(const uint8_t* source, uint8_t** output, uint32_t sourceSize, uint32_t* codedSize,
                 bool allocate);
  // *codedSize holds the capacity on entry (0 with allocate: twice the source
  // size) and the coded size on return. 0 on success, 1 for an empty input,
  // E_FAIL when the coded form exceeds the capacity.
  HRESULT Compress(const uint8_t* source, uint32_t sourceSize, uint8_t** output, uint32_t* codedSize,
                   bool allocate);
  uint32_t GetEncodedSize(const uint8_t* source, uint32_t sourceSize);

  // Produces exactly decodedSize bytes and trusts the coded data to hold
  // them: use only on data whose size was checked. 0 on success, 1 for a
  // decoded size of 0.
  int32_t Decode(const uint8_t* source, uint8_t** output, uint32_t decodedSize, uint32_t* codedUsed,
                 bool allocate);
  int32_t Decode(const uint8_t* source, uint8_t** output, uint32_t decodedSize, bool allocate) {
    return Decode(source, output, decodedSize, nullptr, allocate);
  }
  // Like Decode, but never reads past codedSize: E_FAIL when the coded data
  // end before decodedSize bytes are produced (or decodedSize is 0).
  HRESULT DecodeChecked(const uint8_t* source, uint32_t codedSize, uint8_t* output, uint32_t decodedSize,
                        uint32_t* codedUsed);
  // Consumes exactly codedSize bytes. *decodedSize: the output's room on
  // entry (0 with allocate: computed first), the bytes produced on return.
  // E_FAIL for no data, data that end inside a reference, or output that
  // would not fit.
  HRESULT Decompress(const uint8_t* source, uint32_t codedSize, uint8_t** output, uint32_t* decodedSize,
                     bool allocate);
  // 0 when the data end inside a reference or after a flag byte.
  uint32_t GetDecodedSize(const uint8_t* source, uint32_t codedSize);

 private:
  // Runs the encoder; writes groups to `out` when it is not null. Stops with
  // false when the running total would break the capacity rule.
  bool RunEncoder(const uint8_t* source, uint32_t sourceSize, uint8_t* out, uint32_t capacity,
                  bool allowEqual, uint32_t* codedSize);
  void InitTree();
  void InsertNode(uint32_t r);
  void DeleteNode(uint32_t p);

  uint8_t m_ring[kRingSize + kMaxMatch - 1] = {};
  uint16_t m_parent[kRingSize + 1] = {};
  uint16_t m_left[kRingSize + 1] = {};
  uint16_t m_right[kRingSize + 257] = {};
  uint32_t m_matchPosition = 0;
  uint32_t m_matchLength = 0;
};

// Codes into a new buffer of exactly the coded size; empty for an empty input.
ref_ptr<IGBuffer> GLibLZSSCompressToBuffer(const uint8_t* source, uint32_t sourceSize);
// The same into a string: touches no engine object, so any thread may call it.
std::string GLibLZSSCompressToString(const uint8_t* source, uint32_t sourceSize);
// Decodes into a new buffer; decodedSize 0 means "as the data say". Empty
// for data that are truncated, or that cannot hold decodedSize bytes.
ref_ptr<IGBuffer> GLibLZSSDecompressToBuffer(const uint8_t* coded, uint32_t codedSize, uint32_t decodedSize);
