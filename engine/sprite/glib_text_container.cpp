/*
 * Renders a text sprite's glyphs through its font maker and can draw the laid-out text onto one
 * picture. It also holds the reveal effects and the per-glyph container. Each frame the
 * container's Update realizes its glyph once, calling RealizeBg and RealizeUnderlayBg, which both
 * go through RenderWith. It then either hands itself to the attribute's reveal effect or places
 * its image sprites itself. The Glyph entry, with its attributes, flags, rectangle and reveal
 * state, belongs to the text sprite. The container only points to it until Orphan or SetCode
 * replaces it.
 */
#include "engine/sprite/glib_text_container.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"

namespace {

// "GLibTextSprite::RealizeBg 定義されていないフォントセットです"
constexpr char kUndefinedStyle[] =
    "GLibTextSprite::RealizeBg \x92\xe8\x8b\x60\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x83\x74\x83\x48"
    "\x83\x93\x83\x67\x83\x5a\x83\x62\x83\x67\x82\xc5\x82\xb7";

// The lowest byte goes to the first field: 0x11223344 gives {0x44, 0x33, 0x22, 0x11}.
GLibFontColor ColorFromBytes(uint32_t c) {
  return GLibFontColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// Never returns. The number tells which step failed: 0 is the cached underlay render, 1 and 2 the
// style lookup for text and ruby, and 3 the decorated underlay render.
[[noreturn]] void UndefinedStyle(int which) { GLibFatalError("%s(%d)", kUndefinedStyle, which); }

}  // namespace

// ---------------------------------------------------------------------------
// Rendering of one glyph and of the whole text

HRESULT GLibTextSprite::RenderWith(Glyph* glyph, const GLibTextStyle& style, bool underlay, IGBg** image, RECT* box,
                                   GLibGlyphMetrics* metrics) {
  // Cleared first, so a caller sees null after any early failure.
  if (image != nullptr) *image = nullptr;
  if (glyph == nullptr || !glyph->attrib || m_fontMaker == nullptr) return E_FAIL;
  const GLibTextAttrib& a = *glyph->attrib;
  const bool ruby = (glyph->flags & GLIB_GLYPH_RUBY) != 0;
  // Ruby glyphs use the ruby style and the ruby override flags, and all other glyphs the text
  // ones.
  const GUID styleId = ruby ? style.rubyStyle : style.textStyle;
  const int32_t colorFlag = ruby ? GLIB_TEXTATTR_RUBY_COLOR : GLIB_TEXTATTR_TEXT_COLOR;
  const int32_t faceFlag = ruby ? GLIB_TEXTATTR_RUBY_FACE : GLIB_TEXTATTR_TEXT_FACE;
  const auto code = static_cast<uint16_t>(glyph->code);

  HRESULT hr;
  // Without a colour or face override, the glyph is rendered from the font maker by style id
  // alone.
  if ((a.flags & (colorFlag | faceFlag)) == 0) {
    // The cached path.
    hr = m_fontMaker->GetFont(code, &styleId, image, box, metrics);
    if (FAILED(hr) && underlay) UndefinedStyle(0);
  } else {
    GLibFontStyle decoration;
    decoration.Clear();
    IGFont* registered = nullptr;
    // A style that is not registered is fatal here, for main images as well as underlays.
    if (FAILED(m_fontMaker->GetStyle(&styleId, &registered, &decoration))) UndefinedStyle(ruby ? 2 : 1);
    ref_ptr<IGFont> font;
    if (registered != nullptr) {
      font = ref_ptr<IGFont>(registered);
      registered->Release();
    }
    // The override colours replace those of the registered style in a copy, so the registered
    // style itself is not changed.
    if (a.flags & colorFlag) {
      decoration.textColor1 = ColorFromBytes(ruby ? a.rubyColor1 : a.textColor1);
      decoration.textColor2 = ColorFromBytes(ruby ? a.rubyColor2 : a.textColor2);
      decoration.flags = (decoration.flags | 0x3u) & ~0xCu;
    }
    if (a.flags & faceFlag) {
      ref_ptr<IGFont> face;
      // If the face font cannot be created, the registered font is kept.
      if (SUCCEEDED(GLibCreateInstance(CLSID_GLibFont, face)) && face) {
        const std::string& name = ruby ? style.rubyFaceName : style.faceName;
        face->CreateFromFace(ruby ? a.rubyFaceSize : a.textFaceSize, name.c_str(), 4);
        font = face;
      }
    }
    hr = m_fontMaker->RenderGlyph(code, font.Get(), &decoration, image, box, metrics);
    if (FAILED(hr) && underlay) UndefinedStyle(3);
  }
  // A failed render still hands back a fresh empty picture when one can be made, so the caller
  // gets something to draw; the result stays E_FAIL.
  if (FAILED(hr) && image != nullptr) {
    if (*image != nullptr) (*image)->Release();
    *image = nullptr;
    ref_ptr<IGBg> empty = GLibNewBg();
    if (empty) empty.CopyTo(image);
    return E_FAIL;
  }
  return hr;
}

HRESULT GLibTextSprite::RealizeBg(Glyph* glyph, IGBg** image, RECT* box, GLibGlyphMetrics* metrics) {
  if (glyph == nullptr || !glyph->attrib) return E_FAIL;
  // Main images use the attribute's text style, and failures are not fatal.
  return RenderWith(glyph, glyph->attrib->textStyle, false, image, box, metrics);
}

HRESULT GLibTextSprite::RealizeUnderlayBg(Glyph* glyph, IGBg** image, RECT* box, GLibGlyphMetrics* metrics) {
  // Returns E_FAIL without rendering when the attribute has no underlay; the container treats that
  // as "no underlay".
  if (glyph == nullptr || !glyph->attrib || !glyph->attrib->underlaySet) return E_FAIL;
  return RenderWith(glyph, glyph->attrib->underlayStyle, true, image, box, metrics);
}

HRESULT GLibTextSprite::RenderToBg(IGBg** out) {
  if (out != nullptr) *out = nullptr;
  // Lays out first, so the glyph rectangles and the sprite size are current before the surface is
  // made.
  Layout();
  const int32_t* size = GetSizeV();
  ref_ptr<IGBg> surface = GLibNewBg();
  if (!surface) return E_FAIL;
  const HRESULT hr = surface->Create(size[0], size[1], true, false);
  if (FAILED(hr)) return hr;
  for (Glyph& g : m_glyphs) {
    if (!g.container) continue;
    ref_ptr<IGBg> image(g.container->GetImage());
    // A glyph whose container has not realized yet is rendered just for this copy.
    if (!image) {
      // Rendered for this copy only: the glyph keeps no image sprite.
      RECT box{0, 0, 0, 0};
      RealizeBg(&g, image.PutRef(), &box, nullptr);
    }
    // Each glyph is copied at full alpha to its rectangle's top-left, whatever its reveal state.
    if (image) surface->Blt(image.Get(), g.rect.left, g.rect.top, 255, nullptr, nullptr, nullptr, 0);
  }
  if (out != nullptr) surface.CopyTo(out);
  return hr;
}

// ---------------------------------------------------------------------------
// Effectors

void GLibTextSpriteEffector::Apply(GLibTextSpriteContainer* container, float progress) {
  if (container == nullptr) return;
  const RECT* r = container->GetGlyphRect();
  // The progress is clamped to 0..1 and rounded: 0.5 gives 127.5, which becomes 128.
  const int alpha = static_cast<int>(std::lround(std::clamp(progress, 0.0f, 1.0f) * 255.0f));
  container->ShowImage(container->GetImageSprite(), r->left, r->top, alpha, container->IsVisible());
  container->ShowImage(container->GetUnderlaySprite(), r->left, r->top, alpha, container->IsVisible());
}

void GLibTextSpriteRiseEffector::Apply(GLibTextSpriteContainer* container, float progress) {
  if (container == nullptr) return;
  const float p = std::clamp(progress, 0.0f, 1.0f);
  const RECT* r = container->GetGlyphRect();
  const int alpha = static_cast<int>(std::lround(p * 255.0f));
  // The offset shrinks as the glyph fades in. With distance 20 and progress 0.25 the image sits 15
  // pixels off its rectangle's top, and at progress 1 it is exactly in place.
  const int y = r->top + static_cast<int>(std::lround((1.0f - p) * static_cast<float>(m_distance)));
  container->ShowImage(container->GetImageSprite(), r->left, y, alpha, container->IsVisible());
  container->ShowImage(container->GetUnderlaySprite(), r->left, y, alpha, container->IsVisible());
}

// ---------------------------------------------------------------------------
// GLibTextSpriteContainer

GLibTextSpriteContainer::GLibTextSpriteContainer(GLibTextSprite* owner) : m_owner(owner) {}

GLibTextSpriteContainer::~GLibTextSpriteContainer() = default;

HRESULT GLibTextSpriteContainer::SetCode(GLibTextSprite::Glyph* glyph) {
  // The main sprite hangs in the text sprite, not in the container, so it must be detached there.
  // The next Update realizes the new glyph.
  if (m_main && m_main->HasParent()) m_main->Detach();
  m_main.Reset();
  m_mainImage.Reset();
  m_glyph = glyph;
  return S_OK;
}

HRESULT GLibTextSpriteContainer::SetGlyphRect(const RECT* rect) {
  if (rect != nullptr) m_rect = *rect;
  return S_OK;
}

const RECT* GLibTextSpriteContainer::GetGlyphRect() { return &m_rect; }

HRESULT GLibTextSpriteContainer::SetGlyphAlpha(int alpha) {
  m_alpha = alpha;
  return S_OK;
}

GLibSpriteBg* GLibTextSpriteContainer::GetImageSprite() { return m_main.Get(); }

// After this, Update and Realize do nothing.
void GLibTextSpriteContainer::Orphan() {
  m_glyph = nullptr;
  m_owner = nullptr;
}

void GLibTextSpriteContainer::Realize() {
  // The image sprites are attached to the container's parent, so nothing is made before the
  // container itself is attached.
  if (m_main || m_glyph == nullptr || m_owner == nullptr) return;
  GLibJob* parent = GetParent();
  if (parent == nullptr) return;

  auto make = [&](bool underlay, ref_ptr<GLibSpriteBg>* sprite, ref_ptr<IGBg>* image, int32_t key) {
    RECT box{0, 0, 0, 0};
    const HRESULT hr = underlay ? m_owner->RealizeUnderlayBg(m_glyph, image->PutRef(), &box, nullptr)
                                : m_owner->RealizeBg(m_glyph, image->PutRef(), &box, nullptr);
    // A missing underlay leaves no sprite. The main image always gets one, because a failed render
    // still yields an empty picture.
    if (underlay && FAILED(hr)) {
      image->Reset();
      return;
    }
    *sprite = GLibNewSpriteBg();
    // If the factory gives nothing, a plain GLibSpriteBg is made directly.
    if (!*sprite) *sprite = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
    (*sprite)->SetImage(image->Get());
    parent->AddChild(sprite->Get(), key);
    // The render box's top-left becomes the origin, which shifts the picture inside the glyph
    // rectangle.
    const float origin[3] = {static_cast<float>(box.left), static_cast<float>(box.top), 0.0f};
    (*sprite)->SetOriginV(origin);
  };
  // The main image takes the container's key plus 2 and the underlay plus 1, so the underlay gets
  // the lower key in the parent.
  make(false, &m_main, &m_mainImage, GetKey() + 2);
  make(true, &m_underlay, &m_underlayImage, GetKey() + 1);
}

void GLibTextSpriteContainer::ReleaseImages() {
  if (m_main && m_main->HasParent()) m_main->Detach();
  if (m_underlay && m_underlay->HasParent()) m_underlay->Detach();
  m_main.Reset();
  m_mainImage.Reset();
  m_underlay.Reset();
  m_underlayImage.Reset();
}

void GLibTextSpriteContainer::OnAttach() {
  GLibSprite::OnAttach();
  // The container stands at its glyph rectangle from the moment it is attached.
  SetPosition(m_rect.left, m_rect.top, 0);
}

void GLibTextSpriteContainer::ShowImage(GLibSpriteBg* sprite, int x, int y, int alpha, bool visible) {
  if (sprite == nullptr) return;
  sprite->SetPosition(x, y, 0);
  sprite->SetAlpha(static_cast<uint8_t>(alpha));
  sprite->SetVisible(visible);
}

void GLibTextSpriteContainer::Update() {
  GLibSprite::Update();
  if (m_glyph == nullptr || m_owner == nullptr) return;
  // Realization is lazy: the first Update after attach, or after SetCode, renders the glyph.
  if (!m_main) Realize();
  if (m_glyph->attrib && m_glyph->attrib->revealEffect) {
    // With an effect, the effect alone places and shows both image sprites. The alpha set by the
    // reveal turns into a progress, so 255 gives 1.0.
    m_glyph->attrib->revealEffect->Apply(this, static_cast<float>(m_alpha) / 255.0f);
    return;
  }
  ShowImage(m_main.Get(), m_rect.left, m_rect.top, m_alpha, IsVisible());
  ShowImage(m_underlay.Get(), m_rect.left, m_rect.top, m_alpha, IsVisible());
}
