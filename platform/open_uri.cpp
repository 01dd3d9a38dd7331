/*
 * Checks an address for control bytes and an allowed scheme, then hands it to the installed
 * driver. The headless driver appends it to a mutex-guarded list that tests read back or clear.
 */
#include "platform/open_uri.h"

#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex g_lock;
std::vector<std::string> g_opened;

bool HeadlessOpen(const char* uri) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_opened.emplace_back(uri);
  return true;
}

const UriOpenerDriver kHeadless{"headless", &HeadlessOpen};
const UriOpenerDriver* g_driver = &kHeadless;

bool Acceptable(const char* uri) {
  if (uri == nullptr) return false;
  for (const char* p = uri; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return std::strncmp(uri, "https://", 8) == 0 || std::strncmp(uri, "http://", 7) == 0 ||
         std::strncmp(uri, "file://", 7) == 0;
}

}  // namespace

// Null falls back to the headless driver, so g_driver is never null when OpenUri calls through it.
void SetUriOpenerDriver(const UriOpenerDriver* driver) { g_driver = driver != nullptr ? driver : &kHeadless; }

const UriOpenerDriver* GetUriOpenerDriver() { return g_driver; }

bool OpenUri(const char* uri) {
  if (!Acceptable(uri)) return false;
  return g_driver->open(uri);
}

std::vector<std::string> HeadlessOpenedUris() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_opened;
}

void ClearHeadlessOpenedUris() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_opened.clear();
}

}  // namespace platform
