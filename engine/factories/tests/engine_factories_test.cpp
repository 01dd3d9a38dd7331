#include <gtest/gtest.h>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"

#if PETALLAMP_HAVE_SCRAMBLER
#include "engine/scrambler/glib_secure.h"
#endif
#if PETALLAMP_HAVE_SPRITE
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_maker.h"
#endif

namespace {

class EngineFactoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GLibInstallEngineFactories();
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    mng = GLibGetInterfaceMng();
  }
  void TearDown() override {
    GLibReleaseInterfaceMng();
    GLibSetEngineFactoryTable(nullptr);
  }
  IGInterfaceMng* mng = nullptr;
};

TEST_F(EngineFactoriesTest, InitRunsTheTable) {
  for (const GUID* clsid : {&CLSID_GLibBuffer, &CLSID_GLibIfCash, &CLSID_GLibIfCash2, &CLSID_GLibIfCash3,
                            &CLSID_GLibCounter}) {
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(mng->CreateInstance(*clsid, &a), S_OK);
    ASSERT_EQ(mng->CreateInstance(*clsid, &b), S_OK);
    EXPECT_NE(a, b);  // a plain factory makes a new object per request
    EXPECT_EQ(a->AddRef(), 2);  // handed out with count 1
    a->Release();
    a->Release();
    b->Release();
  }
}

TEST_F(EngineFactoriesTest, SecondRunKeepsTheFirstFactories) {
  IGFactory* before = mng->GetFactory(CLSID_GLibCounter);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(GLibRegisterEngineFactories(), S_OK);  // every row refused
  EXPECT_EQ(mng->GetFactory(CLSID_GLibCounter), before);
}

TEST(EngineFactoriesNoMngTest, RunWithoutAManagerReturnsZero) {
  ASSERT_EQ(GLibGetInterfaceMng(), nullptr);
  EXPECT_EQ(GLibRegisterEngineFactories(), S_OK);  // factories made and let go again
}

#if PETALLAMP_HAVE_SPRITE
TEST_F(EngineFactoriesTest, FontAndFontMakerRows) {
  ref_ptr<IGFont> font = GLibNewFont();
  ASSERT_TRUE(font);
  EXPECT_NE(dynamic_cast<GLibFont*>(font.Get()), nullptr);
  IUnknown* maker = nullptr;
  ASSERT_EQ(mng->CreateInstance(CLSID_GLibFontMaker, &maker), S_OK);
  auto* typed = dynamic_cast<GLibFontMaker*>(maker);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetCacheLimit(), 1000u);  // its cache came from the table too
  EXPECT_NE(typed->GetFontList(), nullptr);
  maker->Release();
}
#endif

#if PETALLAMP_HAVE_SCRAMBLER
TEST_F(EngineFactoriesTest, SecureManagerIsOneInstance) {
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(mng->CreateInstance(CLSID_GLibSecureMng, &a), S_OK);
  ASSERT_EQ(mng->CreateInstance(CLSID_GLibSecureMng, &b), S_OK);
  EXPECT_EQ(a, b);
  // The factory's reference plus one per request.
  EXPECT_EQ(a->AddRef(), 4);
  a->Release();
  a->Release();
  b->Release();
}
#endif

}  // namespace
