// Small helpers shared by the storage units: new buffers and the Shift-JIS
// lead-byte test.
#pragma once

#include <cstdint>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/ref_ptr.h"

// Lead byte of a double-byte character in code page 932.
constexpr bool GLibIsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A new empty buffer (CLSID_GLibBuffer); no object when creation failed.
ref_ptr<IGBuffer> GLibNewBuffer();
