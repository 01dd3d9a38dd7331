// The scrambler manager: registration, lookup by identifier and random picks.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/glib_helpers.h"
#include "engine/scrambler/tests/scrambler_test_util.h"
#include "platform/clock.h"
#include "platform/random.h"

using namespace sectest;

namespace {

// A stand-in variant that records its identifier and counts references.
class FakeSecure : public IGSecure {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++refs; }
  int32_t Release() override { return --refs; }  // owned by the test
  HRESULT Encode(IGBuffer*, IGBuffer**) override { return E_FAIL; }
  HRESULT Decode(IGBuffer*, IGBuffer**) override { return E_FAIL; }
  const GUID* GetId() override { return &id; }
  void SetId(const GUID& g) override { id = g; }
  int32_t refs = 0;
  GUID id{};
};

// Built through the Empty tag constructor; the test below expects such a manager to start with no
// identifiers, so every entry comes from AddSecure.
class EmptySecureMng : public GLibSecureMng {
 public:
  EmptySecureMng() : GLibSecureMng(Empty{}) {}
};

// A different identifier with the same fold: Data1 and Data3 enter the fold as a sum.
GUID SameFold(const GUID& g) {
  // Data1 rises by one and Data3 falls by one, so their sum is unchanged: {11111111-2222-3333-...}
  // becomes {11111112-2222-3332-...}; the cast keeps Data3 at 16 bits when it wraps.
  GUID o = g;
  o.Data1 += 1;
  o.Data3 = static_cast<uint16_t>(o.Data3 - 1);
  return o;
}

class SecMngTest : public ::testing::Test {
 protected:
  // The interfaces member is declared before mng, so it exists before SetUp builds the manager and
  // outlives TearDown's release.
  void SetUp() override {
    mng = new GLibSecureMng();
    // This reference is the fixture's own; TearDown's Release balances it.
    mng->AddRef();
  }
  void TearDown() override { mng->Release(); }
  ScopedInterfaceMng interfaces;
  GLibSecureMng* mng = nullptr;
};

}  // namespace

TEST_F(SecMngTest, RegistersEveryVariantOnceInOrder) {
  // 1764 is 7 choices of A times 6 of B times 7 of X times 6 of Y, with B never equal to A and Y
  // never equal to X.
  EXPECT_EQ(mng->GetSecureCount(), 1764);
  EXPECT_EQ(mng->GetSecureId(-1), nullptr);
  EXPECT_EQ(mng->GetSecureId(1764), nullptr);
  std::set<std::vector<uint8_t>> bytes;
  std::set<uint32_t> folds;
  bool headerFound = false;
  // Every index must match the pinned table at the same place, and both the raw bytes and the
  // folds must be distinct, since lookups are keyed by fold.
  for (int k = 0; k < 1764; ++k) {
    const GUID* id = mng->GetSecureId(k);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, sec_tables::kSecureIds[k]);
    const auto* p = reinterpret_cast<const uint8_t*>(id);
    bytes.insert(std::vector<uint8_t>(p, p + 16));
    folds.insert(GLibFoldGUID(*id));
    headerFound = headerFound || *id == GUID_ArchiveHeaderScrambler;
  }
  EXPECT_EQ(bytes.size(), 1764u);
  EXPECT_EQ(folds.size(), 1764u);
  EXPECT_TRUE(headerFound);
  // Nothing went to the first list.
  EXPECT_EQ(mng->GetRandomFirstListId(), nullptr);
}

TEST_F(SecMngTest, IdentifiersArePinned) {
  // Stored in every archive and save file: these must never change.
  EXPECT_EQ(mng->GetSecureId(0)->Data1, 0x0C93A971u);
  EXPECT_EQ(*mng->GetSecureId(1763), GuidFromText("{DD783CE1-C519-4C7E-A9CD-C8354AA31425}"));
  EXPECT_EQ(GUID_ArchiveHeaderScrambler, GuidFromText("{248D2686-3201-4B4F-997C-7868B00BC1DD}"));
}

TEST_F(SecMngTest, GetSecureHandsOutTheSameVariantWithOneMoreReference) {
  const GUID id = *mng->GetSecureId(300);
  IGSecure* a = nullptr;
  IGSecure* b = nullptr;
  ASSERT_EQ(mng->GetSecure(id, &a), S_OK);
  // AddRef minus one reads the current count without a getter; the Release right after undoes it.
  const int32_t afterFirst = a->AddRef() - 1;
  a->Release();
  ASSERT_EQ(mng->GetSecure(id, &b), S_OK);
  EXPECT_EQ(a, b);
  // The second GetSecure must add exactly one reference to the same object.
  EXPECT_EQ(b->AddRef() - 1, afterFirst + 1);
  b->Release();
  EXPECT_EQ(*a->GetId(), id);
  // One Release for each successful GetSecure.
  a->Release();
  b->Release();
}

TEST_F(SecMngTest, UnknownIdentifierFailsAndChangesNothing) {
  GUID unknown = GuidFromText("{00000000-0000-0000-0000-000000000001}");
  // A non-null sentinel shows that a failed lookup leaves the out pointer untouched.
  IGSecure* const sentinel = reinterpret_cast<IGSecure*>(uintptr_t{0x5678});
  // The second attempt checks that the first failure registered nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    IGSecure* out = sentinel;
    EXPECT_EQ(mng->GetSecure(unknown, &out), static_cast<HRESULT>(0x80004005u));
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(mng->GetSecureCount(), 1764);
  }
  // An identifier of a registered fold finds that variant: keys are folds.
  const GUID registered = *mng->GetSecureId(42);
  IGSecure* found = nullptr;
  // The query identifier differs from the registered one, yet the variant still reports its
  // registered identifier.
  ASSERT_EQ(mng->GetSecure(SameFold(registered), &found), S_OK);
  EXPECT_EQ(*found->GetId(), registered);
  found->Release();
}

TEST_F(SecMngTest, RandomPicksComeFromTheRegistrationAndResolve) {
  for (int n = 0; n < 300; ++n) {
    const GUID* id = mng->GetRandomId();
    ASSERT_NE(id, nullptr);
    ref_ptr<IGSecure> v;
    ASSERT_EQ(mng->GetSecure(*id, v.PutRef()), S_OK);
    EXPECT_EQ(*v->GetId(), *id);
  }
}

// A pick is the engine generator's next draw modulo the list length.
TEST_F(SecMngTest, RandomPickIsTheNextDrawModuloTheCount) {
  // The draws recorded under seed 777 are replayed by reseeding, so each GetRandomId consumes
  // exactly one of them.
  platform::SeedRandom(777);
  std::vector<int32_t> draws;
  for (int n = 0; n < 200; ++n) draws.push_back(platform::Random());
  platform::SeedRandom(777);
  for (int32_t r : draws) {
    const GUID* id = mng->GetRandomId();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, *mng->GetSecureId(static_cast<int32_t>(GLibSecurePickIndex(r, 1764)))) << r;
  }
}

TEST(SecMng, PickIndexCoversEveryIndexWithNineteenOrEighteenDraws) {
  std::vector<int> hits(1764, 0);
  // The 32768 draws 0..0x7FFF are 1764 * 18 + 1016, so indices 0 to 1015 get 19 hits and the rest
  // get 18.
  for (int32_t r = 0; r <= 0x7FFF; ++r) ++hits[static_cast<size_t>(GLibSecurePickIndex(r, 1764))];
  for (size_t k = 0; k < hits.size(); ++k) ASSERT_EQ(hits[k], k < 1016 ? 19 : 18) << k;
  // A count of zero yields -1 instead of an index.
  EXPECT_EQ(GLibSecurePickIndex(12345, 0), -1);
}

TEST(SecMng, EmptyManagerPicksNothingAndAddSecureFilesByFold) {
  // Declared before mng, so they are destroyed after its destructor releases them.
  FakeSecure first, second, listed;  // outlive the manager, which releases them
  EmptySecureMng mng;
  mng.AddRef();
  EXPECT_EQ(mng.GetRandomId(), nullptr);
  EXPECT_EQ(mng.GetRandomFirstListId(), nullptr);
  EXPECT_EQ(mng.GetSecureId(0), nullptr);

  const GUID id = GuidFromText("{11111111-2222-3333-4444-555555555555}");
  // AddSecure stamps the identifier through SetId and takes one reference.
  EXPECT_EQ(mng.AddSecure(id, &first, false), S_OK);
  EXPECT_EQ(first.id, id);
  EXPECT_EQ(first.refs, 1);

  // Same fold, other bytes: replaces the variant, lists the identifier again.
  const GUID twin = SameFold(id);
  // The twin shares the fold, so the old variant's reference is dropped, while the count grows
  // because the identifier is listed again.
  EXPECT_EQ(mng.AddSecure(twin, &second, false), S_OK);
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 1);
  EXPECT_EQ(mng.GetSecureCount(), 2);
  IGSecure* out = nullptr;
  ASSERT_EQ(mng.GetSecure(id, &out), S_OK);
  EXPECT_EQ(out, &second);
  out->Release();

  // The first list counts after the second.
  const GUID other = GuidFromText("{99999999-8888-7777-6666-555555555555}");
  // The final true places this entry in the first list, which is indexed after the earlier entries
  // and is the only source of GetRandomFirstListId.
  EXPECT_EQ(mng.AddSecure(other, &listed, true), S_OK);
  EXPECT_EQ(mng.GetSecureCount(), 3);
  EXPECT_EQ(*mng.GetSecureId(1), twin);
  EXPECT_EQ(*mng.GetSecureId(2), other);
  EXPECT_EQ(*mng.GetRandomFirstListId(), other);
  EXPECT_EQ(mng.GetSecureId(3), nullptr);
  // mng lives on the stack: its destructor drops the map's references.
}

TEST(SecMng, SingleInstanceFactoryBuildsOneManagerOnFirstRequest) {
  ScopedInterfaceMng interfaces;
  auto* factory = new GLibFactorySigleton<GLibSecureMng>();
  GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibSecureMng, factory);
  // With the virtual clock fixed at 4242, the seed taken at first creation is known.
  platform::SetVirtualClock(true);
  platform::SetClockTime(4242);
  ref_ptr<IGSecureMng> a;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibSecureMng, a), S_OK);
  const int32_t r1 = platform::Random();
  ref_ptr<IGSecureMng> b;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibSecureMng, b), S_OK);
  const int32_t r2 = platform::Random();
  // The singleton factory returns one manager for both requests.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(b->GetSecureCount(), 1764);
  // Seeded once, from the clock, by the first request only.
  platform::SeedRandom(4242);
  const int32_t e1 = platform::Random();
  const int32_t e2 = platform::Random();
  // Distinct draws make the two comparisons below able to detect a reseed by the second request.
  ASSERT_NE(e1, e2);
  EXPECT_EQ(r1, e1);
  EXPECT_EQ(r2, e2);
  // Restores the real clock for later tests.
  platform::SetVirtualClock(false);
}
