#include "engine/display/glib_draw_target.h"

#include "engine/core/glib_interface_mng.h"
#include "engine/surface/glib_bg.h"

namespace {
constexpr SIZE kCell{16, 32};
}

GLibDrawTarget2D::GLibDrawTarget2D() : m_dirty(new GLibMultiRects()) { SetUpGrid(); }

GLibDrawTarget2D::~GLibDrawTarget2D() = default;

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
  if (m_bg) m_bg->Create(m_size.cx, m_size.cy, false, true);
  SetUpGrid();
  return S_OK;
}

HRESULT GLibDrawTarget2D::SetClearColor(uint32_t color) {
  m_clearColor = color;
  return S_OK;
}

HRESULT GLibDrawTarget2D::Clear(const RECT* rect) {
  const int opacity = static_cast<int>(m_clearColor >> 24);
  if (opacity == 0 || !m_bg) return S_OK;
  return m_bg->FillRect(m_clearColor & 0x00FFFFFFu, opacity, rect, nullptr, 0);
}
