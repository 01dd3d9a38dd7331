// The headless GPU: no drawing, but a record of every texture update, quad
// and presentation per window, and switches that make it fail the way a real
// device can (lost, refusing a texture size, failing a presentation).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu.h"

namespace platform {

struct HeadlessGpuWindow {
  bool device = false;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  std::vector<uint32_t> texture;  // textureWidth x textureHeight
  // The records keep the latest entries only (a few thousand): a long run
  // would otherwise grow by every frame it draws.
  std::vector<RECT> updates;      // texture updates, in order
  uint64_t bytesUploaded = 0;
  std::vector<GpuQuad> quads;     // quads drawn, in order
  int32_t presents = 0;           // successful presentations
  int32_t deviceCreations = 0;
  int32_t resets = 0;
};

struct HeadlessGpuModeEntry {
  int32_t depth;
  GpuMode mode;
};

struct HeadlessGpuConfig {
  bool available = true;
  // What the device draws with; with rendererProbed the driver tells it
  // before any device too, as a display server can.
  GpuRenderer renderer{"headless", false};
  bool rendererProbed = true;
  int32_t createDeviceResult = 0;
  int32_t resetResult = 0;
  // Textures larger than this on a side are refused (0: no limit); with
  // powerOfTwoOnly, sides that are not powers of two are refused too.
  int32_t maxTextureSide = 0;
  bool powerOfTwoOnly = false;
  // In the order the driver enumerates them.
  std::vector<HeadlessGpuModeEntry> modes{{32, GpuMode{1920, 1080, 60}}};
};

GpuDriver* HeadlessGpuDriver();
void SetHeadlessGpuConfig(const HeadlessGpuConfig& config);
HeadlessGpuWindow GetHeadlessGpuWindow(HWND hwnd);
// Every device is lost until RestoreHeadlessGpu; then it needs a reset.
void LoseHeadlessGpu();
void RestoreHeadlessGpu();
// The next presentation answers this code (once).
void FailNextHeadlessGpuPresent(int32_t result);
// Forgets the records of updates, quads and presentations (not the devices).
void ClearHeadlessGpuRecords();
void ResetHeadlessGpu();

}  // namespace platform
