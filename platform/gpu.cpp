#include "platform/gpu.h"

#include "platform/headless/gpu_headless.h"

namespace platform {
namespace {

GpuDriver* g_driver = nullptr;

}  // namespace

GpuDriver* GetGpuDriver() { return g_driver != nullptr ? g_driver : HeadlessGpuDriver(); }

void SetGpuDriver(GpuDriver* driver) { g_driver = driver; }

}  // namespace platform
