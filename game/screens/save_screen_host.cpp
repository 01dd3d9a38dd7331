#include "game/screens/save_screen_host.h"

#include "engine/core/ref_ptr.h"
#include "engine/display/glib_bg_info.h"
#include "engine/surface/glib_bg.h"

namespace {
SaveScreenHost* g_host = nullptr;
}

void SetSaveScreenHost(SaveScreenHost* host) { g_host = host; }
SaveScreenHost* GetSaveScreenHost() { return g_host; }
IGScPlayer* SaveScreenPlayer() { return g_host != nullptr ? g_host->Player() : nullptr; }

static void DefaultShrink(IGBg* source, IGBg* destination) {
  if (source == nullptr || destination == nullptr) return;
  int w = 0, h = 0;
  destination->GetSize(&w, &h);
  const SIZE size{w, h};
  IGBg* shrunk = nullptr;
  if (FAILED(GLibShrinkBg(source, &size, &shrunk)) || shrunk == nullptr) return;
  int sw = 0, sh = 0;
  shrunk->GetSize(&sw, &sh);
  uint32_t* const* out = destination->GetLines();
  const uint32_t* const* in = shrunk->GetLinesConst();
  for (int y = 0; y < h && y < sh; ++y) {
    for (int x = 0; x < w && x < sw; ++x) out[y][x] = in[y][x];
  }
  shrunk->Release();
}

void SaveScreenShrink(IGBg* source, IGBg* destination) {
  if (g_host != nullptr) {
    g_host->Shrink(source, destination);
  } else {
    DefaultShrink(source, destination);
  }
}

void SaveScreenHost::Shrink(IGBg* source, IGBg* destination) { DefaultShrink(source, destination); }
