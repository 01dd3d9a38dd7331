// The settings dialog.
#pragma once

#include "game/screens/config_dialog.h"
