// Writes the window icons as C++ source: the pixels the program carries.
//   window_icon_gen OUTPUT.cpp
#include <cstdio>
#include <string>

#include "game/assets/window_icon_art.h"

namespace {

bool WriteArray(std::FILE* f, const char* name, int size) {
  const std::vector<uint32_t> pixels = game_assets::DrawWindowIcon(size);
  std::fprintf(f, "const uint32_t %s[%d] = {\n", name, size * size);
  for (size_t i = 0; i < pixels.size(); ++i)
    std::fprintf(f, "0x%08Xu,%s", static_cast<unsigned>(pixels[i]), (i + 1) % 8 == 0 ? "\n" : "");
  return std::fprintf(f, "};\n") > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_icon_gen OUTPUT.cpp\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 1;
  bool ok = std::fprintf(f,
                         "// Made by window_icon_gen at build time; do not edit.\n"
                         "#include \"game/assets/window_icons.h\"\n\n"
                         "namespace game_assets {\nnamespace {\n") > 0;
  ok = ok && WriteArray(f, "kBig", game_assets::kWindowIconBigSize);
  ok = ok && WriteArray(f, "kSmall", game_assets::kWindowIconSmallSize);
  ok = ok && std::fprintf(f,
                          "}  // namespace\n\n"
                          "WindowIcon WindowIconBig() { return {kWindowIconBigSize, kBig}; }\n"
                          "WindowIcon WindowIconSmall() { return {kWindowIconSmallSize, kSmall}; }\n\n"
                          "}  // namespace game_assets\n") > 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
