// Text sprite markup under hostile input, shared by the fuzz programs (the
// sprite's own markup, the game's message markup) and the tests that replay
// their fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/ref_ptr.h"

class GLibTextSprite;

// Publishes what a text sprite needs (an engine clock and a font maker of
// box glyphs, 20 pixels a double-byte character) in the current interface
// manager; again after a new manager.
void TextFuzzEnvironment();
// A text sprite for one input: the first byte sets its width (16 to 526
// pixels), justification and growth; the rest is the text.
ref_ptr<GLibTextSprite> TextFuzzSprite(const uint8_t* data, size_t size, std::string* text);
// Lays the sprite out, reveals and renders it.
void TextFuzzShow(GLibTextSprite* sprite);
// The bytes as the sprite's markup (colours, ruby, new lines).
void TextFuzzMarkup(const uint8_t* data, size_t size);
