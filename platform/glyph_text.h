// Text conversions the glyph drivers share (platform-internal).
#pragma once

#include <string>

#include "platform/folders.h"

namespace platform {

// CP932 text as UTF-8, character by character through the code table;
// bytes that are no character are left out.
std::string Cp932TextToUtf8(const char* cp932);

inline std::string Utf8TextToCp932(const std::string& utf8, bool* ok) { return Utf8ToCp932(utf8, ok); }

}  // namespace platform
