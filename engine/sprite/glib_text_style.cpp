/*
 * Resets a text attribute to the default text and ruby styles, with pitch 0 and spacing 10. Set
 * stores its four arguments and always points both face names at kMinchoFace.
 */
#include "engine/sprite/glib_text_style.h"

#include "engine/sprite/ig_font.h"

namespace {
// CP932 name of the proportional mincho face.
constexpr const char kMinchoFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9";
}  // namespace

void GLibTextStyle::Init() {
  faceName.clear();
  rubyFaceName.clear();
  Set(STYLEID_Default, STYLEID_DefaultRuby, 0, 10);
}

HRESULT GLibTextStyle::Set(const GUID& text, const GUID& ruby, int32_t newPitch, int32_t newSpacing) {
  textStyle = text;
  rubyStyle = ruby;
  pitch = newPitch;
  spacing = newSpacing;
  faceName = kMinchoFace;
  rubyFaceName = kMinchoFace;
  return S_OK;
}
