/*
 * GD3D9 shows the engine's finished frame through the platform GPU driver. Init takes the driver,
 * writes the display modes to the device log and lets ChooseRenderer decide whether the GPU path
 * is kept at all. SetWindowed or SetFullscreen then creates or resets the device and makes one
 * frame texture, whose processor-side copy m_frame is what GetDC hands out and ReleaseDC uploads
 * by dirty rectangle. Present tests the device, resets it when needed (uploading the whole of
 * m_frame again), draws one scaled quad and presents. The flags m_device, m_deviceFresh, m_texture
 * and m_dcOut carry the state between these calls, and ReleaseDevice clears all of them along with
 * the driver pointer.
 */
#include "engine/display/glib_presenter.h"

#include <algorithm>
#include <cstdarg>

#include "engine/core/glib_log.h"

namespace {

// Device-log and system-log texts (CP932).
constexpr char kInitFailedNoLibrary[] = "\x81" "EDirect3D9\x82\xCC\x8F\x89\x8A\xFA\x89\xBB...\x8E\xB8\x94s(2)";
constexpr char kInitDone[] = "\x81" "EDirect3D9\x82\xCC\x8F\x89\x8A\xFA\x89\xBB...\x8A\xAE\x97\xB9";
constexpr char kEnumerating[] = "\x81" "EDirect3D9\x82\xCC\x89\xE6\x96\xCA\x97\xF1\x8B\x93";
constexpr char kToWindow[] = "\x81" "EWindow\x83\x82\x81[\x83h\x82\xD6\x95\xCF\x8DX";
constexpr char kToWindowDone[] = "\x81" "EWindow\x83\x82\x81[\x83h\x82\xD6\x95\xCF\x8DX\x8A\xAE\x97\xB9";
// The texts with %08X take a result code through Hex; the texture texts also take a width and
// height, and kToFull takes width, height, depth and refresh rate, in that order.
constexpr char kCreateFailedWindowed[] =
    "\x81~\x83" "f\x83o\x83" "C\x83X\x8D\xEC\x90\xAC\x8E\xB8\x94s(0)(%08X)";
constexpr char kResetFailedWindowed[] =
    "\x81~\x83" "f\x83o\x83" "C\x83X\x8D\xC4\x8D\\\x90\xAC\x8E\xB8\x94s(1)(%08X)";
constexpr char kTextureFailed0[] =
    "\x81~\x83o\x83" "b\x83N\x83o\x83" "b\x83t\x83@\x8D\xEC\x90\xAC\x8E\xB8\x94s(0)[%d,%d](%08X)";
constexpr char kTextureFailed1[] =
    "\x81~\x83o\x83" "b\x83N\x83o\x83" "b\x83t\x83@\x8D\xEC\x90\xAC\x8E\xB8\x94s(1)[%d,%d](%08X)";
constexpr char kTextureDone[] = "\x81\x9B\x83o\x83" "b\x83N\x83o\x83" "b\x83t\x83@\x8D\xEC\x90\xAC\x8A\xAE\x97\xB9)[%d,%d]";
constexpr char kToFull[] =
    "\x81" "E\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93\x83\x82\x81[\x83h\x82\xD6\x95\xCF\x8DX(%d,%d %dbpp %dHz)";
constexpr char kToFullDone[] =
    "\x81" "E\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93\x83\x82\x81[\x83h\x82\xD6\x95\xCF\x8DX\x8A\xAE\x97\xB9";
constexpr char kResetFailedFull[] = "\x81~\x83" "f\x83o\x83" "C\x83X\x8D\xC4\x8D\\\x90\xAC\x8E\xB8\x94s(%08X)";
constexpr char kCreateFailedFull[] = "\x81~\x83" "f\x83o\x83" "C\x83X\x8D\xEC\x90\xAC\x8E\xB8\x94s(%08X)";
constexpr char kFatal[] =
    "\x92v\x96\xBD\x93I\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\x95\x9C\x8B\x8C"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B(%08X)";

std::string Format(const char* format, ...) GLIB_PRINTF_FORMAT(1, 2);
// printf-style formatting into a std::string through GLibFormatV; every log line in this file, the
// CP932 tables included, is built here.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = GLibFormatV(format, args);
  va_end(args);
  return text;
}

// Gives the unsigned bit pattern of a result code so that it matches %08X; for example -1 prints
// as FFFFFFFF.
uint32_t Hex(int32_t code) { return static_cast<uint32_t>(code); }

// Smallest power of two not below v, capped at 1 << 30 so the shift cannot overflow; v of 1 or
// less gives 1. For example 640 gives 1024 and 480 gives 512.
int32_t PowerOfTwoAtLeast(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

}  // namespace

GD3D9::GD3D9() = default;

GD3D9::~GD3D9() {
  // Called from the destructor, ReleaseDevice runs this class's own version, not a derived
  // override.
  ReleaseDevice();
  m_modes.clear();
}

void GD3D9::DeviceLog(const std::string& line) { GLibDeviceLog.Printf("%s", line.c_str()); }
void GD3D9::SystemLog(const std::string& line) { GLibSystemLog.Printf("%s", line.c_str()); }

bool GD3D9::Init(HWND focusWindow) {
  // A repeated Init starts from no device and mode 0. It fails, with a log line, when the platform
  // has no usable driver.
  m_focus = focusWindow;
  ReleaseDevice();
  m_mode = 0;
  platform::GpuDriver* driver = platform::GetGpuDriver();
  if (driver == nullptr || !driver->Available()) {
    DeviceLog(kInitFailedNoLibrary);
    return false;
  }
  m_d3d = driver;
  DeviceLog(kInitDone);
  DeviceLog(kEnumerating);
  EnumerateModes();
  // Modes are numbered from 1 in the log, each followed by its refresh rates.
  int32_t number = 1;
  for (const Mode& m : m_modes) {
    std::string line = Format("  [%3d]%4d*%4d  %2dbpp  ", number++, m.width, m.height, m.bitsPerPixel);
    for (int32_t hz : m.refreshHz) line += Format("%3dhz ", hz);
    DeviceLog(line);
  }
  // m_d3d was set above, so the result is ChooseRenderer's; that call clears the driver when it
  // fails or rejects the renderer.
  return m_d3d != nullptr && ChooseRenderer();
}

bool GD3D9::ChooseRenderer() {
  // What the display server tells costs nothing; otherwise a device tells,
  // and it is kept for the first SetWindowed when it is a GPU's.
  platform::GpuRenderer renderer;
  // When the probe gives no answer, a device is created only so it can be asked; m_deviceFresh
  // then tells the next SetWindowed or SetFullscreen to take it as it is instead of resetting it.
  if (!m_d3d->ProbeRenderer(m_focus, &renderer)) {
    const int32_t result = m_d3d->CreateDevice(m_focus);
    if (result != 0) {
      DeviceLog(Format(kCreateFailedWindowed, Hex(result)));
      m_d3d = nullptr;
      return false;
    }
    m_device = true;
    m_deviceFresh = true;
    // A device that cannot name its renderer is kept, and the GPU path is assumed.
    if (!m_d3d->DeviceRenderer(m_focus, &renderer)) return true;
  }
  // A rasterizer on the processor is no GPU: the software presenter draws
  // the same frames for a fraction of the memory and start-up.
  const bool use = !renderer.software || platform::GpuSoftwareAccepted();
  DeviceLog(Format("GL renderer: %s; %s: the %s presenter draws", renderer.name.c_str(),
                   renderer.software ? (use ? "software rasterizer, accepted" : "software rasterizer") : "GPU",
                   use ? "GPU" : "software"));
  // Rejecting goes through ReleaseDevice, which also nulls m_d3d, so every later Set call returns
  // false.
  if (!use) ReleaseDevice();
  return use;
}

void GD3D9::EnumerateModes() {
  // One entry per width, height and depth, with refresh rates collected in the order they are
  // enumerated: 800x600 at 32 bpp reported at 60 Hz and then 75 Hz becomes one entry with {60,
  // 75}.
  m_has15 = m_has16 = m_has32 = 0;
  m_modes.clear();
  if (m_d3d == nullptr) return;
  for (const int32_t depth : {15, 16, 32}) {
    const int32_t count = m_d3d->ModeCount(depth);
    // The depth flag that SetFullscreenDepth reads is set as soon as the count is positive, even
    // if no mode of that depth can be described.
    if (count > 0) (depth == 15 ? m_has15 : depth == 16 ? m_has16 : m_has32) = 1;
    for (int32_t i = 0; i < count; ++i) {
      platform::GpuMode mode;
      if (!m_d3d->EnumMode(depth, i, &mode)) continue;
      auto it = std::find_if(m_modes.begin(), m_modes.end(), [&](const Mode& m) {
        return m.width == mode.width && m.height == mode.height && m.bitsPerPixel == depth;
      });
      if (it == m_modes.end()) {
        m_modes.push_back(Mode{mode.width, mode.height, depth, {}});
        it = m_modes.end() - 1;
      }
      it->refreshHz.push_back(mode.refreshHz);
    }
  }
  // Sorted by depth, then by pixel area computed in 64 bits so the product cannot overflow;
  // stable_sort keeps entries of equal area in enumeration order.
  std::stable_sort(m_modes.begin(), m_modes.end(), [](const Mode& a, const Mode& b) {
    if (a.bitsPerPixel != b.bitsPerPixel) return a.bitsPerPixel < b.bitsPerPixel;
    return int64_t{a.width} * a.height < int64_t{b.width} * b.height;
  });
}

void GD3D9::ReleaseDevice() {
  // The driver is asked to release only when a device exists. The driver pointer is dropped as
  // well, so Init must run again before any Set call can succeed.
  if (m_d3d != nullptr && m_device) m_d3d->ReleaseDevice(m_focus);
  m_device = false;
  m_deviceFresh = false;
  m_texture = false;
  m_textureWidth = m_textureHeight = 0;
  m_dcOut = false;
  m_d3d = nullptr;
  m_mode = 0;
}

void GD3D9::GetModes(std::vector<Mode>* out) {
  // Copies the list; a null out is ignored.
  if (out != nullptr) *out = m_modes;
}

bool GD3D9::MakeFrameTexture() {
  // First tries a texture of the frame's own size, then one rounded up to powers of two in each
  // direction: 800x600 retries as 1024x1024. The texture size is kept so that Present maps only
  // the frame's part of it, while m_frame always has the frame's size.
  int32_t result = m_d3d->CreateTexture(m_focus, m_width, m_height);
  int32_t tw = m_width, th = m_height;
  if (result != 0) {
    DeviceLog(Format(kTextureFailed0, m_width, m_height, Hex(result)));
    tw = PowerOfTwoAtLeast(m_width);
    th = PowerOfTwoAtLeast(m_height);
    result = m_d3d->CreateTexture(m_focus, tw, th);
    if (result != 0) {
      DeviceLog(Format(kTextureFailed1, tw, th, Hex(result)));
      return false;
    }
  }
  m_texture = true;
  m_textureWidth = tw;
  m_textureHeight = th;
  // A new texture holds nothing yet: black until the display copies a frame.
  m_frame.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0xFF000000u);
  DeviceLog(Format(kTextureDone, tw, th));
  return true;
}

bool GD3D9::SetWindowed(int32_t width, int32_t height, int32_t) {
  // The size is recorded and the old texture released before any check, so a failed call leaves no
  // texture, and ResetWindowed retries the same size.
  m_width = width;
  m_height = height;
  if (m_texture && m_d3d != nullptr) m_d3d->ReleaseTexture(m_focus);
  m_texture = false;
  m_dcOut = false;
  if (m_d3d == nullptr || width <= 0 || height <= 0) return false;
  DeviceLog(kToWindow);
  // This windowed set-up is stored for GetPresentParameters; AdjustPresentParameters changes
  // nothing here but lets a derived presenter alter it.
  m_params = GLibPresentParameters{};
  m_params.windowed = 1;
  m_params.flags = 1;
  m_params.swapEffect = 3;
  m_params.backBufferFormat = 0;
  m_params.presentationInterval = 0;
  AdjustPresentParameters(&m_params);
  // There are three device paths: the device ChooseRenderer just made is used as is, a missing one
  // is created, and an existing one is reset.
  if (m_deviceFresh) {
    m_deviceFresh = false;  // made by Init just now: nothing to reset
  } else if (!m_device) {
    const int32_t result = m_d3d->CreateDevice(m_focus);
    if (result != 0) {
      // A machine without a working GPU answers the same on every resize.
      if (result != m_lastCreateError) DeviceLog(Format(kCreateFailedWindowed, Hex(result)));
      m_lastCreateError = result;
      return false;
    }
    m_lastCreateError = 0;
    m_device = true;
  } else {
    const int32_t result = m_d3d->ResetDevice(m_focus);
    if (result != 0) {
      DeviceLog(Format(kResetFailedWindowed, Hex(result)));
      return false;
    }
  }
  if (!MakeFrameTexture()) return false;
  DeviceLog(kToWindowDone);
  // Mode 1 is set only once the texture exists, and ResetWindowed acts only in this mode.
  m_mode = 1;
  return true;
}

void GD3D9::ResetWindowed() {
  // The depth argument is ignored by SetWindowed.
  if (m_mode == 1) SetWindowed(m_width, m_height, 32);
}

bool GD3D9::SetFullscreen(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshHz) {
  return SetFullscreenDepth(width, height, bitsPerPixel, refreshHz, 0);
}

bool GD3D9::SetFullscreenDepth(int32_t width, int32_t height, int32_t depth, int32_t refreshHz, int32_t tries) {
  // tries counts depth fallbacks. Asking for 16 on a monitor with only 32-bit modes leaves format
  // at 0 and sets other to 32; the call then recurses with 32 and tries 1 and picks
  // kFormatX8R8G8B8. A depth of 24 maps to the same format, and any other depth fails.
  m_width = width;
  m_height = height;
  if (m_texture && m_d3d != nullptr) m_d3d->ReleaseTexture(m_focus);
  m_texture = false;
  m_dcOut = false;
  if (m_d3d == nullptr || width <= 0 || height <= 0) return false;
  DeviceLog(Format(kToFull, width, height, depth, refreshHz));
  // The format by the depth asked for, else another depth the monitor has
  // (which starts over with that depth).
  int32_t format = 0;
  int32_t other = 0;
  switch (depth) {
    case 15:
      if (m_has15) format = kFormatX1R5G5B5;
      else other = m_has16 ? 16 : m_has32 ? 32 : 0;
      break;
    case 16:
      if (m_has16) format = kFormatR5G6B5;
      else other = m_has15 ? 15 : m_has32 ? 32 : 0;
      break;
    case 24:
    case 32:
      if (m_has32) format = kFormatX8R8G8B8;
      else other = m_has15 ? 15 : m_has16 ? 16 : 0;
      break;
    default:
      return false;
  }
  if (format == 0) {
    // Three depths at most: the table never leads back to one tried already.
    if (other == 0 || tries >= 3) return false;
    return SetFullscreenDepth(width, height, other, refreshHz, tries + 1);
  }
  // This set-up is local, so GetPresentParameters keeps reporting the last windowed one.
  GLibPresentParameters params;
  params.backBufferWidth = width;
  params.backBufferHeight = height;
  params.backBufferFormat = format;
  params.backBufferCount = 1;
  params.swapEffect = 3;
  params.windowed = 0;
  params.flags = 1;
  params.refreshHz = refreshHz;
  params.presentationInterval = 0;
  AdjustPresentParameters(&params);
  if (m_deviceFresh) {
    m_deviceFresh = false;
  } else if (m_device) {
    const int32_t result = m_d3d->ResetDevice(m_focus);
    if (result != 0) {
      DeviceLog(Format(kResetFailedFull, Hex(result)));
      return false;
    }
  } else {
    const int32_t result = m_d3d->CreateDevice(m_focus);
    if (result != 0) {
      if (result != m_lastCreateError) DeviceLog(Format(kCreateFailedFull, Hex(result)));
      m_lastCreateError = result;
      return false;
    }
    m_lastCreateError = 0;
    m_device = true;
  }
  // The desktop keeps its resolution: full screen is the same scaled frame
  // texture in a window that covers the monitor.
  if (!MakeFrameTexture()) return false;
  // Mode 2 is set only after device and texture both succeed.
  m_mode = 2;
  DeviceLog(kToFullDone);
  return true;
}

bool GD3D9::ResetLostDevice() {
  // A failure is logged only when its code differs from the last one, so a device that fails every
  // frame logs once; a success clears the remembered code.
  const int32_t result = m_d3d->ResetDevice(m_focus);
  if (result != 0) {
    // A device that cannot come back answers the same every frame.
    if (result != m_lastResetError) SystemLog(Format("DeviceResetError(%08X)", Hex(result)));
    m_lastResetError = result;
    return false;
  }
  m_lastResetError = 0;
  // Since the reset leaves the texture empty, all of m_frame is uploaded with a stride of m_width.
  if (m_texture && m_width > 0 && m_height > 0) {
    m_d3d->UpdateTexture(m_focus, m_frame.data(), m_width, RECT{0, 0, m_width, m_height});
  }
  return true;
}

bool GD3D9::CheckDevice() {
  if (m_d3d == nullptr || !m_device) return false;
  const int32_t state = m_d3d->TestDevice(m_focus);
  // A lost device cannot be reset yet, so this returns false without trying; a device that can be
  // reset is reset now, and any other state counts as usable.
  if (state == platform::GPU_DEVICELOST) return false;
  if (state == platform::GPU_DEVICENOTRESET) return ResetLostDevice();
  return true;
}

platform::GpuDriver* GD3D9::GetD3D() { return m_d3d; }

// The focus window stands for the device and is 0 while there is none.
HWND GD3D9::GetDevice() { return m_device ? m_focus : 0; }

GLibFrameDC* GD3D9::GetDC() {
  // Hands out m_frame itself with an empty dirty rectangle for the writer to grow. The pointer
  // lasts only until a Set call reassigns m_frame, and that call also clears m_dcOut, so the
  // matching ReleaseDC then does nothing.
  if (!m_device || !m_texture || m_frame.empty()) return nullptr;
  m_dc.pixels = m_frame.data();
  m_dc.stride = m_width;
  m_dc.width = m_width;
  m_dc.height = m_height;
  m_dc.dirty = RECT{0, 0, 0, 0};
  m_dcOut = true;
  return &m_dc;
}

void GD3D9::ReleaseDC() {
  // The dirty rectangle is clamped to the frame: {-5, 10, 900, 20} on an 800-wide frame uploads
  // {0, 10, 800, 20}. A rectangle left empty, as GetDC hands it out, uploads nothing.
  if (!m_dcOut) return;
  m_dcOut = false;
  RECT r = m_dc.dirty;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, m_width);
  r.bottom = std::min(r.bottom, m_height);
  if (r.left >= r.right || r.top >= r.bottom || m_d3d == nullptr || !m_texture) return;
  m_d3d->UpdateTexture(m_focus, m_frame.data(), m_width, r);
}

// Hooks for derived presenters: always ready, no extra work, parameters left unchanged.
bool GD3D9::IsReady() { return true; }
void GD3D9::ExtraHook(intptr_t) {}
void GD3D9::AdjustPresentParameters(GLibPresentParameters*) {}

bool GD3D9::Present(int32_t menuHeight, int32_t visibleHeight, int32_t, const RECT* destination) {
  if (m_d3d == nullptr || !m_device) return false;
  const int32_t state = m_d3d->TestDevice(m_focus);
  if (state == platform::GPU_DEVICELOST) return false;
  if (state == platform::GPU_DEVICENOTRESET && !ResetLostDevice()) return false;

  // Without a texture nothing is drawn, and only the present step runs.
  if (m_texture && m_width > 0 && m_height > 0) {
    float l = 0, t = 0, r = static_cast<float>(m_width), b = static_cast<float>(m_height);
    if (destination != nullptr) {
      l = static_cast<float>(destination->left);
      t = static_cast<float>(destination->top);
      r = static_cast<float>(destination->right);
      b = static_cast<float>(destination->bottom);
    }
    float umax = 1.0f, vmax = 1.0f;
    // umax and vmax select the frame's part of a larger texture: 800x600 in a 1024x1024 texture
    // gives 0.78125 and 0.5859375.
    if (m_textureWidth > 0 && m_textureHeight > 0) {
      umax = static_cast<float>(m_width) / static_cast<float>(m_textureWidth);
      vmax = static_cast<float>(m_height) / static_cast<float>(m_textureHeight);
    }
    platform::GpuQuad quad;
    // Point filtering is used when the destination width is a whole multiple of the frame width:
    // 1600 for 800 gives 2.0, so point; 1200 gives 1.5, so linear. Only the width is tested, and a
    // zero-width destination also counts as whole.
    const float ratio = (r - l) / static_cast<float>(m_width);
    quad.filter = ratio == static_cast<float>(static_cast<int64_t>(ratio)) ? platform::GpuFilter::Point
                                                                            : platform::GpuFilter::Linear;
    // With menuHeight 20 and visibleHeight 580, vt is 20/600 of vmax, so the top 20 of 600 rows
    // are left out and the rest is stretched to the destination. When shown is 0 the quad starts
    // at the top row.
    const int32_t shown = menuHeight + visibleHeight;
    // The top coordinate of the texture's own part: the frame texture may be
    // larger than the frame.
    const float vt = shown > 0 ? static_cast<float>(menuHeight) / static_cast<float>(shown) * vmax : 0.0f;
    // The corners move half a pixel so that texel centres fall on pixel centres.
    l -= 0.5f;
    t -= 0.5f;
    r -= 0.5f;
    b -= 0.5f;
    // The corners go top-left, top-right, bottom-left, bottom-right.
    quad.v[0] = platform::GpuVertex{l, t, 0.5f, 1.0f, 0.0f, vt};
    quad.v[1] = platform::GpuVertex{r, t, 0.5f, 1.0f, umax, vt};
    quad.v[2] = platform::GpuVertex{l, b, 0.5f, 1.0f, 0.0f, vmax};
    quad.v[3] = platform::GpuVertex{r, b, 0.5f, 1.0f, umax, vmax};
    quad.clearColor = 0xFF000000u;
    if (m_d3d->Draw(m_focus, quad) != 0) return false;
  }

  // A device lost while presenting returns false, and the next frame's device test deals with it.
  // A driver internal error is logged and then passed to GLibFatalError; any other result counts
  // as shown.
  const int32_t result = m_d3d->Present(m_focus);
  if (result == platform::GPU_DEVICELOST) return false;
  if (result == platform::GPU_DRIVERINTERNALERROR) {
    SystemLog(Format("PresentError(%08X)", Hex(result)));
    GLibFatalError(kFatal, Hex(platform::GPU_DRIVERINTERNALERROR));
  }
  return true;
}
