// Until the real menu bar lands: no items; it keeps its mode.
#include "game/app/avg_menubar.h"

AVGMenubar::AVGMenubar() = default;
AVGMenubar::~AVGMenubar() = default;
void AVGMenubar::Build() {}
void AVGMenubar::SetMode(int32_t mode) { GLibMenubar::SetMode(mode); }

AVGMenubarMng::AVGMenubarMng() = default;
AVGMenubarMng::~AVGMenubarMng() = default;
