// Until the real screen lands: one frame, then back.
#include "engine/core/glib_wait_frame.h"
#include "game/screens/avg_memory_screen.h"

AVGMemoryScreen::AVGMemoryScreen() = default;
AVGMemoryScreen::~AVGMemoryScreen() = default;
void AVGMemoryScreen::Create(uint32_t) {}
void AVGMemoryScreen::Run() { GLibWaitFrame(); }
void AVGMemoryScreen::Destroy() {}
