// The GPU service behind the display's scaled presentation: per window one
// device with one frame texture, drawn as one textured quad fitted into the
// client area, then shown. A backend installs its driver (desktop: OpenGL in
// the window); without one the headless fake records what it is asked.
//
// Results are status codes numbered like the device errors the engine logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

constexpr int32_t GPU_DEVICELOST = static_cast<int32_t>(0x88760868u);
constexpr int32_t GPU_DEVICENOTRESET = static_cast<int32_t>(0x88760869u);
constexpr int32_t GPU_DRIVERINTERNALERROR = static_cast<int32_t>(0x88760827u);
constexpr int32_t GPU_NOTAVAILABLE = static_cast<int32_t>(0x8876086Au);
constexpr int32_t GPU_INVALIDCALL = static_cast<int32_t>(0x8876086Cu);
constexpr int32_t GPU_OUTOFVIDEOMEMORY = static_cast<int32_t>(0x8876017Cu);

// One display mode of the monitor: depth 15, 16 or 32 bits per pixel.
struct GpuMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshHz = 0;
};

enum class GpuFilter : uint8_t { Point, Linear };

// Client-area positions with pixel centres on whole numbers: the top-left
// pixel's area runs from (-0.5, -0.5) to (0.5, 0.5). Texture coordinates run
// 0..1 over the whole texture.
struct GpuVertex {
  float x, y, z, rhw, u, v;
};

// Top-left, top-right, bottom-left, bottom-right (a triangle strip).
struct GpuQuad {
  GpuVertex v[4];
  GpuFilter filter = GpuFilter::Point;
  uint32_t clearColor = 0xFF000000u;
};

// What a device draws with: the renderer's own name (or, where none was
// asked, why the answer is known), and whether it rasterizes on the
// processor. A software rasterizer is no GPU: the software presenter draws
// the same picture for a fraction of its memory and start-up.
struct GpuRenderer {
  std::string name;
  bool software = false;
};

// Whether a GL renderer's name is one of the rasterizers that run on the
// processor (case does not matter).
bool IsSoftwareRendererName(const std::string& name);

// Whether the GPU presenter may draw on a software rasterizer anyway
// (PETALLAMP_ACCEPT_SOFTWARE_GL=1): the tests of that presenter on machines
// without a GPU ask for it.
bool GpuSoftwareAccepted();

class GpuDriver {
 public:
  virtual ~GpuDriver() = default;
  virtual const char* Name() const = 0;
  // Whether the GPU can be used at all on this machine.
  virtual bool Available() = 0;
  // The monitor's modes of one depth (15, 16, 32), by index.
  virtual int32_t ModeCount(int32_t depth) = 0;
  virtual bool EnumMode(int32_t depth, int32_t index, GpuMode* out) = 0;

  // What a device of this window would draw with, where the driver can tell
  // without making one (what the display server offers); false when only a
  // device can tell.
  virtual bool ProbeRenderer(HWND hwnd, GpuRenderer* out) = 0;
  // What the window's device draws with; false without a device.
  virtual bool DeviceRenderer(HWND hwnd, GpuRenderer* out) = 0;

  // The window's device; its back buffer follows the client area.
  virtual int32_t CreateDevice(HWND hwnd) = 0;
  virtual void ReleaseDevice(HWND hwnd) = 0;
  // 0, GPU_DEVICELOST (not usable yet) or GPU_DEVICENOTRESET (usable after ResetDevice).
  virtual int32_t TestDevice(HWND hwnd) = 0;
  // Makes a lost device usable again; the texture's contents are undefined then.
  virtual int32_t ResetDevice(HWND hwnd) = 0;

  // One texture per device, exactly this size (32-bit, no alpha used).
  virtual int32_t CreateTexture(HWND hwnd, int32_t width, int32_t height) = 0;
  virtual void ReleaseTexture(HWND hwnd) = 0;
  virtual bool GetTextureSize(HWND hwnd, int32_t* width, int32_t* height) = 0;
  // Copies the rectangle of a 0xAARRGGBB picture (stride in pixels, the
  // rectangle in the picture's and the texture's coordinates) into the texture.
  virtual int32_t UpdateTexture(HWND hwnd, const uint32_t* pixels, int32_t stride, const RECT& rect) = 0;
  // Clears the back buffer and draws the texture as the quad.
  virtual int32_t Draw(HWND hwnd, const GpuQuad& quad) = 0;
  // Shows the back buffer in the window.
  virtual int32_t Present(HWND hwnd) = 0;
};

// The driver in use: the installed one, else the headless fake.
GpuDriver* GetGpuDriver();
void SetGpuDriver(GpuDriver* driver);

}  // namespace platform
