#include "platform/gpu.h"

#include <algorithm>
#include <cctype>

#include "platform/environment.h"
#include "platform/headless/gpu_headless.h"

namespace platform {
namespace {

GpuDriver* g_driver = nullptr;

}  // namespace

GpuDriver* GetGpuDriver() { return g_driver != nullptr ? g_driver : HeadlessGpuDriver(); }

void SetGpuDriver(GpuDriver* driver) { g_driver = driver; }

bool IsSoftwareRendererName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's rasterizers (also under a layered driver that names the one it
  // runs on) and the other known software renderers.
  static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                          "basic render driver", "swiftshader", "lavapipe"};
  return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                     [&](const char* word) { return lower.find(word) != std::string::npos; });
}

bool GpuSoftwareAccepted() { return GetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL") == "1"; }

}  // namespace platform
