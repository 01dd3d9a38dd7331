#include "engine/sprite/tests/fuzz/font_fuzz_targets.h"

#include <cstdlib>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_font.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

void FuzzFontFile(const uint8_t* data, size_t size) {
  ref_ptr<GLibFont> font(new GLibFont());
  ref_ptr<GLibMemStream> stream(new GLibMemStream(const_cast<uint8_t*>(data), uint32_t(size)));
  if (FAILED(font->LoadFontFile(stream.Get()))) {
    Check(font->IsGdiFont() && font->GetInfo()->size == 0);
    Check(FAILED(font->GetGlyph('A', nullptr, nullptr)));
    return;
  }
  Check(!font->IsGdiFont());
  // The codes the first entries of the index name (and one beside each).
  // Each glyph read makes a coder of its own, tens of kilobytes cleared:
  // a few hundred keep an input of a whole font under a second.
  std::vector<uint16_t> codes{0, 'A'};
  for (size_t at = 28; at + 20 <= size && codes.size() < 512; at += 20) {
    const uint16_t code = uint16_t(data[at] | data[at + 1] << 8);
    codes.push_back(code);
    codes.push_back(uint16_t(code + 1));
  }
  for (uint16_t code : codes) {
    GLibGlyphMetrics m{};
    ref_ptr<IGBuffer> cov;
    if (FAILED(font->GetGlyphMetrics(code, cov.PutRef(), &m))) continue;
    Check(cov && cov->GetSize() == uint32_t(m.advance) * uint32_t(m.height));
    ref_ptr<IGBg> image;
    Check(SUCCEEDED(font->GetGlyph(code, image.PutRef(), nullptr)) && image);
    Check(image->GetSizeV()->cx == m.advance && image->GetSizeV()->cy == m.height);
  }
}
