// The demo-data generator: builds every file of the demo game in memory and
// writes the three layouts the game can run on.
//
//   <out>/config.cfg, pic.dat, scenario.dat, se.dat, voice.dat, music.dat,
//         patch.dat                   one archive per group, and a patch
//   <out>/data/config.cfg, data.dat, patch.dat      one archive for all
//   <out>/loose/config.cfg, pic/, scenario/, ...    loose folders
//   <out>/bcs/scenario/*.bcs                        BCS twins of the tables
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace demo_data {

using Bytes = std::vector<uint8_t>;
// Member path -> bytes, in byte order of the paths.
using FileMap = std::map<std::string, Bytes>;

// Every file of the demo data, by group ("pic", "scenario", "se", "voice",
// "music", "patch", "bcs"). Deterministic: the same bytes on every call.
struct DemoData {
  std::map<std::string, FileMap> groups;
};

// The seed of the engine's generator before each piece of work.
inline constexpr uint32_t kDemoSeed = 0x1A2B3C4Du;

// The engine services the writers need (interface manager with the engine's
// factories, the scrambler manager); safe to call more than once.
bool EnsureEngine(std::string* error);

bool BuildDemoData(DemoData* data, std::string* error);

// Writes all layouts below `outDir` (created when missing). Each file is
// written to a temporary name and renamed into place, so a failure leaves
// earlier files whole. False with the cause in `error`.
bool WriteDemoData(const DemoData& data, const std::string& outDir, std::string* error);

// BuildDemoData then WriteDemoData.
bool GenerateDemoData(const std::string& outDir, std::string* error);

// The standing picture `stx` (an archive whose "info" tree names its layers)
// with every layer one PGX picture of width x height, its pixels coded at
// the coder's greatest expansion (a flag byte and eight references of 18
// bytes): each layer passes the picture policy on its own, the pose they
// make does not, and the file holds one picture for all of them. Empty with
// the cause in `error` when `stx` cannot be read.
Bytes HugeLayerStx(const Bytes& stx, int32_t width, int32_t height, std::string* error);

// Names of the archives of the first layout, in writing order.
std::vector<std::string> ArchiveNames();

}  // namespace demo_data
