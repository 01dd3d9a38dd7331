// The application's view of the services that live above the foundation:
// the display, the sound device and its managers, the root job and the
// default text styles. The foundation declares what it calls; the display,
// sound and sprite libraries implement it. Tests that run without those
// libraries use small stand-ins (tests/support/app_standins.h).
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "platform/types.h"

class IGWindow;
class IGInput;
class IGMouse;
class GLibJob;
class GLibRootJob;

constexpr GUID CLSID_GLibBgMng = GuidFromText("{32011AE3-E50D-4617-A762-88D67FFD39C4}");
constexpr GUID CLSID_GLibDisplayDx9 = GuidFromText("{AAA10809-83AD-441A-8FF1-768D13CF1892}");
constexpr GUID CLSID_GLibPcmDevice = GuidFromText("{0DE4B913-D369-4DA6-B07C-69B41739E3DB}");
constexpr GUID CLSID_GLibMusicMng = GuidFromText("{713A7C21-FE77-43BF-931F-8514DE9D8C54}");
constexpr GUID CLSID_GLibSeMng = GuidFromText("{193FF264-D198-4E2E-93D1-6B350536E2F9}");
constexpr GUID CLSID_GLibFontMaker = GuidFromText("{AC731F82-E109-4020-8ABF-F843600011BF}");
constexpr GUID CLSID_GLibFont = GuidFromText("{07543150-28E5-42B1-AD29-6E73E43449C5}");
constexpr GUID CLSID_GLibRootJob = GuidFromText("{6D0C70E4-81EE-44A4-9BE0-E7FB5EBD5EBB}");

constexpr GUID OBJID_IGBgMng = GuidFromText("{8FE71A95-25C2-4810-A986-3E00912EB867}");
constexpr GUID OBJID_IGDisplay = GuidFromText("{A5FB230E-D82E-4269-B2B7-790E8934B9B5}");
constexpr GUID OBJID_GLibRootJob = GuidFromText("{312BFAEB-A0C9-4EFB-A898-CD0993E56A3D}");
constexpr GUID OBJID_IGPcmDevice = GuidFromText("{6206EF30-C6BC-49D2-BFE8-AB1FE37E202D}");
constexpr GUID OBJID_IGMusicMng = GuidFromText("{EDD4E1D5-35A5-44C1-A26D-129525B3340D}");
constexpr GUID OBJID_IGSeMng = GuidFromText("{1D455386-2F56-4E0F-B880-EC1B9E943DB1}");
constexpr GUID OBJID_TextSpriteFontMaker = GuidFromText("{87CE150D-FBE8-49F6-B8FF-631B2A815D28}");
constexpr GUID OBJID_IGFontMaker = GuidFromText("{69367612-58C6-4AB5-995C-E982939723BF}");

// The display: screen output of the main window.
class IGDisplay : public IUnknown {
 public:
  // device: 0 software presentation, 1 GPU, 2 GPU without resolution change.
  virtual HRESULT Init(IGWindow* window, int32_t width, int32_t height, int32_t bpp, bool fullScreen,
                       int32_t viewWidth, int32_t viewHeight, int32_t viewBpp, int32_t device) = 0;
  virtual HRESULT Update(bool draw) = 0;
  // Borrowed.
  virtual GLibRootJob* GetRootJob() = 0;
  // The requested mode; any pointer may be null.
  virtual HRESULT GetScreenMode(int32_t* width, int32_t* height, int32_t* bpp, bool* fullScreen) = 0;
  virtual HRESULT SetScreenMode(int32_t width, int32_t height, int32_t bpp, bool fullScreen) = 0;
  virtual HRESULT Term() = 0;
  ~IGDisplay() override = default;
};

class IGPcmDevice : public IUnknown {
 public:
  virtual HRESULT Init(IGWindow* window) = 0;
  ~IGPcmDevice() override = default;
};

class IGMusicMng : public IUnknown {
 public:
  virtual HRESULT SetDevice(IGPcmDevice* device) = 0;
  virtual HRESULT Update() = 0;
  ~IGMusicMng() override = default;
};

class IGSeMng : public IUnknown {
 public:
  virtual HRESULT SetDevice(IGPcmDevice* device) = 0;
  virtual HRESULT Update() = 0;
  ~IGSeMng() override = default;
};

// What the application asks of the root job; the library that holds the
// root job installs these.
struct GLibRootJobOps {
  GLibJob* (*asJob)(GLibRootJob* root);
  GLibRootJob* (*fromUnknown)(IUnknown* object);
  HRESULT (*setInputDevices)(GLibRootJob* root, IGMouse* mouse, IGInput* keyboard);
  HRESULT (*removeAllJobs)(GLibRootJob* root);
  HRESULT (*runFrame)(GLibRootJob* root);
  HRESULT (*setScreenMapping)(GLibRootJob* root, const RECT* client, const RECT* logical);
};
void GLibSetRootJobOps(const GLibRootJobOps* ops);
const GLibRootJobOps* GLibGetRootJobOps();

// Registers the two default text styles with the font maker (the library
// that holds fonts installs it; without it no style is registered).
using GLibDefaultStylesProc = void (*)(IUnknown* fontMaker);
void GLibSetDefaultStylesProc(GLibDefaultStylesProc proc);
GLibDefaultStylesProc GLibGetDefaultStylesProc();
