#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/glib_interface_mng.h"
#include "platform/module.h"

namespace {

constexpr GUID kModuleClass = GuidFromText("{77777777-0000-0000-0000-000000000001}");

std::string ModulePath(const char* kind) { return std::string(TEST_MODULE_DIR) + "/test_module_" + kind + ".so"; }

// True while the library is mapped into the process.
bool IsLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetModuleFolder(TEST_MODULE_DIR);
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    mng = GLibGetInterfaceMng();
  }
  void TearDown() override {
    GLibReleaseInterfaceMng();
    platform::SetModuleFolder("./module/");
  }
  IGInterfaceMng* mng = nullptr;
};

TEST_F(ModuleTest, LoadedModuleJoinsTheHostAndGoesLast) {
  const std::string path = ModulePath("good");
  ASSERT_EQ(mng->LoadModule(path.c_str()), S_OK);
  EXPECT_TRUE(IsLoaded(path));
  ASSERT_NE(mng->GetFactory(kModuleClass), nullptr);
  IUnknown* made = nullptr;
  ASSERT_EQ(mng->CreateInstance(kModuleClass, &made), S_OK);
  // Published objects and the factory are both code of the module: shutdown
  // must release them before it unloads the library.
  mng->SetObject(kModuleClass, made);
  made->Release();

  EXPECT_EQ(mng->LoadModule(path.c_str()), GLIB_S_MODULE_LOADED);
  GLibReleaseInterfaceMng();
  EXPECT_FALSE(IsLoaded(path));  // the second load left no extra count behind
}

TEST_F(ModuleTest, FailuresLeaveNothingLoaded) {
  struct Row {
    const char* kind;
    HRESULT expected;
  };
  for (const Row& row : {Row{"noentry", GLIB_E_MODULE}, Row{"failing", static_cast<HRESULT>(0x80017777u)},
                         Row{"missing", GLIB_E_MODULE}}) {
    SCOPED_TRACE(row.kind);
    const std::string path = ModulePath(row.kind);
    EXPECT_EQ(mng->LoadModule(path.c_str()), row.expected);
    EXPECT_FALSE(IsLoaded(path));
  }
}

TEST_F(ModuleTest, OnlyTheModuleFolderIsAccepted) {
  platform::SetModuleFolder(TEST_MODULE_DIR "/elsewhere");
  const std::string path = ModulePath("good");
  EXPECT_EQ(mng->LoadModule(path.c_str()), GLIB_E_MODULE);
  EXPECT_FALSE(IsLoaded(path));
  platform::SetModuleFolder(TEST_MODULE_DIR);
  // A path that climbs out of the folder and back in resolves inside it.
  const std::string roundabout = std::string(TEST_MODULE_DIR) + "/../test_modules/test_module_good.so";
  EXPECT_EQ(mng->LoadModule(roundabout.c_str()), S_OK);
  const std::string outside = std::string(TEST_MODULE_DIR) + "/../CMakeFiles";
  EXPECT_EQ(mng->LoadModule(outside.c_str()), GLIB_E_MODULE);
}

}  // namespace
