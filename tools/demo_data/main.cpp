// demo_data_gen [--huge-layers SIDE] <output folder>: writes the demo game's
// data there. --huge-layers gives Ena's standing picture hostile layer
// sizes: every layer one SIDE x SIDE picture (HugeLayerStx), which alone
// passes the picture policy and together with the others takes her pose
// past it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/glib_interface_mng.h"
#include "tools/demo_data/generator.h"

namespace {

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--huge-layers SIDE] <output folder>\n", self);
  return 2;
}

bool Generate(const std::string& out, int32_t hugeSide, std::string* error) {
  demo_data::DemoData data;
  if (!demo_data::BuildDemoData(&data, error)) return false;
  if (hugeSide > 0) {
    demo_data::Bytes& ena = data.groups["pic"]["st/st_ena.stx"];
    ena = demo_data::HugeLayerStx(ena, hugeSide, hugeSide, error);
    if (ena.empty()) return false;
  }
  return demo_data::WriteDemoData(data, out, error);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t hugeSide = 0;
  int first = 1;
  if (argc == 4 && std::string(argv[1]) == "--huge-layers") {
    hugeSide = std::atoi(argv[2]);
    if (hugeSide < 1) return Usage(argv[0]);
    first = 3;
  }
  if (argc != first + 1) return Usage(argv[0]);
  std::string error;
  const bool ok = Generate(argv[first], hugeSide, &error);
  GLibReleaseInterfaceMng();
  if (!ok) {
    std::fprintf(stderr, "demo data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
