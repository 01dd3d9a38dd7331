// Pictures a window shows as they are (platform::MakeShowablePixels): on X,
// pixmaps of the server over memory shared with it (MIT-SHM), so that a frame
// drawn into that memory reaches the window with no copy on our side.
//
// A fresh page's first touch costs a frame milliseconds on a virtual machine,
// and a picture of the screen's size has hundreds: each picture's memory is
// made and touched on a helper, and the server's side of it is made on the
// toolkit's thread once that is done. One is kept on its way beside those in
// use; one released is kept for the next (at most one idle a window).
#include "platform/desktop/desktop_native.h"

#include <gdk/gdk.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(GDK_WINDOWING_X11) && PETALLAMP_HAVE_XSHM
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#define PETALLAMP_SHOWABLE_XSHM 1
#endif

namespace platform {

#if PETALLAMP_SHOWABLE_XSHM
namespace {

constexpr size_t kIdleShowables = 1;  // a window

struct Showable {
  HWND hwnd = 0;
  int32_t width = 0, height = 0;
  // Made on the helper: the segment, attached here, every page touched.
  int shmId = -1;
  unsigned char* data = nullptr;
  std::atomic<bool> warm{false};
  std::thread warming;
  // Made on the toolkit's thread once warm.
  Display* display = nullptr;
  XShmSegmentInfo segment{};
  Pixmap pixmap = 0;
  cairo_surface_t* surface = nullptr;
  bool inUse = false;
  unsigned long readUntil = 0;  // the request after the last that read the pixmap

  ~Showable() {
    if (warming.joinable()) warming.join();
    if (surface != nullptr) cairo_surface_destroy(surface);
    if (pixmap != 0) XFreePixmap(display, pixmap);
    if (segment.shmaddr != nullptr) {
      XShmDetach(display, &segment);
      XSync(display, False);
    }
    if (data != nullptr) shmdt(data);
    if (shmId >= 0 && segment.shmaddr == nullptr) shmctl(shmId, IPC_RMID, nullptr);
  }
};

std::vector<std::unique_ptr<Showable>>& All() {
  // Never destroyed: at exit the server connection they belong to may be gone.
  static auto* all = new std::vector<std::unique_ptr<Showable>>();
  return *all;
}

Display* XDisplayOrNull() {
  GdkDisplay* gdk = gdk_display_get_default();
  return gdk != nullptr && GDK_IS_X11_DISPLAY(gdk) ? GDK_DISPLAY_XDISPLAY(gdk) : nullptr;
}

// The server shares pixmaps through shared memory in the layout of our
// pixels (32 bits a pixel at depth 24); the visual to read them through.
Visual* SharedPixmapVisual(Display* dpy) {
  static int known = -1;
  static Visual* visual = nullptr;
  if (known >= 0) return visual;
  known = 0;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(dpy) != ZPixmap) return nullptr;
  int count = 0;
  bool bpp32 = false;
  if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
    for (int i = 0; i < count; ++i) bpp32 |= formats[i].depth == 24 && formats[i].bits_per_pixel == 32;
    XFree(formats);
  }
  XVisualInfo info{};
  if (!bpp32 || !XMatchVisualInfo(dpy, DefaultScreen(dpy), 24, TrueColor, &info) || info.red_mask != 0xFF0000 ||
      info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
    return nullptr;
  }
  known = 1;
  visual = info.visual;
  return visual;
}

// A picture on its way: its memory made and touched on a helper.
void StartShowable(HWND hwnd, int32_t width, int32_t height) {
  auto s = std::make_unique<Showable>();
  s->hwnd = hwnd;
  s->width = width;
  s->height = height;
  Showable* made = s.get();
  const size_t bytes = size_t(width) * size_t(height) * 4u;
  try {
    s->warming = std::thread([made, bytes] {
      made->shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (made->shmId >= 0) {
        void* at = shmat(made->shmId, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) {
          made->data = static_cast<unsigned char*>(at);
          for (size_t i = 0; i < bytes; i += 4096) made->data[i] = 0;
        }
      }
      made->warm.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return;  // no thread to spare: none are made
  }
  All().push_back(std::move(s));
}

// The server's side of a warm picture; false when it cannot be had (the
// picture is then let go).
bool FinishShowable(Showable& s, Display* dpy, Visual* visual) {
  if (s.warming.joinable()) s.warming.join();
  if (s.data == nullptr) return false;
  s.display = dpy;
  s.segment.shmid = s.shmId;
  s.segment.shmaddr = reinterpret_cast<char*>(s.data);
  s.segment.readOnly = False;
  // A server that cannot reach our memory (another machine's) refuses it.
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  const bool attached = XShmAttach(dpy, &s.segment);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(gdk) != 0 || !attached) {
    s.segment.shmaddr = nullptr;
    return false;
  }
  // Attached by the server: the segment goes with the last to detach.
  shmctl(s.shmId, IPC_RMID, nullptr);
  gdk_x11_display_error_trap_push(gdk);
  s.pixmap = XShmCreatePixmap(dpy, DefaultRootWindow(dpy), s.segment.shmaddr, &s.segment, unsigned(s.width),
                              unsigned(s.height), 24);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(gdk) != 0) s.pixmap = 0;
  if (s.pixmap == 0) return false;
  s.surface = cairo_xlib_surface_create(dpy, s.pixmap, visual, s.width, s.height);
  return cairo_surface_status(s.surface) == CAIRO_STATUS_SUCCESS;
}

Showable* Find(const uint32_t* pixels) {
  for (const auto& s : All()) {
    if (s->warm.load(std::memory_order_acquire) && s->data != nullptr &&
        reinterpret_cast<const unsigned char*>(pixels) == s->data) {
      return s.get();
    }
  }
  return nullptr;
}

// Waits until the server has done every request that read the picture.
void Settle(Showable& s) {
  if (s.display != nullptr && s.readUntil > LastKnownRequestProcessed(s.display)) XSync(s.display, False);
}

// Lets go of idle ones of the window beyond `keep` (not one a window shows).
void Trim(HWND hwnd, size_t keep) {
  auto& all = All();
  size_t idle = 0;
  for (size_t i = all.size(); i-- > 0;) {
    Showable& s = *all[i];
    if (s.hwnd != hwnd || s.inUse || !s.warm.load(std::memory_order_acquire) || DesktopIsShown(s.surface) ||
        ++idle <= keep) {
      continue;
    }
    all.erase(all.begin() + static_cast<ptrdiff_t>(i));
  }
}

}  // namespace

bool DesktopTakeShowable(HWND hwnd, int32_t width, int32_t height, uint32_t** pixels, int32_t* stride) {
  Display* dpy = XDisplayOrNull();
  Visual* visual = dpy != nullptr ? SharedPixmapVisual(dpy) : nullptr;
  if (visual == nullptr || width <= 0 || height <= 0) return false;
  Showable* taken = nullptr;
  bool onItsWay = false;  // an idle one beside the one taken, warm or not yet
  auto& all = All();
  for (size_t i = 0; i < all.size(); ++i) {
    Showable& s = *all[i];
    // Not one a window still shows: it would show it being drawn.
    if (s.hwnd != hwnd || s.inUse || s.width != width || s.height != height || DesktopIsShown(s.surface)) continue;
    if (taken != nullptr || !s.warm.load(std::memory_order_acquire)) {
      onItsWay = true;
      continue;
    }
    if (s.surface == nullptr && !FinishShowable(s, dpy, visual)) {
      all.erase(all.begin() + static_cast<ptrdiff_t>(i--));
      continue;
    }
    taken = &s;
  }
  if (!onItsWay) StartShowable(hwnd, width, height);
  if (taken == nullptr) return false;
  taken->inUse = true;
  Settle(*taken);
  *pixels = reinterpret_cast<uint32_t*>(taken->data);
  *stride = width;
  return true;
}

void DesktopReleaseShowable(const uint32_t* pixels) {
  Showable* s = Find(pixels);
  if (s == nullptr) return;
  s->inUse = false;
  const HWND hwnd = s->hwnd;
  Trim(hwnd, kIdleShowables);
}

cairo_surface_t* DesktopShowableSurface(HWND hwnd, const uint32_t* pixels, int32_t width, int32_t height) {
  Showable* s = Find(pixels);
  return s != nullptr && s->inUse && s->hwnd == hwnd && s->width == width && s->height == height ? s->surface : nullptr;
}

void DesktopSettleShowables(HWND hwnd) {
  for (const auto& s : All()) {
    if (s->hwnd == hwnd && s->inUse) Settle(*s);
  }
}

void DesktopShowablePainted(cairo_surface_t* surface) {
  for (const auto& s : All()) {
    if (s->surface == surface) s->readUntil = NextRequest(s->display);
  }
}

bool DesktopShowableSize(cairo_surface_t* surface, int* width, int* height) {
  for (const auto& s : All()) {
    if (s->surface == surface && surface != nullptr) {
      *width = s->width;
      *height = s->height;
      return true;
    }
  }
  return false;
}

void DesktopForgetShowables(HWND hwnd) { Trim(hwnd, 0); }

#else

bool DesktopTakeShowable(HWND, int32_t, int32_t, uint32_t**, int32_t*) { return false; }
void DesktopReleaseShowable(const uint32_t*) {}
cairo_surface_t* DesktopShowableSurface(HWND, const uint32_t*, int32_t, int32_t) { return nullptr; }
void DesktopSettleShowables(HWND) {}
void DesktopShowablePainted(cairo_surface_t*) {}
bool DesktopShowableSize(cairo_surface_t*, int*, int*) { return false; }
void DesktopForgetShowables(HWND) {}

#endif

}  // namespace platform
