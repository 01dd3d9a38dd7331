// Opens a web address or file URI with the desktop's default handler. The
// address goes to the handler as one argument: no shell ever sees it. The
// headless driver (the default) only records the request.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct UriOpenerDriver {
  const char* name;
  // True when a handler took the address.
  bool (*open)(const char* uri);
};

// Installs a driver (null restores the headless one).
void SetUriOpenerDriver(const UriOpenerDriver* driver);
const UriOpenerDriver* GetUriOpenerDriver();

// Only "http:", "https:" and "file:" addresses without control characters
// are passed on; anything else is refused (false).
bool OpenUri(const char* uri);

// What the headless driver was asked to open, oldest first.
std::vector<std::string> HeadlessOpenedUris();
void ClearHeadlessOpenedUris();

}  // namespace platform
