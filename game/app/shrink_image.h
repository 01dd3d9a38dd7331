// Area-averaging reduction of a 32-bit picture, for thumbnails.
#pragma once

class IGBg;

// Fills the whole destination from the source with the average colour each
// destination pixel covers (alpha 0). A destination as wide as the source
// or wider is left untouched.
void ShrinkImage(IGBg* source, IGBg* destination);
