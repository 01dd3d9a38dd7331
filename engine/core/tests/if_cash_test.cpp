/*
 * Tests GLibIfCash, a cache of IUnknown objects with a cost per entry, a cost limit and a recency
 * order, plus its integer-keyed and GUID-keyed variants. Set stores an object and reports it to
 * the monitor, and Get and Exists look it up. Trimming walks entries newest first and drops those
 * that push the running cost past the limit, unless something outside the cache still holds them.
 * Recorded objects are cached so the tests can read their names and reference counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_if_cash.h"
#include "engine/core/tests/services_test_util.h"

using services_test::Recorded;

namespace {

// Monitor that records its calls by object name.
class LoggingMonitor : public GLibIfCashDefMonitor {
 public:
  // Both hooks only log and return S_OK; Name assumes every cached object is a Recorded.
  HRESULT OnRemove(IUnknown* o) override {
    log.push_back("remove " + Name(o));
    return S_OK;
  }
  HRESULT OnUse(IUnknown* o) override {
    log.push_back("use " + Name(o));
    return S_OK;
  }
  static std::string Name(IUnknown* o) { return static_cast<Recorded*>(o)->Name(); }
  std::vector<std::string> log;
};

class IfCashTest : public ::testing::Test {
 protected:
  // An object only the cache will hold.
  static IUnknown* Loose(const char* name) { return new Recorded(name); }
  // GetRecency lists keys newest first, so Keys returns them in that order.
  static std::vector<std::string> Keys(GLibIfCash& c) {
    std::vector<std::string> out;
    for (const auto& k : c.GetRecency()) out.push_back(k.GetText());
    return out;
  }
  ref_ptr<GLibIfCash> cache{new GLibIfCash()};
};

TEST(HashStringTest, KnownValues) {
  // The empty string hashes to the seed; each byte then multiplies the hash by 97 and adds its
  // value minus 32, as the "A" case shows.
  EXPECT_EQ(hash_string::Hash(""), 0x04DBA7A9u);
  EXPECT_EQ(hash_string::Hash("A"), 0x04DBA7A9u * 97u + 'A' - 32u);
  // Bytes count as signed: 0x82 adds -126 - 32.
  EXPECT_EQ(hash_string::Hash("\x82"), 0x04DBA7A9u * 97u - 126u - 32u);
}

TEST_F(IfCashTest, TrimKeepsTheNewestWithinTheLimit) {
  cache->Init(10);
  cache->SetLimit(1000);  // enter all three first
  cache->Set("c", Loose("c"), 1, 5);
  cache->Set("b", Loose("b"), 8, 5);
  cache->Set("a", Loose("a"), 4, 5);
  cache->SetLimit(10);
  // Trim adds costs newest first and removes each entry whose running sum exceeds the limit; the
  // stats record three entries examined and one kept.
  cache->Trim();
  EXPECT_EQ(Keys(*cache), (std::vector<std::string>{"a"}));  // 4 stays; 12 and 13 go
  GLibIfCashStats st{};
  cache->GetStats(&st);
  EXPECT_EQ(st.examined, 3u);
  EXPECT_EQ(st.kept, 1u);
  // examinedCost sums every cost seen, 4 + 8 + 1, and keptCost only a's 4.
  EXPECT_EQ(st.examinedCost, 13u);
  EXPECT_EQ(st.keptCost, 4u);
  // Clear empties the stats and sets the limit back to 0.
  cache->Clear();
  cache->GetStats(&st);
  EXPECT_EQ(st.examined + st.kept + st.examinedCost + st.keptCost, 0u);
  EXPECT_EQ(cache->GetLimit(), 0u);
}

TEST_F(IfCashTest, HeldObjectsAndFreeEntriesStay) {
  // Limit 0: a loose entry goes inside its own Set, unless it costs nothing.
  cache->Set("loose", Loose("loose"), 1, 0);
  EXPECT_FALSE(cache->Exists("loose"));

  ref_ptr<Recorded> held(new Recorded("held"));
  // An entry the test still references stays even though its cost, 5, exceeds the limit of 0.
  cache->Set("held", held.Get(), 5, 0);
  EXPECT_TRUE(cache->Exists("held"));
  // A cost of 0 keeps the running sum at 0, within a limit of 0.
  cache->Set("free", Loose("free"), 0, 0);
  EXPECT_TRUE(cache->Exists("free"));
  held.Reset();  // now only the cache holds it; it goes at the next trim
  cache->Trim();
  EXPECT_FALSE(cache->Exists("held"));
  EXPECT_TRUE(cache->Exists("free"));

  // Once the sum is over the limit, an older free entry goes too.
  cache->Set("older", Loose("older"), 0, 0);
  cache->SetLimit(3);
  // Newest first: newest brings the sum to 4, over 3, and older and free add nothing, so the sum
  // stays at 4 and all three go.
  cache->Set("newest", Loose("newest"), 4, 0);
  EXPECT_FALSE(cache->Exists("newest"));
  EXPECT_FALSE(cache->Exists("older"));
  EXPECT_FALSE(cache->Exists("free"));
}

TEST_F(IfCashTest, GetMakesNewestAndExistsDoesNot) {
  cache->Init(100);
  // Init gives room for these cost-1 entries; without it, as in the previous test, a loose entry
  // leaves in its own Set.
  for (const char* k : {"a", "b", "c"}) cache->Set(k, Loose(k), 1, 0);
  EXPECT_EQ(Keys(*cache), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(cache->Exists("a"));
  EXPECT_EQ(Keys(*cache), (std::vector<std::string>{"c", "b", "a"}));
  IUnknown* out = nullptr;
  ASSERT_EQ(cache->Get("a", &out), S_OK);
  // Get hands out a reference of its own beside the cache's and moves the key to the newest place.
  EXPECT_EQ(static_cast<Recorded*>(out)->Count(), 2);
  out->Release();
  EXPECT_EQ(Keys(*cache), (std::vector<std::string>{"a", "c", "b"}));

  IUnknown* const sentinel = reinterpret_cast<IUnknown*>(0x4);
  out = sentinel;
  // A miss returns E_FAIL and leaves the out pointer untouched; removing a missing key still
  // succeeds.
  EXPECT_EQ(cache->Get("zz", &out), E_FAIL);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(cache->Remove("zz"), S_OK);
  cache->Remove("c");
  EXPECT_FALSE(cache->Exists("c"));
  EXPECT_EQ(Keys(*cache), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IfCashTest, SetOnAPresentKeyReplacesAndTellsTheMonitor) {
  auto* monitor = new LoggingMonitor();
  cache->SetMonitor(monitor);
  cache->Init(100);
  cache->Set("k", Loose("old"), 1, 0);
  cache->Set("x", Loose("x"), 1, 0);
  cache->Set("k", Loose("new"), 1, 0);
  // Replacing a present key reports the old object's removal before the new one's use, and the key
  // count stays at two.
  EXPECT_EQ(monitor->log, (std::vector<std::string>{"use old", "use x", "remove old", "use new"}));
  IUnknown* out = nullptr;
  ASSERT_EQ(cache->Get("k", &out), S_OK);
  EXPECT_EQ(LoggingMonitor::Name(out), "new");
  out->Release();
  EXPECT_EQ(cache->GetCount(), 2u);
}

TEST_F(IfCashTest, NullObjectAndNullMonitor) {
  cache->Init(100);
  cache->Set("k", Loose("kept"), 1, 0);
  // Setting a null object returns E_FAIL, and the old object stays under k.
  EXPECT_EQ(cache->Set("k", nullptr, 1, 0), E_FAIL);
  EXPECT_TRUE(cache->Exists("k"));  // nothing stored, nothing dropped
  EXPECT_EQ(cache->SetMonitor(nullptr), S_OK);
  cache->SetLimit(0);
  cache->Trim();  // the default monitor is back: the loose entry goes
  EXPECT_FALSE(cache->Exists("k"));
}

TEST(IfCashKeysTest, KeysCompareByTheirFoldOrHashAlone) {
  // Two texts of one hash: 1*97 + (-90-32) == 0*97 + (7-32).
  ASSERT_EQ(hash_string::Hash("!\xa6"), hash_string::Hash(" \x07"));
  ref_ptr<GLibIfCash> text(new GLibIfCash());
  text->Init(100);
  text->Set("!\xa6", new Recorded("first"), 1, 0);
  // The lookup text differs from the stored one, yet with an equal hash it finds the entry.
  EXPECT_TRUE(text->Exists(" \x07"));

  ref_ptr<GLibIfCash3> guid(new GLibIfCash3());
  guid->Init(100);
  guid->Set(GuidFromText("{0E40FCAF-C5E0-491E-ADA3-8169C3E0C735}"), new Recorded("g"), 1, 0);
  // The lookup GUID differs from the stored one in some digits, and the test still expects a hit.
  EXPECT_TRUE(guid->Exists(GuidFromText("{0E40FCAF-C5E0-491E-C3A3-8169ADE0C735}")));

  ref_ptr<GLibIfCash2> ints(new GLibIfCash2());
  ints->Init(1);
  ints->Set(0x410005, new Recorded("glyph"), 1, 5);
  EXPECT_TRUE(ints->Exists(0x410005));
  // Integer keys are told apart by value, so the neighbouring key misses.
  EXPECT_FALSE(ints->Exists(0x410006));
}

TEST_F(IfCashTest, DestructionReleasesEverything) {
  bool gone = false;
  ref_ptr<GLibIfCash> c(new GLibIfCash());
  c->Init(100);
  c->Set("a", new Recorded("a", &gone), 1, 0);
  // Dropping the last reference to the cache releases every stored object; the flag records that a
  // was destroyed.
  c.Reset();
  EXPECT_TRUE(gone);
}

}  // namespace
