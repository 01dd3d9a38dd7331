// GLibAlphaMap: an 8-bit map (one byte a pixel, rows without padding) used as
// a rule image by the scene transitions, and its "AMAP" file form.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "engine/surface/glib_bg.h"

class IGStream;

constexpr GUID CLSID_GLibAlphaMap = GuidFromText("{5026B60E-1FDD-4B70-8AD7-68D99820DBCD}");

// Header of an "AMAP" file (20 bytes, little-endian) followed by the LZSS body.
constexpr uint32_t GLIB_AMAP_HEADER_SIZE = 20;

class IGAlphaMap : public IUnknown {
 public:
  virtual HRESULT Create(int width, int height) = 0;
  virtual HRESULT CreateFromBg(IGBg* surface) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT Clear() = 0;
  virtual const SIZE* GetSizeV() = 0;
  virtual uint8_t* GetBits() = 0;
  virtual int GetPitch() = 0;
  virtual HRESULT Save(IGStream* stream) = 0;
  virtual HRESULT Load(IGStream* stream) = 0;
  virtual bool CanLoad(IGStream* stream) = 0;
  ~IGAlphaMap() override = default;
};

class GLibAlphaMap : public IGAlphaMap {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibAlphaMap() = default;
  ~GLibAlphaMap() override { Destroy(); }
  GLibAlphaMap(const GLibAlphaMap&) = delete;
  GLibAlphaMap& operator=(const GLibAlphaMap&) = delete;

  // Sizes below 0, or whose byte count is not representable, leave the map empty.
  HRESULT Create(int width, int height) override;
  // Luminance (306 R + 600 G + 117 B) / 1024, times the alpha when the surface has one.
  HRESULT CreateFromBg(IGBg* surface) override;
  HRESULT Destroy() override;
  HRESULT Clear() override;
  const SIZE* GetSizeV() override { return &m_size; }
  uint8_t* GetBits() override { return m_bits; }
  int GetPitch() override { return m_pitch; }
  HRESULT Save(IGStream* stream) override;
  HRESULT Load(IGStream* stream) override;
  bool CanLoad(IGStream* stream) override;

 private:
  uint8_t* m_bits = nullptr;
  SIZE m_size{0, 0};
  int32_t m_pitch = 0;
};
