// Every storage test runs with a process interface manager that knows the
// buffer and CDB node classes, as the engine's factory table provides them.
#include "engine/storage/tests/storage_env.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/storage/glib_cdb_node.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"

namespace storage_test {

// Counts the entries whose file name platform::IsTemporaryName accepts; directory_iterator throws
// if the folder cannot be opened.
int TemporariesIn(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += platform::IsTemporaryName(e.path().filename().string());
  return n;
}

// The buffer is sized from GetSize, then cut to what Read returned. Read is skipped for an empty
// stream, whose buffer has no storage to hand it.
Bytes ReadAll(IGStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

ref_ptr<GLibMemStream> MemStreamOf(const Bytes& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  // Write is likewise skipped for empty bytes, and Seek(0) leaves the stream ready to read from
  // the start.
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->Seek(0);
  return s;
}

std::string TempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::path(test_support::TestHome()) / "storage_tests";
  // The folder name joins suite, test and name, so each test gets its own folder, and remove_all
  // clears what an earlier run left before it is made again.
  dir /= std::string(info->test_suite_name()) + "." + info->name() + "." + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

namespace {

class StorageEnvironment : public ::testing::Environment {
 public:
  // A global test environment runs SetUp once before the first test and TearDown after the last,
  // so one manager serves every test in the binary.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(GLibCreateInterfaceMng()));
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    ASSERT_NE(mng, nullptr);
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};

// The initializer registers the environment during static initialization, before any test runs,
// and googletest takes ownership of it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StorageEnvironment());

}  // namespace
}  // namespace storage_test
