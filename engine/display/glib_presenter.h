// The GPU presenter of the display: the finished logical screen goes into
// one frame texture, which is drawn as one quad scaled into the client area
// (sharp at whole ratios, smooth otherwise). The engine still draws every
// pixel itself; the GPU only scales and shows.
//
// Set-up progress goes to the device log, presentation errors to the system
// log. The GPU itself is the platform's GPU service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "platform/gpu.h"
#include "platform/types.h"

// What the display draws a frame into: the frame texture's pixels on the
// processor's side (0xAARRGGBB, top row first). The writer unites what it
// changed into `dirty`; only that part goes to the texture on ReleaseDC.
struct GLibFrameDC {
  uint32_t* pixels = nullptr;
  int32_t stride = 0;  // in pixels
  int32_t width = 0;
  int32_t height = 0;
  RECT dirty{0, 0, 0, 0};
};

// The device set-up asked for; a derived presenter may change it before every
// device creation or reset.
struct GLibPresentParameters {
  int32_t backBufferWidth = 0;   // 0: the client area
  int32_t backBufferHeight = 0;
  int32_t backBufferFormat = 0;  // 0 unknown (the desktop's), 22, 23, 24
  int32_t backBufferCount = 0;
  int32_t swapEffect = 0;        // 3: copy
  uint8_t windowed = 0;
  uint32_t flags = 0;            // 1: lockable back buffer
  int32_t refreshHz = 0;
  int32_t presentationInterval = 0;
};

class GD3D9 : public GLibObject {
 public:
  // One entry of the mode list: its refresh rates in the order enumerated.
  struct Mode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<int32_t> refreshHz;
  };

  // Back-buffer formats.
  static constexpr int32_t kFormatX8R8G8B8 = 22;
  static constexpr int32_t kFormatR5G6B5 = 23;
  static constexpr int32_t kFormatX1R5G5B5 = 24;

  GD3D9();
  ~GD3D9() override;
  GD3D9(const GD3D9&) = delete;
  GD3D9& operator=(const GD3D9&) = delete;

  virtual bool Init(HWND focusWindow);
  virtual void ReleaseDevice();
  virtual void GetModes(std::vector<Mode>* out);
  virtual bool SetFullscreen(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshHz);
  // The depth is not used.
  virtual bool SetWindowed(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Windowed: sets the device up again for the current client area.
  virtual void ResetWindowed();
  // Draws the frame texture into the destination (client coordinates; null:
  // the frame's own size at 0, 0), leaving out its top menuHeight rows of
  // menuHeight + visibleHeight, and shows it. False when nothing was shown.
  virtual bool Present(int32_t menuHeight, int32_t visibleHeight, int32_t ignored, const RECT* destination);
  // Whether the device can draw now (a lost device that can be reset is).
  virtual bool CheckDevice();
  virtual platform::GpuDriver* GetD3D();  // borrowed; null before Init
  virtual HWND GetDevice();                // the window of the device; 0 without one
  // The frame to draw into, or null without a frame texture.
  virtual GLibFrameDC* GetDC();
  virtual void ReleaseDC();
  virtual bool IsReady();
  virtual void ExtraHook(intptr_t value);
  virtual void AdjustPresentParameters(GLibPresentParameters* parameters);

  int32_t GetMode() const { return m_mode; }
  bool HasFrameTexture() const { return m_texture; }
  void GetTextureSize(int32_t* width, int32_t* height) const {
    *width = m_textureWidth;
    *height = m_textureHeight;
  }
  const GLibPresentParameters& GetPresentParameters() const { return m_params; }

 protected:
  // One record (CP932 text) of the device log and of the system log.
  virtual void DeviceLog(const std::string& line);
  virtual void SystemLog(const std::string& line);

 private:
  void EnumerateModes();
  // Keeps the GPU path only on a GPU: logs the renderer and the choice.
  bool ChooseRenderer();
  bool MakeFrameTexture();
  // Back to a usable device after a reset: the texture's contents are gone,
  // so the whole frame goes up again.
  bool ResetLostDevice();
  bool SetFullscreenDepth(int32_t width, int32_t height, int32_t depth, int32_t refreshHz, int32_t tries);

  int32_t m_mode = 0;  // 0 none, 1 windowed, 2 full screen
  uint8_t m_has15 = 0;
  uint8_t m_has16 = 0;
  uint8_t m_has32 = 0;
  GLibPresentParameters m_params;
  HWND m_focus = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  platform::GpuDriver* m_d3d = nullptr;
  bool m_device = false;
  bool m_deviceFresh = false;  // made by Init, not yet set up
  bool m_texture = false;
  bool m_dcOut = false;
  GLibFrameDC m_dc;
  std::vector<Mode> m_modes;

  int32_t m_textureWidth = 0;
  int32_t m_textureHeight = 0;
  std::vector<uint32_t> m_frame;  // the texture's contents, kept for resets
  int32_t m_lastCreateError = 0;  // logged once until a creation succeeds
  int32_t m_lastResetError = 0;   // logged once until a reset succeeds
};
