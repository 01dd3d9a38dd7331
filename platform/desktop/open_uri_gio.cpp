// The desktop's URI opener: GIO hands the address to the default handler
// of its scheme.
#include <gio/gio.h>

#include "platform/desktop/desktop_native.h"
#include "platform/open_uri.h"

namespace platform {

namespace {

bool GioOpen(const char* uri) {
  GError* error = nullptr;
  // The handler looks for the session's bus (and settings store) itself when
  // ours was turned off.
  GAppLaunchContext* context = nullptr;
  if (DesktopSessionBusTurnedOff()) {
    context = g_app_launch_context_new();
    g_app_launch_context_unsetenv(context, "DBUS_SESSION_BUS_ADDRESS");
    if (DesktopSettingsKeptInMemory()) g_app_launch_context_unsetenv(context, "GSETTINGS_BACKEND");
  }
  const gboolean ok = g_app_info_launch_default_for_uri(uri, context, &error);
  if (context != nullptr) g_object_unref(context);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

const UriOpenerDriver kGio{"gio", &GioOpen};

}  // namespace

void InstallGioUriOpener() { SetUriOpenerDriver(&kGio); }

void RemoveGioUriOpener() {
  if (GetUriOpenerDriver() == &kGio) SetUriOpenerDriver(nullptr);
}

}  // namespace platform
