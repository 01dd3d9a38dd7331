// Pictures for the screens' tests: a PGX file of one colour with pattern
// cells and named layer rectangles (left, top, right, bottom).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/director/tests/director_env.h"

namespace screens_test {

struct Layer {
  std::string name;
  int32_t index;
  RECT rect;
};

director_test::Bytes MakeLayoutPgx(int w, int h, uint32_t argb, int patterns = 1, const std::vector<Layer>& layers = {});

}  // namespace screens_test
