/*
 * Tests the process-wide interface manager: its factory map keyed by class GUID, its object map of
 * published services, its creation and release through GLibCreateInterfaceMng and
 * GLibReleaseInterfaceMng, and the order in which it lets go of singleton containers and objects
 * at shutdown. NamedFactory makes Recorded probes, whose reference events go to the shared
 * Events() log as name:count entries that tests read to see when an object reaches a count. The
 * InterfaceMngTest fixture creates the manager before each test and releases it after, so each
 * test starts with only the services the manager publishes on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_debug.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_instance_mng.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/tests/services_test_util.h"

using services_test::Events;
using services_test::IGProbe;
using services_test::Recorded;

namespace {

constexpr GUID kClassA = GuidFromText("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kClassB = GuidFromText("{21111111-2222-3333-4444-555555555555}");
constexpr GUID kObjA = GuidFromText("{31111111-2222-3333-4444-555555555555}");

// Factory that names what it makes and can be told to fail.
class NamedFactory : public IGFactory {
  GLIB_IUNKNOWN_IMPL
 public:
  // When destroyed is given, the destructor sets it so a test can see that a refused factory was
  // freed.
  explicit NamedFactory(std::string name, bool* destroyed = nullptr) : m_name(std::move(name)), m_destroyed(destroyed) {}
  ~NamedFactory() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }
  // made counts every call, failed ones included, so a test can tell whether the manager asked the
  // factory at all.
  IUnknown* CreateInstance() override {
    ++made;
    if (fail) return nullptr;
    return new Recorded(m_name);
  }
  bool fail = false;
  int made = 0;

 private:
  std::string m_name;
  bool* m_destroyed;
};

// Reads the probe's name through its IGProbe interface.
std::string NameOf(IUnknown* object) { return GLibCastInterface<IGProbe>(object)->Name(); }

class InterfaceMngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must succeed here; a second create while a manager exists is refused (see
    // SecondCreateIsRefused).
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    mng = GLibGetInterfaceMng();
    Events().clear();
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
  IGInterfaceMng* mng = nullptr;
};

TEST_F(InterfaceMngTest, FirstFactoryWinsAndSecondIsRefused) {
  auto* first = new NamedFactory("first");
  bool secondGone = false;
  auto* second = new NamedFactory("second", &secondGone);
  EXPECT_EQ(mng->RegisterFactory(kClassA, first), S_OK);
  // The second registration also returns S_OK, but the first factory keeps the slot and the second
  // gets no reference.
  EXPECT_EQ(mng->RegisterFactory(kClassA, second), S_OK);
  EXPECT_EQ(first->GetRefCount(), 1);   // the manager's reference
  EXPECT_EQ(second->GetRefCount(), 0);  // refused: not retained
  EXPECT_EQ(mng->GetFactory(kClassA), first);

  IUnknown* made = nullptr;
  ASSERT_EQ(mng->CreateInstance(kClassA, &made), S_OK);
  EXPECT_EQ(NameOf(made), "first");
  // The new object carries one reference, owned by the caller, which releases it next.
  EXPECT_EQ(static_cast<Recorded*>(GLibCastInterface<IGProbe>(made))->Count(), 1);
  made->Release();
  // second was never retained, so one AddRef and Release pair takes it to 0 and destroys it.
  second->AddRef();
  second->Release();
  EXPECT_TRUE(secondGone);
}

TEST_F(InterfaceMngTest, NullFactoryBlocksItsGuid) {
  // Registering nullptr fills the slot, so later registrations for kClassA are refused like any
  // second one.
  EXPECT_EQ(mng->RegisterFactory(kClassA, nullptr), S_OK);
  auto* late = new NamedFactory("late");
  // The test keeps late alive itself because the refused registration takes no reference.
  late->AddRef();
  EXPECT_EQ(mng->RegisterFactory(kClassA, late), S_OK);
  EXPECT_EQ(mng->GetFactory(kClassA), nullptr);
  IUnknown* keep = reinterpret_cast<IUnknown*>(0x1234);
  // With an empty slot CreateInstance returns E_FAIL, leaves the out pointer as it was and never
  // asks late.
  EXPECT_EQ(mng->CreateInstance(kClassA, &keep), E_FAIL);
  EXPECT_EQ(keep, reinterpret_cast<IUnknown*>(0x1234));
  EXPECT_EQ(late->made, 0);
  late->Release();
}

TEST_F(InterfaceMngTest, FailedCreationLeavesThePointerUntouched) {
  auto* failing = new NamedFactory("never");
  failing->fail = true;
  mng->RegisterFactory(kClassB, failing);
  IUnknown* const sentinel = reinterpret_cast<IUnknown*>(0x5678);
  struct Row {
    const GUID* clsid;
    HRESULT expected;
  };
  // kClassA has no factory in this test and gives E_FAIL; kClassB has one that returns nullptr and
  // gives GLIB_E_NOOBJECT; both leave out unchanged.
  for (const Row& row : {Row{&kClassA, E_FAIL}, Row{&kClassB, GLIB_E_NOOBJECT}}) {
    IUnknown* out = sentinel;
    EXPECT_EQ(mng->CreateInstance(*row.clsid, &out), row.expected);
    EXPECT_EQ(out, sentinel);
  }
  // Pins the numeric value of the error code.
  EXPECT_EQ(static_cast<uint32_t>(GLIB_E_NOOBJECT), 0x80010002u);
}

TEST_F(InterfaceMngTest, PublishReplaceAndWithdraw) {
  IUnknown* const sentinel = reinterpret_cast<IUnknown*>(0x9);
  IUnknown* out = sentinel;
  EXPECT_EQ(mng->SetObject(kObjA, nullptr), S_OK);  // never published: nothing happens
  EXPECT_EQ(mng->GetObject(kObjA, &out), E_FAIL);
  EXPECT_EQ(out, sentinel);

  bool aGone = false;
  auto* a = new Recorded("a", &aGone);
  auto* b = new Recorded("b");
  mng->SetObject(kObjA, a);
  // Publishing the object already in the entry takes no second reference.
  mng->SetObject(kObjA, a);  // same object again: still one map reference
  EXPECT_EQ(a->Count(), 1);
  // Replacing a releases the map's only reference to it, which destroys it.
  mng->SetObject(kObjA, b);
  EXPECT_TRUE(aGone);
  ASSERT_EQ(mng->GetObject(kObjA, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(b));
  // One reference from the map and one handed out by GetObject.
  EXPECT_EQ(b->Count(), 2);
  out->Release();

  mng->SetObject(kObjA, nullptr);
  out = sentinel;
  EXPECT_EQ(mng->GetObject(kObjA, &out), E_FAIL);
  EXPECT_EQ(out, sentinel);
  // Withdrawing with nullptr releases the map's reference, and b's last event shows its count
  // reaching 0.
  EXPECT_EQ(Events().back(), "b:0");
}

TEST_F(InterfaceMngTest, GuidsOfOneFoldShareAnEntry) {
  const GUID g1 = GuidFromText("{0E40FCAF-C5E0-491E-ADA3-8169C3E0C735}");
  const GUID g2 = GuidFromText("{0E40FCAF-C5E0-491E-C3A3-8169ADE0C735}");  // Data4[0] and [4] swapped
  // Data1 one greater and Data3 one less than a third GUID: also one fold.
  const GUID g3 = GuidFromText("{0E40FCB0-C5E0-491D-ADA3-8169C3E0C735}");
  // GLibFoldGUID reduces a GUID to 32 bits, the key both maps use, so GUIDs with equal folds reach
  // one entry; here g1, g2 and g3 all fold to 0x45A58E6B.
  ASSERT_EQ(GLibFoldGUID(g1), 0x45A58E6Bu);
  ASSERT_EQ(GLibFoldGUID(g2), GLibFoldGUID(g1));
  ASSERT_EQ(GLibFoldGUID(g3), GLibFoldGUID(g1));
  // g1 is the debug service's id, already in both maps.
  EXPECT_NE(mng->GetFactory(g2), nullptr);
  IUnknown* out = nullptr;
  ASSERT_EQ(mng->GetObject(g3, &out), S_OK);
  // The object found through g3 is the manager's own debug service.
  EXPECT_EQ(GLibCastInterface<IGIfDebug>(out), mng->GetIfDebug());
  out->Release();
}

TEST_F(InterfaceMngTest, SecondCreateIsRefused) {
  // The refused create leaves the existing manager as the process pointer.
  EXPECT_EQ(GLibCreateInterfaceMng(), E_FAIL);
  EXPECT_EQ(GLibGetInterfaceMng(), mng);
}

TEST_F(InterfaceMngTest, InitPublishesItsOwnServices) {
  EXPECT_NE(mng->GetIfDebug(), nullptr);
  IUnknown* found = nullptr;
  ASSERT_EQ(mng->GetObject(OBJID_IGInstanceMng, &found), S_OK);
  // The object published under OBJID_IGInstanceMng is a GLibInstanceMng.
  auto* instances = dynamic_cast<GLibInstanceMng*>(found);
  ASSERT_NE(instances, nullptr);
  EXPECT_EQ(instances->GetCount(), 1u);  // the debug service's container
  found->Release();
  EXPECT_NE(mng->GetFactory(OBJID_IGInstanceMng), nullptr);
}

TEST_F(InterfaceMngTest, ModuleEntryRefusesWhenAManagerExists) {
  auto* first = new NamedFactory("first");
  mng->RegisterFactory(kClassA, first);
  // With a manager already set, the module entry returns E_FAIL and changes neither the factory
  // map nor the process pointer.
  EXPECT_EQ(GLibInterfaceInitProc(mng), E_FAIL);
  EXPECT_EQ(mng->GetFactory(kClassA), first);
  EXPECT_EQ(GLibGetInterfaceMng(), mng);
}

TEST_F(InterfaceMngTest, AllocAndFree) {
  void* block = mng->Alloc(64);
  ASSERT_NE(block, nullptr);
  // Writing all 64 bytes uses the whole block before it is handed back to Free.
  std::memset(block, 0xAB, 64);
  mng->Free(block);
}

TEST_F(InterfaceMngTest, CreateInstanceHelperFillsOrEmptiesThePointer) {
  mng->RegisterFactory(kClassA, new NamedFactory("made"));
  ref_ptr<IGProbe> out;
  // The helper fills a typed ref_ptr; the object's count is 1, so the ref_ptr holds the only
  // reference.
  ASSERT_EQ(GLibCreateInstance(kClassA, out), S_OK);
  ASSERT_TRUE(out.IsValid());
  EXPECT_EQ(out->Name(), "made");
  EXPECT_EQ(static_cast<Recorded*>(out.Get())->Count(), 1);

  // On failure the helper empties the ref_ptr, releasing the object it held, whose last event
  // shows count 0.
  EXPECT_EQ(GLibCreateInstance(kClassB, out), E_FAIL);
  EXPECT_FALSE(out.IsValid());
  // Copying an empty ref_ptr yields an empty one.
  ref_ptr<IGProbe> copy(out);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(Events().back(), "made:0");
}

// Adopting a host: a manager made outside the process pointer.
TEST(InterfaceMngAdoptTest, ModuleEntryAdoptsTheHostWithoutAReference) {
  // Runs without the fixture, so no manager may exist on entry.
  ASSERT_EQ(GLibGetInterfaceMng(), nullptr);
  auto* host = new GLibInterfaceMngClass();
  host->AddRef();
  // The host is initialised while holding only the test's reference, before the module entry
  // adopts it.
  host->Init();
  EXPECT_EQ(GLibInterfaceInitProc(host), S_OK);
  EXPECT_EQ(GLibGetInterfaceMng(), host);
  // Adoption takes no reference: the count stays at the test's 1.
  EXPECT_EQ(host->GetRefCount(), 1);
  GLibReleaseInterfaceMng();  // drops the adopted pointer only
  EXPECT_EQ(GLibGetInterfaceMng(), nullptr);
  EXPECT_EQ(host->GetRefCount(), 1);
  // The test's own release is the one that destroys the host.
  host->Release();
}

TEST(InterfaceMngShutdownTest, ContainersGoNewestFirstThenTheObjectMap) {
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  Events().clear();
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  auto* a = new Recorded("a");
  auto* b = new Recorded("b");
  auto* plain = new Recorded("plain");
  mng->SetObject(GuidFromText("{A0000000-0000-0000-0000-000000000001}"), a);
  mng->SetObject(GuidFromText("{A0000000-0000-0000-0000-000000000002}"), b);
  mng->SetObject(GuidFromText("{A0000000-0000-0000-0000-000000000003}"), plain);
  // Containers made in the order a, b.
  GLibIfSingleton<IGProbe>::Get(GuidFromText("{A0000000-0000-0000-0000-000000000001}"));
  GLibIfSingleton<IUnknown>::Get(GuidFromText("{A0000000-0000-0000-0000-000000000002}"));
  EXPECT_EQ(a->Count(), 2);
  EXPECT_EQ(b->Count(), 2);

  Events().clear();
  GLibReleaseInterfaceMng();
  ASSERT_GE(Events().size(), 5u);
  // Containers are released newest first, b then a, each dropping its object to 1; the object map
  // then releases all three in an order the test does not fix, so the remaining events are sorted
  // before comparing.
  EXPECT_EQ(Events()[0], "b:1");
  EXPECT_EQ(Events()[1], "a:1");
  std::vector<std::string> rest(Events().begin() + 2, Events().end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"a:0", "b:0", "plain:0"}));
  // Each singleton's holder is emptied by the release.
  EXPECT_EQ(GLibIfSingleton<IGProbe>::Holder().Get(), nullptr);
  EXPECT_EQ(GLibIfSingleton<IUnknown>::Holder().Get(), nullptr);
}

// A service that withdraws something at its destruction reaches a manager
// that is still in a consistent state.
TEST(InterfaceMngShutdownTest, ObjectsMayUseTheManagerWhileTheyGo) {
  class Withdrawing : public Recorded {
   public:
    Withdrawing() : Recorded("withdrawing") {}
    ~Withdrawing() override {
      // Runs inside GLibReleaseInterfaceMng while the object map is being released, yet the
      // process pointer is still set.
      IGInterfaceMng* mng = GLibGetInterfaceMng();
      EXPECT_NE(mng, nullptr);
      if (mng == nullptr) return;
      IUnknown* out = nullptr;
      // By now the second GUID's entry is no longer served, so the lookup fails.
      EXPECT_EQ(mng->GetObject(GuidFromText("{B0000000-0000-0000-0000-000000000002}"), &out), E_FAIL);
      // Withdrawing an entry that is already gone is accepted during shutdown.
      mng->SetObject(GuidFromText("{B0000000-0000-0000-0000-000000000002}"), nullptr);
      mng->AddRef();
      mng->Release();  // must not destroy the manager a second time
    }
  };
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  mng->SetObject(GuidFromText("{B0000000-0000-0000-0000-000000000001}"), new Withdrawing());
  mng->SetObject(GuidFromText("{B0000000-0000-0000-0000-000000000002}"), new Recorded("other"));
  GLibReleaseInterfaceMng();
  // The process pointer is cleared once the release is over.
  EXPECT_EQ(GLibGetInterfaceMng(), nullptr);
}

TEST(InterfaceMngGuardTest, GuardCreatesAndReleases) {
  {
    // GLibInterfaceMng creates the manager when constructed and releases it when the scope ends.
    GLibInterfaceMng guard;
    EXPECT_NE(GLibGetInterfaceMng(), nullptr);
  }
  EXPECT_EQ(GLibGetInterfaceMng(), nullptr);
}

}  // namespace
