// demo_data_gen <output folder>: writes the demo game's data there.
#include <cstdio>
#include <string>

#include "engine/core/glib_interface_mng.h"
#include "tools/demo_data/generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::string error;
  const bool ok = demo_data::GenerateDemoData(argv[1], &error);
  GLibReleaseInterfaceMng();
  if (!ok) {
    std::fprintf(stderr, "demo data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
