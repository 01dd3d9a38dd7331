// Byte blocks: the counted GLibBuffer passed between subsystems, and the plain
// GLibData record used by value.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"

constexpr GUID CLSID_GLibBuffer = GuidFromText("{27DEA9DA-50D9-40E4-AE7C-212DD5A4CBD8}");

class IGBuffer : public IUnknown {
 public:
  virtual HRESULT Alloc(uint32_t size) = 0;
  virtual HRESULT Resize(uint32_t size) = 0;
  virtual HRESULT Free() = 0;
  virtual uint8_t* GetData() = 0;
  virtual uint32_t GetSize() = 0;
  ~IGBuffer() override = default;
};

class GLibBuffer : public IGBuffer {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibBuffer() = default;
  ~GLibBuffer() override;
  GLibBuffer(const GLibBuffer&) = delete;
  GLibBuffer& operator=(const GLibBuffer&) = delete;

  HRESULT Alloc(uint32_t size) override;
  HRESULT Resize(uint32_t size) override;
  HRESULT Free() override;
  uint8_t* GetData() override { return m_data; }
  uint32_t GetSize() override { return m_size; }

 private:
  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
};

// Plain block record; the two integers belong to the owner.
class GLibData {
 public:
  GLibData() = default;
  GLibData(const GLibData&) = delete;
  GLibData& operator=(const GLibData&) = delete;
  // Owners normally call Free; the destructor still releases a forgotten block.
  ~GLibData() { delete[] m_data; }

  virtual void Alloc(int32_t size);
  virtual void Resize(int32_t size);
  virtual void Free();
  virtual void Copy(const GLibData& src);

  uint8_t* m_data = nullptr;
  int32_t m_size = 0;
  int32_t m_user0 = 0;
  int32_t m_user1 = 0;
};
