// Picture loaders and savers: the two small interfaces behind which every
// picture format sits, the record a loader's GetInfo fills, the class GUIDs,
// and the option-text store the loader and saver objects share.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/glib_object.h"
#include "platform/types.h"

class IGBg;
class IGStream;

constexpr GUID CLSID_GLibPGXLoader = GuidFromText("{40E6C2C3-8D92-4F89-A7E0-50C8BD2878D5}");
constexpr GUID CLSID_GLibBMPLoader = GuidFromText("{74B886BF-3E71-40FC-B3D5-4EE90B7AA019}");
constexpr GUID CLSID_GLibJPEGLoader = GuidFromText("{CD5FE492-F2AB-44CD-A07C-6BE10171BDB0}");
constexpr GUID CLSID_GLibPNGLoader = GuidFromText("{4018AD2A-55E8-4264-A67E-1DC29BE65D9E}");
constexpr GUID CLSID_GLibPGXSaver = GuidFromText("{A39F11A3-B07D-43A9-A97B-3055A23C44C2}");
constexpr GUID CLSID_GLibJPEGSaver = GuidFromText("{D79AF1A0-4C1C-42A4-A9B7-8BAFF64D07B8}");
constexpr GUID CLSID_GLibJGXSaver = GuidFromText("{BFBE3A25-CFBA-47DE-B6EF-6853E362B4FF}");

// What GetInfo reports without decoding. A bottom-up bitmap stored top-down
// reports its height negative, as stored.
struct GLibImageInfo {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
};

class IGBgLoader : public IUnknown {
 public:
  // 0 when the stream holds this loader's format; the position is kept.
  virtual HRESULT CanLoad(IGStream* stream) = 0;
  virtual HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) = 0;
  // Decodes into a new surface; *out receives it with one reference.
  virtual HRESULT Load(IGStream* stream, IGBg** out, bool dib) = 0;
  // Stores the option text read by later calls (null: empty); 0.
  virtual HRESULT SetOption(const char* text) = 0;
  ~IGBgLoader() override = default;
};

class IGBgSaver : public IUnknown {
 public:
  // 1 when the picture was written.
  virtual HRESULT Save(IGStream* out, IGBg* picture) = 0;
  virtual const char* GetDefaultOption() = 0;
  virtual std::string GetOption() = 0;
  virtual HRESULT SetOption(const char* text) = 0;
  ~IGBgSaver() override = default;
};

// The default option text of the JPEG and JGX savers.
constexpr char kGLibJpegDefaultOption[] = "<jpeg quality=90 baseline=enable method=slow>";

// Reference count and option text of a loader or saver.
template <class Interface>
class GLibBgCodecBase : public Interface {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibBgCodecBase() = default;
  ~GLibBgCodecBase() override = default;
  GLibBgCodecBase(const GLibBgCodecBase&) = delete;
  GLibBgCodecBase& operator=(const GLibBgCodecBase&) = delete;

  HRESULT SetOption(const char* text) override {
    m_option = text == nullptr ? "" : text;
    return S_OK;
  }
  const std::string& Option() const { return m_option; }

 protected:
  std::string m_option;
};

// Saver flavour: GetOption hands out a copy.
class GLibBgSaverBase : public GLibBgCodecBase<IGBgSaver> {
 public:
  std::string GetOption() override { return m_option; }
};

// Picture bytes a file of `available` bytes may ask for: at most `ratio`
// bytes of 32-bit pixels per stored byte, and never less than `floor`.
// Readers refuse larger pictures before allocating them.
inline bool GLibPictureFits(uint64_t pixelBytes, uint64_t available, uint64_t ratio, uint64_t floor = 0) {
  const uint64_t limit = available * ratio;
  return pixelBytes <= (limit > floor ? limit : floor);
}

// Reads a whole little-endian 32-bit word from bytes.
inline uint32_t GLibReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void GLibWriteLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
