/*
 * Lends draw targets the window's showable pixels, so the screen a frame ends on can be shown
 * without a copy, and builds the two-dimensional draw target over them. One process-wide record,
 * guarded by its mutex, holds the window, the screen size and the thread set by
 * GLibSetScreenPixelWindow. TakeScreenPixels hands out buffers only on that thread.
 * ReleaseScreenPixels is installed as the surface's release callback and gives them back; buffers
 * released on other threads wait in a queue until the next take or settle on the owner's thread.
 */
#include "engine/display/glib_draw_target.h"

#include <mutex>
#include <map>
#include <thread>
#include <vector>

#include "engine/core/glib_interface_mng.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "platform/window.h"

namespace {
// Width and height of each dirty-rectangle grid cell.
constexpr SIZE kCell{16, 32};

struct ScreenPixels {
  std::mutex lock;
  HWND hwnd = 0;
  SIZE size{0, 0};
  std::thread::id thread;
  std::map<const uint32_t*, size_t> handedOut;  // and the bytes each counts as held
  size_t spareBytes = 0;  // the one the window keeps ready, counted as held
  std::vector<uint32_t*> released;  // on another thread, given back on the owner's
};

ScreenPixels& Screen() {
  static ScreenPixels screen;
  return screen;
}

// Takes the buffer's bytes off the count of pixels held elsewhere. Off the owner's thread it only
// queues the buffer; otherwise the platform release runs after the lock is dropped.
void ReleaseScreenPixels(uint32_t* bits) {
  {
    ScreenPixels& s = Screen();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.handedOut.find(bits);
    if (it != s.handedOut.end()) {
      GLibRemovePixelBytesElsewhere(it->second);
      s.handedOut.erase(it);
    }
    if (s.thread != std::this_thread::get_id()) {
      s.released.push_back(bits);
      return;
    }
  }
  platform::ReleaseShowablePixels(bits);
}

void GiveBackReleased(ScreenPixels& s) {
  for (uint32_t* bits : s.released) platform::ReleaseShowablePixels(bits);
  s.released.clear();
}

// Pixels for a target of this size, or null.
uint32_t* TakeScreenPixels(const SIZE& size) {
  ScreenPixels& s = Screen();
  std::lock_guard<std::mutex> hold(s.lock);
  // The window's pictures belong to the toolkit's thread.
  if (s.hwnd == 0 || !(size == s.size) || s.thread != std::this_thread::get_id()) return nullptr;
  GiveBackReleased(s);
  platform::PresentBuffer buffer;
  if (!platform::MakeShowablePixels(s.hwnd, size.cx, size.cy, &buffer)) return nullptr;
  // A surface over the buffer assumes rows of exactly the target's width, so a padded buffer is
  // given back at once.
  if (buffer.stride != size.cx) {
    platform::ReleaseShowablePixels(buffer.pixels);
    return nullptr;
  }
  const size_t bytes = GLibBgBlockBytes(size.cx, size.cy);
  s.handedOut.emplace(buffer.pixels, bytes);
  GLibAddPixelBytesElsewhere(bytes);
  return buffer.pixels;
}

}  // namespace

void GLibSetScreenPixelWindow(HWND hwnd, int32_t width, int32_t height) {
  ScreenPixels& s = Screen();
  std::lock_guard<std::mutex> hold(s.lock);
  // A repeat call with the same window and size changes nothing, so the owning thread and the
  // spare count stay as they are.
  if (s.hwnd == hwnd && s.size == SIZE{width, height}) return;
  s.hwnd = hwnd;
  s.size = SIZE{width, height};
  s.thread = std::this_thread::get_id();
  const size_t spare = hwnd != 0 ? GLibBgBlockBytes(width, height) : 0;
  // The spare count moves from the old size to the new one; a window of 0 leaves none counted.
  if (s.spareBytes != 0) GLibRemovePixelBytesElsewhere(s.spareBytes, true);
  if (spare != 0) GLibAddPixelBytesElsewhere(spare, true);
  s.spareBytes = spare;
}

void GLibSettleScreenPixels() {
  ScreenPixels& s = Screen();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.thread != std::this_thread::get_id()) return;
  GiveBackReleased(s);
  // Waits only while some buffer is handed out.
  if (s.hwnd != 0 && !s.handedOut.empty()) platform::SettleShowablePixels(s.hwnd);
}

bool GLibScreenPixelsAvailable() {
  SIZE size;
  {
    ScreenPixels& s = Screen();
    std::lock_guard<std::mutex> hold(s.lock);
    // The size is copied and the lock dropped before TakeScreenPixels, which takes the same
    // non-recursive mutex itself.
    size = s.size;
  }
  // Taken and given back: kept as a spare, the target made next takes it.
  uint32_t* bits = TakeScreenPixels(size);
  if (bits == nullptr) return false;
  ReleaseScreenPixels(bits);
  return true;
}

bool GLibIsScreenPixels(const uint32_t* bits) {
  ScreenPixels& s = Screen();
  std::lock_guard<std::mutex> hold(s.lock);
  return bits != nullptr && s.handedOut.count(bits) != 0;
}

GLibDrawTarget2D::GLibDrawTarget2D() : m_dirty(new GLibMultiRects()) { SetUpGrid(); }

GLibDrawTarget2D::~GLibDrawTarget2D() = default;

// The constructor runs before any surface exists, so this leaves the grid unset until Create calls
// it again.
void GLibDrawTarget2D::SetUpGrid() {
  if (!m_bg) return;
  m_dirty->SetBounds(m_bg->GetRect(), &kCell);
}

HRESULT GLibDrawTarget2D::Create(const SIZE* size) {
  if (size == nullptr) return E_FAIL;
  m_size = *size;
  m_bg.Reset();
  if (IGInterfaceMng* mng = GLibGetInterfaceMng()) {
    IUnknown* made = nullptr;
    if (SUCCEEDED(mng->CreateInstance(CLSID_GLibBg, &made)) && made != nullptr) {
      if (IGBg* bg = GLibCastInterface<IGBg>(made)) m_bg = ref_ptr<IGBg>(bg);
      made->Release();
    }
  }
  if (m_bg) {
    auto* own = dynamic_cast<GLibBg*>(m_bg.Get());
    // Only a GLibBg can be laid over borrowed pixels. When none are available or CreateOver fails,
    // the surface allocates its own; S_OK is returned even with no surface.
    uint32_t* bits = own != nullptr ? TakeScreenPixels(m_size) : nullptr;
    if (bits == nullptr || FAILED(own->CreateOver(m_size.cx, m_size.cy, false, true, bits, &ReleaseScreenPixels))) {
      m_bg->Create(m_size.cx, m_size.cy, false, true);
    }
  }
  SetUpGrid();
  return S_OK;
}

HRESULT GLibDrawTarget2D::SetClearColor(uint32_t color) {
  m_clearColor = color;
  return S_OK;
}

HRESULT GLibDrawTarget2D::Clear(const RECT* rect) {
  // Alpha is the top byte: 0x80FF0000 fills with 0xFF0000 at opacity 128.
  const int opacity = static_cast<int>(m_clearColor >> 24);
  if (opacity == 0 || !m_bg) return S_OK;
  return m_bg->FillRect(m_clearColor & 0x00FFFFFFu, opacity, rect, nullptr, 0);
}
