/*
 * Checks the two factory templates over Recorded objects, which log name:count events.
 * GLibFactorySigleton hands out one shared object and keeps its own reference count beside the
 * inherited one. GLibFactory2 builds the derived class it names, a new object per call.
 */
#include <gtest/gtest.h>

#include "engine/core/glib_factory.h"
#include "engine/core/tests/services_test_util.h"

using services_test::Events;
using services_test::IGProbe;
using services_test::Recorded;

namespace {

class Digit : public Recorded {
 public:
  Digit() : Recorded("digit") {}
  explicit Digit(const char* name) : Recorded(name) {}
};
class SimpleDigit : public Digit {
 public:
  SimpleDigit() : Digit("simple") {}
};

TEST(FactoryTest, SingleInstanceFactoryHandsOutOneObjectUntilItGoes) {
  Events().clear();
  auto* f = new GLibFactorySigleton<Digit>();
  f->AddRef();
  // CreateInstance and NewObject give back the same object, held by the factory with one
  // reference.
  IUnknown* a = f->CreateInstance();
  IUnknown* b = f->NewObject();
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<Digit*>(GLibCastInterface<IGProbe>(a))->Count(), 1);  // the factory's own
  EXPECT_EQ(f->GetRefCount(), 1);
  EXPECT_EQ(f->GLibFactory<Digit>::GetRefCount(), 0);  // the inherited count is unused
  // The factory's last Release drops its object too, which logs digit:0.
  EXPECT_EQ(f->Release(), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"digit:0"}));
}

TEST(FactoryTest, DerivedFactoryMakesTheDerivedClass) {
  auto* f = new GLibFactory2<Digit, SimpleDigit>();
  EXPECT_EQ(f->AddRef(), 1);
  EXPECT_EQ(f->GLibFactory<Digit>::GetRefCount(), 0);
  IUnknown* made = f->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GLibCastInterface<IGProbe>(made)->Name(), "simple");
  IUnknown* other = f->CreateInstance();
  EXPECT_NE(other, made);  // plain: a new object each time, count 0
  // Each object starts at count 0, so an AddRef and Release pair is how the test lets go of it.
  for (IUnknown* o : {made, other}) {
    o->AddRef();
    o->Release();
  }
  f->Release();
}

}  // namespace
