// The memory screen: CG gallery and scene replay.
#pragma once

#include "game/screens/memory_screen.h"
