/*
 * Tests GLibInstanceMng, a list that holds a reference to each added IGInstance and calls
 * ReleaseInstance on them, and GLibIfDebug, which tracks created and released addresses and
 * reports inconsistent events and leaks. Holder only records each ReleaseInstance call by name in
 * the shared g_calls vector, so each test clears it first and then compares the order of calls.
 * The IfDebugTest fixture turns on capture of debug output and clears the headless message box
 * list around each test, so a test sees only its own reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_if_debug.h"
#include "engine/core/glib_instance_mng.h"
#include "platform/debug_output.h"
#include "platform/message_box.h"

namespace {

// Shared by every Holder and never reset by one, so each test clears it at its start.
std::vector<std::string> g_calls;

class Holder : public IGInstance {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit Holder(std::string name) : m_name(std::move(name)) {}
  // Only records the call and drops no reference, so refcount checks show what the manager itself
  // releases.
  HRESULT ReleaseInstance() override {
    g_calls.push_back(m_name);
    return S_OK;
  }

 private:
  std::string m_name;
};

TEST(InstanceMngTest, ReleaseAllGoesNewestFirst) {
  g_calls.clear();
  ref_ptr<GLibInstanceMng> mng(new GLibInstanceMng());
  ref_ptr<Holder> a(new Holder("a")), b(new Holder("b")), c(new Holder("c"));
  mng->Add(a.Get());
  mng->Add(b.Get());
  mng->Add(c.Get());
  // One reference from the local ref_ptr plus one taken by the manager on Add.
  EXPECT_EQ(a->GetRefCount(), 2);
  EXPECT_EQ(mng->ReleaseAll(), S_OK);
  // Holders are released in the reverse of the order they were added.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(mng->GetCount(), 0u);
  // ReleaseAll both calls ReleaseInstance and drops the manager's reference, taking a from 2 back
  // to 1.
  EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(InstanceMngTest, ReAddLetsGoOnceAndMovesToTheEnd) {
  g_calls.clear();
  ref_ptr<GLibInstanceMng> mng(new GLibInstanceMng());
  ref_ptr<Holder> a(new Holder("a")), b(new Holder("b"));
  mng->Add(a.Get());
  mng->Add(b.Get());
  // Adding an already listed holder calls its ReleaseInstance once, keeps a single manager
  // reference (a stays at 2) and moves it to the end, so it is released first afterwards.
  mng->Add(a.Get());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
  EXPECT_EQ(a->GetRefCount(), 2);
  g_calls.clear();
  mng->ReleaseAll();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b"}));
}

TEST(InstanceMngTest, RemovingAnUnlistedHolderDoesNothing) {
  g_calls.clear();
  ref_ptr<GLibInstanceMng> mng(new GLibInstanceMng());
  ref_ptr<Holder> a(new Holder("a"));
  // Remove returns S_OK for a holder that is not listed, with no callback and no change to its
  // count.
  EXPECT_EQ(mng->Remove(a.Get()), S_OK);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(InstanceMngTest, DestroyingTheManagerDropsHoldersWithoutTellingThem) {
  g_calls.clear();
  ref_ptr<Holder> a(new Holder("a"));
  {
    ref_ptr<GLibInstanceMng> mng(new GLibInstanceMng());
    mng->Add(a.Get());
  }
  // Destroying the manager drops its reference to a, returning it to 1, but calls no
  // ReleaseInstance.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(a->GetRefCount(), 1);
}

class IfDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearHeadlessMessageBoxes();
    platform::SetDebugOutputRecording(true);
  }
  void TearDown() override {
    platform::SetDebugOutputRecording(false);
    platform::ClearHeadlessMessageBoxes();
  }
};

TEST_F(IfDebugTest, InconsistentEventsAreReported) {
  auto* d = new GLibIfDebug();
  d->OnRelease(0x100);  // never created
  EXPECT_EQ(d->GetState(0x100), GLibIfDebug::kReleased);
  // A release with no matching create still marks the address released and takes the live count
  // from 0 to -1.
  EXPECT_EQ(d->GetLiveCount(), -1);
  d->OnCreate(0x200);
  d->OnCreate(0x200);  // twice without a release
  // From -1 both creates of 0x200 are counted, giving 1.
  EXPECT_EQ(d->GetLiveCount(), 1);
  const auto boxes = platform::HeadlessMessageBoxes();
  // One box per inconsistent event, in the order the events happened; texts and caption are
  // compared as raw bytes.
  ASSERT_EQ(boxes.size(), 2u);
  // "リソース取り扱い異常（開放時）" then "...（生成時）", captioned "エラー".
  EXPECT_EQ(boxes[0].text, "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x8e\xe6\x82\xe8\x88\xb5\x82\xa2\x88\xd9\x8f\xed"
                           "\x81\x69\x8a\x4a\x95\xfa\x8e\x9e\x81\x6a");
  EXPECT_EQ(boxes[1].text, "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x8e\xe6\x82\xe8\x88\xb5\x82\xa2\x88\xd9\x8f\xed"
                           "\x81\x69\x90\xb6\x90\xac\x8e\x9e\x81\x6a");
  EXPECT_EQ(boxes[1].caption, "\x83\x47\x83\x89\x81\x5b");
  d->AddRef();
  d->Release();  // live count 1: no report
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "");
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 2u);
}

TEST_F(IfDebugTest, LeakReportListsLiveAddresses) {
  auto* d = new GLibIfDebug();
  // Twelve live addresses, 0x10 through 0xC0.
  for (uintptr_t a = 1; a <= 12; ++a) d->OnCreate(a * 0x10);
  d->OnCreate(0x1000);
  d->OnRelease(0x1000);  // released: not listed
  d->AddRef();
  d->Release();
  // The leak report is a C array declaration of the live addresses as eight-digit hex, ten per
  // line, closed by a 0 entry.
  EXPECT_EQ(platform::TakeRecordedDebugOutput(),
            "DWORD breakpoint[]={\n"
            "0x00000010,0x00000020,0x00000030,0x00000040,0x00000050,"
            "0x00000060,0x00000070,0x00000080,0x00000090,0x000000a0,\n"
            "0x000000b0,0x000000c0,0 };\n");
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The count is 12: 0x1000 was created and released, so it is not live.
  EXPECT_EQ(boxes[0].text, "InterfaceResource Left:( 12 )");
  EXPECT_EQ(boxes[0].caption, "\x88\xd9\x8f\xed");  // "異常"
  EXPECT_EQ(boxes[0].owner, 0u);
}

TEST_F(IfDebugTest, BreakpointsAreSetAndCleared) {
  ref_ptr<GLibIfDebug> d(new GLibIfDebug());
  const uintptr_t list[] = {0x10, 0x20, 0};
  // The list is read up to its 0 entry, so 0x10 and 0x20 become breakpoints.
  d->SetBreakpoints(list);
  EXPECT_TRUE(d->IsBreakpoint(0x20));
  EXPECT_FALSE(d->IsBreakpoint(0x30));
  // nullptr clears every breakpoint set before.
  d->SetBreakpoints(nullptr);
  EXPECT_FALSE(d->IsBreakpoint(0x10));
}

}  // namespace
