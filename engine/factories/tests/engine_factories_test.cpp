/*
 * Checks the engine factory table through a real interface manager. The fixture installs the table
 * before creating the manager, so the manager's Init runs it, and undoes both afterwards. The
 * tests cover a new object per request from plain factories, the first factories surviving a
 * second run, a factory under each of the 35 GUIDs written out, a run with no manager, the font
 * and font-maker rows, and the secure manager handing out one shared object.
 */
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
  // Installing must come first: a manager created before the hook is set would start with no
  // engine factories.
  void SetUp() override {
    GLibInstallEngineFactories();
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    mng = GLibGetInterfaceMng();
  }
  // The manager is released before the hook is cleared. The no-manager test depends on no manager
  // being left behind.
  void TearDown() override {
    GLibReleaseInterfaceMng();
    GLibSetEngineFactoryTable(nullptr);
  }
  IGInterfaceMng* mng = nullptr;
};

TEST_F(EngineFactoriesTest, InitRunsTheTable) {
  // These five classes are registered outside any feature macro, so they exist in every build.
  for (const GUID* clsid : {&CLSID_GLibBuffer, &CLSID_GLibIfCash, &CLSID_GLibIfCash2, &CLSID_GLibIfCash3,
                            &CLSID_GLibCounter}) {
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(mng->CreateInstance(*clsid, &a), S_OK);
    ASSERT_EQ(mng->CreateInstance(*clsid, &b), S_OK);
    EXPECT_NE(a, b);  // a plain factory makes a new object per request
    // AddRef returning 2 shows each object was handed out with a count of 1. The two Releases on
    // a, plus the one on b, bring both back to zero.
    EXPECT_EQ(a->AddRef(), 2);  // handed out with count 1
    a->Release();
    a->Release();
    b->Release();
  }
}

TEST_F(EngineFactoriesTest, SecondRunKeepsTheFirstFactories) {
  IGFactory* before = mng->GetFactory(CLSID_GLibCounter);
  ASSERT_NE(before, nullptr);
  // Every row meets a GUID that already has a factory, yet the result is still S_OK and the
  // factory pointer is unchanged.
  EXPECT_EQ(GLibRegisterEngineFactories(), S_OK);  // every row refused
  EXPECT_EQ(mng->GetFactory(CLSID_GLibCounter), before);
}

TEST_F(EngineFactoriesTest, EveryRowIsRegisteredUnderItsClassGuid) {
  // The GUIDs as the table gives them, not the constants of the code: a
  // mistyped constant would make every creation by that GUID fail.
  struct Row {
    int row;
    GUID clsid;
  };
  // Row numbers match the trailing numbers in GLibRegisterEngineFactories.
  const Row rows[] = {
      {1, GuidFromText("{27DEA9DA-50D9-40E4-AE7C-212DD5A4CBD8}")},  // GLibBuffer
      {2, GuidFromText("{16678C6F-6371-411C-90DB-2C1E8E68DDA2}")},  // GLibWindow
      {3, GuidFromText("{32011AE3-E50D-4617-A762-88D67FFD39C4}")},  // GLibBgMng
      {4, GuidFromText("{C4DC0E44-FD25-42C3-BD6C-ACC5311F02F5}")},  // GLibIfCash
      {5, GuidFromText("{A43E20F6-ACB4-4541-81A8-73C505A164A0}")},  // GLibIfCash2
      {6, GuidFromText("{0D6BE235-65D8-4506-A1EB-21F83FD27FCF}")},  // GLibIfCash3
      {7, GuidFromText("{C11E5FEE-FF3B-4F17-AD66-CC3D2B45AB5A}")},  // GLibCounter
      {8, GuidFromText("{6D0C70E4-81EE-44A4-9BE0-E7FB5EBD5EBB}")},  // GLibRootJob
      {9, GuidFromText("{76325993-C73A-4076-947D-749677A573A9}")},  // GLibMouse
      {10, GuidFromText("{4A9DE709-7E6C-40C8-92AA-F0871A0BA6C7}")},  // GLibInput
      {11, GuidFromText("{07543150-28E5-42B1-AD29-6E73E43449C5}")},  // GLibFont
      {12, GuidFromText("{AC731F82-E109-4020-8ABF-F843600011BF}")},  // GLibFontMaker
      {13, GuidFromText("{AB2AF5E2-0979-40AC-B9D3-FAAE37C2AA7F}")},  // GLibImageEffector
      {14, GuidFromText("{8CE43E8D-0EB8-4AEB-8F04-F0654A681543}")},  // GLibCDBNode
      {15, GuidFromText("{9125B0FF-5004-40DE-8449-D3E52E0C6F95}")},  // GLibArchive2
      {16, GuidFromText("{5125D981-20C2-4829-BD37-A2CAAD185A35}")},  // GLibStreamMng
      {17, GuidFromText("{5026B60E-1FDD-4B70-8AD7-68D99820DBCD}")},  // GLibAlphaMap
      {18, GuidFromText("{AAA10809-83AD-441A-8FF1-768D13CF1892}")},  // GLibDisplayDx9
      {19, GuidFromText("{752A5A53-14DC-485E-8329-A54DA2996B38}")},  // GLibDrawTarget2D
      {20, GuidFromText("{9C5D811E-9F7C-409D-9ED8-A71D0DE83490}")},  // GLibSpriteBg
      {21, GuidFromText("{5BFEBB9A-BB39-4E28-8C10-664025DBD011}")},  // GLibSpriteBox
      {22, GuidFromText("{22E6AACA-B550-4176-ACD1-83E96D948E4F}")},  // GLibSpriteEffector
      {23, GuidFromText("{8962BA1F-A7DF-42C0-84AC-88A60A449EC9}")},  // GLibPcmDecorder
      {24, GuidFromText("{0DE4B913-D369-4DA6-B07C-69B41739E3DB}")},  // GLibPcmDevice
      {25, GuidFromText("{713A7C21-FE77-43BF-931F-8514DE9D8C54}")},  // GLibMusicMng
      {26, GuidFromText("{193FF264-D198-4E2E-93D1-6B350536E2F9}")},  // GLibSeMng
      {27, GuidFromText("{DC8228A3-C240-4778-849F-A60ABF55ED48}")},  // GLibBg
      {28, GuidFromText("{40E6C2C3-8D92-4F89-A7E0-50C8BD2878D5}")},  // GLibPGXLoader
      {29, GuidFromText("{A39F11A3-B07D-43A9-A97B-3055A23C44C2}")},  // GLibPGXSaver
      {30, GuidFromText("{74B886BF-3E71-40FC-B3D5-4EE90B7AA019}")},  // GLibBMPLoader
      {31, GuidFromText("{CD5FE492-F2AB-44CD-A07C-6BE10171BDB0}")},  // GLibJPEGLoader
      {32, GuidFromText("{D79AF1A0-4C1C-42A4-A9B7-8BAFF64D07B8}")},  // GLibJPEGSaver
      {33, GuidFromText("{4018AD2A-55E8-4264-A67E-1DC29BE65D9E}")},  // GLibPNGLoader
      {34, GuidFromText("{BFBE3A25-CFBA-47DE-B6EF-6853E362B4FF}")},  // GLibJGXSaver
      {35, GuidFromText("{4C564EFB-DE86-4847-9FEE-B9756ABE0D1E}")},  // GLibSecureMng
  };
  for (const Row& r : rows) {
    // The row number goes into the failure message, so a missing registration names its row.
    EXPECT_NE(mng->GetFactory(r.clsid), nullptr) << "row " << r.row;
  }
}

// A plain TEST gets no fixture, so no manager exists. The assert makes sure one has not leaked in
// from elsewhere.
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
  // A cache limit of 1000 and a non-null font list show the instance was fully set up on creation,
  // not left at bare defaults.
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
