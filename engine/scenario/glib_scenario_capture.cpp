// Screen captures (JPEG with Exif data in the screenshot folder) and the
// save thumbnail kept with the save point.
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace {

// The display's whole logical screen as last drawn, or null.
IGBg* ScreenSurface() {
  // Looks the display up through the interface manager; a failure at any step yields null, so
  // callers skip the capture instead of failing.
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(OBJID_IGDisplay, &found)) || found == nullptr) return nullptr;
  auto* display = GLibCastInterface<IGDisplayDevice>(found);
  found->Release();  // its publisher keeps it
  if (display == nullptr) return nullptr;
  // A display without a draw target also gives null.
  IGDrawTarget* target = display->GetDrawTarget();
  return target != nullptr ? target->GetBg() : nullptr;
}

// Maps the config text to an encoder quality: "economy" 20, "standard" 50, "fine" 80; any other
// text, including an empty or unknown one, gets 100.
int32_t JpegQuality(const std::string& setting) {
  if (setting == "economy") return 20;
  if (setting == "standard") return 50;
  if (setting == "fine") return 80;
  return 100;
}

// Asks the app's special folder for the screenshot path of this file name; when the app is not a
// GLibApp or has no special folder, the bare name is returned, which resolves against the working
// directory.
std::string CaptureFolderPath(const std::string& name) {
  if (auto* app = dynamic_cast<GLibApp*>(GLibGetApp())) {
    if (GLibSpecialFolder* folder = app->GetSpecialFolder()) return folder->GetScreenshotPath(name.c_str());
  }
  return name;
}

// Double quotes cannot stand inside a quoted value: they become single ones.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? '\'' : c;
  return out + "\"";
}

}  // namespace

// Takes the current screen into the save point's thumbnail. An existing thumbnail is drawn over in
// place; otherwise the spare made by PrepareThumbnail is used, or a new surface is made. Every
// outcome returns S_OK, so a missing screen, a disabled setting or a failed copy only leaves the
// thumbnail as it was.
HRESULT GLibScenario::CaptureThumbnailNow() {
  IGBg* screen = ScreenSurface();
  if (screen == nullptr) return S_OK;
  IGCDBDataLong* enabled = GLibFindCDBLong(m_system.Get(), "savedata/thumbnail");
  // The setting "savedata/thumbnail" in the system tree switches the feature; an absent setting
  // counts as off.
  if (enabled == nullptr || enabled->GetValue() == 0) return S_OK;
  if (m_savePoint.thumbnail) {
    // The surface already held is drawn into at the origin, so no new surface is made.
    m_savePoint.thumbnail->Blt(screen, 0, 0, 255, nullptr, nullptr, nullptr, 0);
  } else {
    ref_ptr<IGBg> copy = m_thumbnailSpare ? m_thumbnailSpare : GLibNewBg();
    // The spare is given up whether or not the copy then works, so each spare serves at most one
    // capture.
    m_thumbnailSpare.Reset();
    // A failed copy drops the surface and leaves the save point without a thumbnail.
    if (!copy || FAILED(copy->Copy(screen))) return S_OK;
    m_savePoint.thumbnail = copy;
  }
  return S_OK;
}

// Makes a blank surface the size of the screen ahead of time, so a later CaptureThumbnailNow can
// copy into it instead of allocating. Nothing is done when a thumbnail or spare already exists,
// when thumbnails are off, or when the screen has no positive size.
void GLibScenario::PrepareThumbnail() {
  if (m_savePoint.thumbnail || m_thumbnailSpare) return;
  IGBg* screen = ScreenSurface();
  IGCDBDataLong* enabled = GLibFindCDBLong(m_system.Get(), "savedata/thumbnail");
  if (screen == nullptr || enabled == nullptr || enabled->GetValue() == 0) return;
  int w = 0;
  int h = 0;
  screen->GetSize(&w, &h);
  ref_ptr<IGBg> spare = GLibNewBg();
  if (w <= 0 || h <= 0 || !spare || FAILED(spare->Create(w, h, false, false))) return;
  m_thumbnailSpare = spare;
}

// The int argument is ignored and so is the capture's result; the due flag is cleared either way,
// so the capture is not retried.
HRESULT GLibScenario::CaptureThumbnail(int32_t) {
  CaptureThumbnailNow();
  m_savePoint.thumbnailDue = false;
  return S_OK;
}

HRESULT GLibScenario::SaveScreenShot() {
  // The stamp is two digits each of year, month and day, an underscore, then two digits each of
  // hour, minute and second, so the names sort by time.
  const platform::LocalTime now = platform::GetLocalTime();
  const std::string stamp = GLibFormatString("%02d%02d%02d_%02d%02d%02d", now.year % 100, now.month, now.day,
                                             now.hour, now.minute, now.second);
  // The first free digit of this second; when all ten are taken the newest
  // picture goes over the one with 9, so the latest capture is never the lost one.
  std::string path;
  // Names take the form cap<stamp><n>.jpg, with n from 0 to 9.
  for (int n = 0; n <= 9; ++n) {
    path = CaptureFolderPath("cap" + stamp + std::to_string(n) + ".jpg");
    if (platform::GetPathType(path.c_str()) == platform::PathType::kNone) break;
  }

  ref_ptr<IGBgSaver> saver;
  // Without a JPEG saver the whole capture fails before the screen is read.
  if (FAILED(GLibCreateInstance(CLSID_GLibJPEGSaver, saver)) || !saver) return E_FAIL;
  IGBg* screen = ScreenSurface();
  if (screen == nullptr) return E_FAIL;

  IGCDBNode* sys = m_system.Get();
  const std::string product = GLibScFindString(sys, "app/productname_a");
  // Quality comes from the user's config and the Exif texts come from the system tree.
  std::string option = GLibFormatString("<jpeg quality=%d baseline=enable method=float>",
                                        JpegQuality(GLibScFindString(GetConfigCDB(), "system/jpeg_quality")));
  option += "<exif";
  // Each value passes through Quoted, so a double quote in a product name cannot end the attribute
  // early.
  option += " description=" + Quoted("'" + product + "' screenshot.");
  option += " maker=" + Quoted(GLibScFindString(sys, "app/manufacture"));
  option += " software=" + Quoted(product);
  option += " copyright=" + Quoted(GLibScFindString(sys, "app/copyright"));
  option += " artist=" + Quoted(GLibScFindString(sys, "app/manufactureURL"));
  // "この画像は「%s」のスクリーンキャプチャーです。"
  option += " usercomment=" +
            Quoted("\x82\xb1\x82\xcc\x89\xe6\x91\x9c\x82\xcd\x81\x75" + GLibScFindString(sys, "app/productname") +
                   "\x81\x76\x82\xcc\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x4c\x83\x83\x83\x76\x83\x60\x83\x83"
                   "\x81\x5b\x82\xc5\x82\xb7\x81\x42");
  // The Exif time is the calendar time narrowed to 32 bits, and it closes the exif tag.
  option += GLibFormatString(" time=%u>", static_cast<uint32_t>(platform::GetCalendarTime()));
  saver->SetOption(option.c_str());

  // Encoded here; the disk's part is the writer thread's, so the frame of a
  // capture never waits for it.
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  // Save must return exactly 1; any other result counts as failure.
  if (saver->Save(image.Get(), screen) != 1) return E_FAIL;
  // The buffer is sized from the stream and then trimmed to what Read actually returned, so a
  // short read never leaves trailing zero bytes in the file.
  std::string bytes(image->GetSize(), '\0');
  image->Seek(0);
  if (!bytes.empty()) bytes.resize(image->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // The bytes are moved into the queued write, and its bool result becomes S_OK or E_FAIL.
  return GLibWriteFileBehind(path.c_str(), std::move(bytes)) ? S_OK : E_FAIL;
}
