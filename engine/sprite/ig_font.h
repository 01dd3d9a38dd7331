// Fonts and the font maker, as the rest of the engine calls them: a font is
// set up from a face and a size; the font maker keeps the registered text
// styles (a font plus a decoration) under their style GUIDs.
#pragma once

#include <cstdint>

#include "engine/core/glib_app_services.h"  // CLSID_GLibFont, CLSID_GLibFontMaker, OBJID_IGFontMaker
#include "engine/core/glib_object.h"
#include "platform/types.h"

struct GLibFontStyle;

constexpr GUID STYLEID_Default = GuidFromText("{583F21A5-7F69-4ECB-A57D-B6EB6EC4EC6C}");
constexpr GUID STYLEID_DefaultRuby = GuidFromText("{9DC84D2E-3D74-4B61-ACA5-3227AF9A97E1}");

class IGFont : public IUnknown {
 public:
  // A null face selects the font class's default face.
  virtual HRESULT CreateFromFace(int32_t size, const char* face, int32_t oversampling) = 0;
  ~IGFont() override = default;
};

class IGFontMaker : public IUnknown {
 public:
  // Stores a copy of the style and a counted reference to the font under the
  // id; a later registration under the same id replaces the earlier one.
  virtual HRESULT RegisterStyle(const GUID* styleId, IGFont* font, const GLibFontStyle* style) = 0;
  ~IGFontMaker() override = default;
};
