// The game's message markup: ruby over kanji runs, explicit ruby, emphasis
// dots, the chosen hero name and the emotion marks, turned into plain
// appends of a text sprite.
#pragma once

#include <string>

#include "game/assets/game_assets.h"
#include "platform/types.h"

class GLibTextSprite;
class IGScPlayer;

// Private codes of the game font: seven emotion marks, then the long dash.
constexpr int32_t AVG_EMOTION_FIRST = 0x9880;
constexpr int32_t AVG_EMOTION_DASH = 0x9887;
static_assert(AVG_EMOTION_DASH - AVG_EMOTION_FIRST + 1 == game_assets::kGaijiMarkCount,
              "one glyph picture for each private code");

// Replaces "（" + word + "）" marks and "――" by their private codes.
void ReplaceEmotionMarks(std::string& text);

// Appends the marked-up text to the sprite (never clears it). A null player
// disables name substitution. 0, or E_FAIL on a markup error: the text read
// until then is still appended plainly and one line is logged.
HRESULT AddMessageText(GLibTextSprite* sprite, const char* text, IGScPlayer* player);
