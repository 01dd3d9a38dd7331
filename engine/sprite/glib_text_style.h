// What a text attribute carries: the registered styles that draw the text and
// its ruby, two spacing values and two face names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

class GLibTextStyle {
 public:
  GLibTextStyle() { Init(); }
  ~GLibTextStyle() = default;
  GLibTextStyle(const GLibTextStyle&) = default;
  GLibTextStyle& operator=(const GLibTextStyle&) = default;

  // Empties both face names, then Set(STYLEID_Default, STYLEID_DefaultRuby, 0, 10).
  void Init();
  // Stores the four values; both face names become the default mincho face.
  HRESULT Set(const GUID& textStyle, const GUID& rubyStyle, int32_t pitch, int32_t spacing);

  int32_t pitch = 0;
  int32_t spacing = 10;
  GUID textStyle{};
  GUID rubyStyle{};
  std::string faceName;      // CP932
  std::string rubyFaceName;  // CP932
};
