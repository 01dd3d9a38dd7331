// Every hostile file kept under the display test data is replayed through
// every picture reader and every consumer of layout info: each fails or
// draws nothing, quickly, with no sanitizer report. Files named "layout_*"
// are pictures that load but whose layout info is out of range.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/tests/fuzz/picture_fuzz_targets.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_bg.h"
#include "engine/sprite/tests/fuzz/layout_fuzz_targets.h"
#include "engine/surface/glib_picture_limits.h"
#include "tests/support/patience.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostileReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    GLibSetBadDataLogging(false);
  }
  void TearDown() override {
    GLibSetBadDataLogging(true);
    GLibReleaseInterfaceMng();
  }
};

TEST_F(HostileReplayTest, EveryKeptInputFailsFast) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(PETALLAMP_HOSTILE_DATA)) files.push_back(e.path());
  ASSERT_GE(files.size(), 10u);
  for (const auto& path : files) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    const std::string name = path.filename().string();
    const uint64_t reportsBefore = GLibGetBadDataReports().count;
    const auto start = std::chrono::steady_clock::now();
    // Aborts on a picture beyond the size policy or a layout value that escapes its checks.
    FuzzEveryPictureReader(bytes.data(), bytes.size());
    FuzzLayoutPicture(bytes.data(), bytes.size());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A guard against the hangs these inputs once caused (seconds to half a
    // minute), loose enough for a loaded machine; each takes a few ms.
    EXPECT_LT(ms, test_support::PatienceMs(2000)) << name;
    EXPECT_GT(GLibGetBadDataReports().count, reportsBefore) << name << ": refused without a log line";
  }
}

}  // namespace
