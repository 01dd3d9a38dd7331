/*
 * Implements the two byte blocks: GLibBuffer with unsigned sizes behind IGBuffer, and GLibData
 * with signed sizes plus two owner integers. Both own their block through new[] and delete[], and
 * every Alloc or Resize replaces the whole block.
 */
#include "engine/core/glib_buffer.h"

#include <algorithm>
#include <cstring>

GLibBuffer::~GLibBuffer() { delete[] m_data; }

// The old block is dropped first, and the new bytes are not initialised.
HRESULT GLibBuffer::Alloc(uint32_t size) {
  Free();
  m_size = size;
  m_data = new uint8_t[size];
  return S_OK;
}

// The first min(old, new) bytes are kept, so 8 bytes resized to 4 keep 4; bytes past the old size
// start uninitialised.
HRESULT GLibBuffer::Resize(uint32_t size) {
  auto* block = new uint8_t[size];
  if (m_data != nullptr) {
    std::memcpy(block, m_data, std::min(size, m_size));
    delete[] m_data;
  }
  m_data = block;
  m_size = size;
  return S_OK;
}

HRESULT GLibBuffer::Free() {
  m_size = 0;
  delete[] m_data;
  m_data = nullptr;
  return S_OK;
}

void GLibData::Alloc(int32_t size) {
  delete[] m_data;
  m_data = new uint8_t[size];
  m_size = size;
}

void GLibData::Resize(int32_t size) {
  auto* block = new uint8_t[size];
  if (m_data != nullptr) {
    const int32_t keep = std::min(size, m_size);
    if (keep > 0) std::memcpy(block, m_data, static_cast<size_t>(keep));
    delete[] m_data;
  }
  m_data = block;
  m_size = size;
}

// Unlike Alloc, Free also clears the owner integers.
void GLibData::Free() {
  delete[] m_data;
  m_data = nullptr;
  m_size = 0;
  m_user0 = 0;
  m_user1 = 0;
}

void GLibData::Copy(const GLibData& src) {
  // A self-copy leaves the block alone, and an empty source leaves no block; the owner integers
  // are copied in every case.
  if (&src != this) {
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    if (src.m_size != 0) {
      m_data = new uint8_t[src.m_size];
      std::memcpy(m_data, src.m_data, static_cast<size_t>(src.m_size));
      m_size = src.m_size;
    }
  }
  m_user0 = src.m_user0;
  m_user1 = src.m_user1;
}
