// Window message numbers, styles and codes (defined by the platform layer,
// which translates native events into them).
#pragma once

#include "platform/window_messages.h"
