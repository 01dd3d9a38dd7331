/*
 * Tests GLibIfSingleton, a holder per interface type that answers Get from the interface manager's
 * container. The first Get for a type fixes its answer, null included. Publish puts an object in
 * both the holder and the manager, and withdraws it when given nullptr. Get with a class GUID
 * creates the object through a registered factory and publishes it. Each fixture builds a fresh
 * manager in SetUp and releases it in TearDown, and the last test runs without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_instance_mng.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/tests/services_test_util.h"

using services_test::Events;
using services_test::IGProbe;
using services_test::Recorded;

namespace {

// One service type per test, so that each test starts from an empty holder.
struct IGServiceA : IGProbe {};
struct IGServiceB : IGProbe {};
struct IGServiceC : IGProbe {};
struct IGServiceD : IGProbe {};
struct IGServiceE : IGProbe {};

// A minimal reference-counted service: the count starts at 0, QueryInterface always fails, and
// each Release logs name:count to Events, deleting the object at zero.
template <class I>
class Service : public I {
 public:
  explicit Service(std::string name) : m_impl(std::move(name)) {}
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++m_count; }
  int32_t Release() override {
    const int32_t n = --m_count;
    Events().push_back(m_impl + ":" + std::to_string(n));
    if (n == 0) delete this;
    return n;
  }
  const std::string& Name() const override { return m_impl; }
  int32_t Count() const { return m_count; }

 private:
  std::string m_impl;
  int32_t m_count = 0;
};

// Default-constructible so a GLibFactory can build it.
class ServiceE : public Service<IGServiceE> {
 public:
  ServiceE() : Service<IGServiceE>("created") {}
};

constexpr GUID kObj1 = GuidFromText("{C0000000-0000-0000-0000-000000000001}");
constexpr GUID kObj2 = GuidFromText("{C0000000-0000-0000-0000-000000000002}");
constexpr GUID kClassE = GuidFromText("{C0000000-0000-0000-0000-0000000000E0}");

class IfSingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    mng = GLibGetInterfaceMng();
    Events().clear();
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
  // Set in SetUp from the manager just created.
  IGInterfaceMng* mng = nullptr;
};

TEST_F(IfSingletonTest, GetAnswersFromTheContainer) {
  auto* s = new Service<IGServiceA>("a");
  // SetObject takes one reference of its own.
  mng->SetObject(kObj1, s);
  EXPECT_EQ(s->Count(), 1);
  IGServiceA* first = GLibIfSingleton<IGServiceA>::Get(kObj1);
  EXPECT_EQ(first, s);
  EXPECT_EQ(s->Count(), 2);  // the container's reference
  EXPECT_EQ(GLibIfSingleton<IGServiceA>::Get(kObj1), first);
  EXPECT_EQ(GLibIfSingleton<IGServiceA>::Get(kObj2), first);  // the GUID matters only once
  EXPECT_EQ(s->Count(), 2);
}

TEST_F(IfSingletonTest, EarlyGetKeepsAnsweringNull) {
  EXPECT_EQ(GLibIfSingleton<IGServiceB>::Get(kObj1), nullptr);
  mng->SetObject(kObj1, new Service<IGServiceB>("b"));
  // The null from the earlier Get is kept even once the object exists.
  EXPECT_EQ(GLibIfSingleton<IGServiceB>::Get(kObj1), nullptr);
}

TEST_F(IfSingletonTest, PublishReplacesAndWithdraws) {
  auto* a = new Service<IGServiceC>("a");
  auto* b = new Service<IGServiceC>("b");
  a->AddRef();
  GLibIfSingleton<IGServiceC>::Publish(kObj1, a);
  EXPECT_EQ(a->Count(), 3);  // ours, the map's, the container's
  GLibIfSingleton<IGServiceC>::Publish(kObj1, b);
  EXPECT_EQ(a->Count(), 1);  // lost both the map's and the container's
  EXPECT_EQ(GLibIfSingleton<IGServiceC>::Get(kObj1), b);
  IUnknown* out = nullptr;
  // GetObject hands out a new reference, released below along with the test's own reference on a.
  ASSERT_EQ(mng->GetObject(kObj1, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(b));
  out->Release();
  a->Release();

  // Publishing nullptr withdraws b from both the holder and the manager, and its last reference
  // goes, logged as b:0.
  GLibIfSingleton<IGServiceC>::Publish(kObj1, nullptr);
  EXPECT_EQ(GLibIfSingleton<IGServiceC>::Get(kObj1), nullptr);
  EXPECT_EQ(mng->GetObject(kObj1, &out), E_FAIL);
  EXPECT_EQ(Events().back(), "b:0");
}

TEST_F(IfSingletonTest, LookupOrCreatePublishesTheNewObject) {
  // The factory is registered under a class GUID; Get with both GUIDs builds through it and
  // registers the result under the object GUID.
  mng->RegisterFactory(kClassE, new GLibFactory<ServiceE>());
  IGServiceE* made = GLibIfSingleton<IGServiceE>::Get(kObj2, kClassE);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name(), "created");
  IUnknown* out = nullptr;
  ASSERT_EQ(mng->GetObject(kObj2, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(made));
  EXPECT_EQ(static_cast<ServiceE*>(made)->Count(), 3);  // map, container, ours
  out->Release();
}

TEST_F(IfSingletonTest, ShutdownReleasesContainersNewestFirst) {
  mng->SetObject(kObj1, new Service<IGServiceD>("clock"));
  mng->SetObject(kObj2, new Service<IGServiceA>("display"));
  GLibIfSingleton<IGServiceD>::Get(kObj1);
  GLibIfSingleton<IGServiceA>::Get(kObj2);
  IUnknown* found = nullptr;
  ASSERT_EQ(mng->GetObject(OBJID_IGInstanceMng, &found), S_OK);
  EXPECT_EQ(dynamic_cast<GLibInstanceMng*>(found)->GetCount(), 3u);  // debug service first
  found->Release();
  Events().clear();
  // Releasing the manager drops the containers newest first: display's was made after clock's, so
  // it logs first, and each falls to the one reference SetObject took.
  GLibReleaseInterfaceMng();
  ASSERT_GE(Events().size(), 2u);
  EXPECT_EQ(Events()[0], "display:1");
  EXPECT_EQ(Events()[1], "clock:1");
}

TEST(IfSingletonNoMngTest, WithoutAManagerEverythingIsNull) {
  // Earlier fixtures released their managers, so none exists here.
  ASSERT_EQ(GLibGetInterfaceMng(), nullptr);
  auto* s = new Service<IGServiceB>("lonely");
  s->AddRef();
  GLibIfSingleton<IGServiceB>::Publish(kObj1, s);  // no instance manager: kept unregistered
  EXPECT_EQ(GLibIfSingleton<IGServiceB>::Get(kObj1), s);
  GLibIfSingleton<IGServiceB>::Publish(kObj1, nullptr);
  EXPECT_EQ(GLibIfSingleton<IGServiceB>::Get(kObj1), nullptr);
  EXPECT_EQ(s->Count(), 1);
  s->Release();
  // Empties the IGServiceB holder, since holders outlive each test.
  GLibIfSingleton<IGServiceB>::Holder().Reset();
}

}  // namespace
