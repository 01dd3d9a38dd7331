// Pictures the game's own screens cannot do without (the question window and
// its buttons, the message window's layout, the choice plate). One that does
// not load has been named in the picture manager's box; a plain stand-in of
// its size, cells and layers takes its place for the rest of the application's run, so that
// the screen still shows its text and its buttons still work, and the box is
// not shown again each time the screen opens.
#pragma once

#include <initializer_list>

#include "engine/core/ref_ptr.h"

class IGBg;

ref_ptr<IGBg> LoadScreenPicture(const char* path);

// Puts the screen pictures `paths` in the picture cache, decoded on helpers
// (one with a stand-in is left alone). On the real clock frames go on until
// they are decoded, so that the frame which shows them does not decode them;
// a run on the virtual clock waits within its frame and keeps its frame count.
void DecodeScreenPicturesAhead(std::initializer_list<const char*> paths);
