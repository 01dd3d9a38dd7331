/*
 * Tests GLibJob trees: children kept in key order, additions and removals deferred until a commit
 * when a root is present, attach and detach hooks, keep-alive ownership, enumeration handles that
 * survive changes, and micro threads run from jobs. NamedJob logs each hook as "<hook>:<name>"
 * into g_log, runs an optional test callback, and then calls the base hook where it overrides one.
 * TestRoot is its own root; Frame walks the tree in pre-order and calls Commit on each job, so one
 * Frame is one pass that applies pending work and updates every attached job. The fixture points
 * g_log at the test's log, clears the recorded message boxes and makes a fresh root for each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/core/glib_micro_thread.h"
#include "platform/message_box.h"

namespace {

// Every hook call, in order, as "<hook>:<name>".
std::vector<std::string>* g_log = nullptr;

class NamedJob : public GLibJob {
 public:
  explicit NamedJob(std::string name) : m_name(std::move(name)) {}
  void OnAttach() override {
    Log("attach");
    if (onAttach) onAttach();
  }
  void Update() override {
    Log("update");
    if (onUpdate) onUpdate();
    GLibJob::Update();
  }
  void OnDetach() override {
    Log("detach");
    if (onDetach) onDetach();
    GLibJob::OnDetach();
  }
  // Exposes the protected SetMicroThread to tests.
  void GiveMicroThread(const ref_ptr<GLibMicroThread>& t) { SetMicroThread(t); }

  std::function<void()> onAttach;
  std::function<void()> onUpdate;
  std::function<void()> onDetach;

 private:
  void Log(const char* hook) {
    if (g_log != nullptr) g_log->push_back(std::string(hook) + ":" + m_name);
  }
  std::string m_name;
};

// The tree's top for these tests: a job that is its own root and runs the
// pre-order commit walk of a frame.
class TestRoot : public NamedJob {
 public:
  // SetRoot(this) makes the tree live, so AddChild under it waits for a commit and hooks run.
  TestRoot() : NamedJob("root") { SetRoot(this); }
  void Frame() {
    // Visit is bound into a callback object that cb keeps alive for the whole walk.
    auto cb = GLibMakeCallback(&TestRoot::Visit, this);
    WalkPreOrder(this, cb.Get());
  }
  // Records every job the root is told to forget, so tests can count the dropped ones.
  void ForgetJob(GLibJob* job) override { forgotten.push_back(job); }
  std::vector<GLibJob*> forgotten;

 private:
  void Visit(GLibJob* job) { job->Commit(); }
};

using Job = ref_ptr<NamedJob>;
Job Make(const char* name) { return Job(new NamedJob(name)); }

// Each Begin is paired with an End so the handle is freed.
std::vector<GLibJob*> Forward(GLibJob* parent) {
  std::vector<GLibJob*> out;
  GLibJobEnumHandle* h = parent->EnumChildrenBegin();
  while (GLibJob* c = parent->EnumChildrenNext(h)) out.push_back(c);
  parent->EnumChildrenEnd(h);
  return out;
}

std::vector<GLibJob*> Reverse(GLibJob* parent) {
  std::vector<GLibJob*> out;
  GLibJobEnumHandle* h = parent->EnumChildrenReverseBegin();
  while (GLibJob* c = parent->EnumChildrenReverseNext(h)) out.push_back(c);
  parent->EnumChildrenReverseEnd(h);
  return out;
}

class JobTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    platform::SetMessageBoxDriver(nullptr);
    platform::SetHeadlessMessageBoxEcho(false);
    platform::ClearHeadlessMessageBoxes();
    root = ref_ptr<TestRoot>(new TestRoot());
  }
  void TearDown() override {
    root.Reset();
    g_log = nullptr;
  }
  std::vector<std::string> log;
  ref_ptr<TestRoot> root;
};

TEST_F(JobTreeTest, ChildrenEnumerateInKeyOrderWithEqualKeysInInsertionOrder) {
  Job p = Make("p"), a = Make("a"), b = Make("b"), c = Make("c"), d = Make("d");
  p->AddChild(a.Get(), 5);
  p->AddChild(b.Get(), 1);
  p->AddChild(c.Get(), 5);
  p->AddChild(d.Get(), 3);
  // Keys 1, 3, 5, 5: equal keys keep insertion order, a before c, and the reverse walk gives the
  // exact reverse.
  EXPECT_EQ(Forward(p.Get()), (std::vector<GLibJob*>{b.Get(), d.Get(), a.Get(), c.Get()}));
  EXPECT_EQ(Reverse(p.Get()), (std::vector<GLibJob*>{c.Get(), a.Get(), d.Get(), b.Get()}));
  EXPECT_EQ(a->GetParent(), p.Get());
  EXPECT_EQ(a->GetKey(), 5);
  EXPECT_TRUE(log.empty());  // outside a root no hook runs
}

TEST_F(JobTreeTest, AddingUnderTheSameKeyAgainChangesNothing) {
  root->Frame();
  Job a = Make("a");
  root->AddChild(a.Get(), 2);
  root->Frame();
  // The same parent and key again posts nothing new.
  root->AddChild(a.Get(), 2);
  EXPECT_EQ(root->GetPendingCount(), 0u);
  EXPECT_EQ(root->GetChildCount(), 1u);
}

TEST_F(JobTreeTest, AdditionsWaitForTheCommitAndAttachInPreOrder) {
  // A subtree built outside the tree is attached parent first.
  Job p = Make("p"), c1 = Make("c1"), c2 = Make("c2"), g = Make("g");
  p->AddChild(c1.Get(), 1);
  p->AddChild(c2.Get(), 2);
  c1->AddChild(g.Get(), 0);
  // Under a root the addition is only pending: no child yet and no root on p until the commit.
  root->AddChild(p.Get(), 0);
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(p->GetRoot(), nullptr);
  root->Frame();
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(g->GetRootJob(), root.Get());
  // The frame's first log entry is skipped; the four attaches that follow go parent first, with
  // c1's subtree before c2.
  const std::vector<std::string> attaches(log.begin() + 1, log.begin() + 5);
  EXPECT_EQ(attaches, (std::vector<std::string>{"attach:p", "attach:c1", "attach:g", "attach:c2"}));
}

TEST_F(JobTreeTest, DetachBeforeTheCommitCancelsTheAddition) {
  Job a = Make("a");
  root->AddChild(a.Get(), 0);
  // Detaching a pending addition removes the pending entry instead of queueing a removal.
  a->Detach();
  EXPECT_EQ(root->GetPendingCount(), 0u);
  EXPECT_EQ(root->GetRemovalCount(), 0u);
  root->Frame();
  EXPECT_EQ(root->GetChildCount(), 0u);
  // Only the root is updated; a was never attached and gets no hooks.
  EXPECT_EQ(log, (std::vector<std::string>{"update:root"}));
  // The job is free to be added again.
  root->AddChild(a.Get(), 0);
  root->Frame();
  EXPECT_EQ(root->GetChildCount(), 1u);
}

TEST_F(JobTreeTest, ChildHeldOnlyByItsParentIsDroppedUnlessKeptAlive) {
  auto* loose = new NamedJob("loose");
  auto* kept = new NamedJob("kept");
  auto* below = new NamedJob("below");
  // A keep-alive job stays in the tree even when its parent holds the only reference.
  below->SetKeepAlive();
  loose->AddChild(below, 0);
  kept->SetKeepAlive();
  root->AddChild(loose, 0);
  root->AddChild(kept, 1);
  root->Frame();  // inserted and attached
  ASSERT_EQ(root->GetChildCount(), 2u);
  log.clear();
  root->Frame();  // loose has no holder but its parent: it goes with its subtree
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(Forward(root.Get()), (std::vector<GLibJob*>{kept}));
  std::vector<std::string> detaches;
  for (const auto& e : log) {
    if (e.rfind("detach:", 0) == 0) detaches.push_back(e);
  }
  // Children are detached before their parent, so below comes before loose.
  EXPECT_EQ(detaches, (std::vector<std::string>{"detach:below", "detach:loose"}));
  // Both dropped jobs are passed to ForgetJob.
  EXPECT_EQ(root->forgotten.size(), 2u);
}

TEST_F(JobTreeTest, KeepAliveChildLeavesThroughDetach) {
  Job a = Make("a");
  a->SetKeepAlive();
  root->AddChild(a.Get(), 0);
  root->Frame();
  a->Detach();
  EXPECT_EQ(root->GetChildCount(), 1u);  // applied at the next commit
  root->Frame();
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(a->GetRootJob(), nullptr);
}

TEST_F(JobTreeTest, DetachesPostedInOneFrameAreAppliedTogether) {
  // A few and many at once (a long list is looked up sorted), some posted
  // twice, and one for a job that is no child, which is let go unharmed.
  for (const int count : {3, 40}) {
    SCOPED_TRACE(count);
    root->Frame();
    std::vector<Job> kids;
    for (int i = 0; i < count; ++i) {
      kids.push_back(Make(("k" + std::to_string(i)).c_str()));
      kids.back()->SetKeepAlive();
      root->AddChild(kids.back().Get(), i);
    }
    root->Frame();
    Job stranger = Make("stranger");
    // stranger has no parent here; its removal is dropped and its count stays 1.
    root->PostTask(GLIB_JOB_TASK_REMOVE, stranger.Get(), 0);
    std::vector<GLibJob*> staying;
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        kids[size_t(i)]->Detach();
        // Every fourth kid is both detached and posted for removal, and the duplicate is applied
        // once.
        if (i % 4 == 0) root->PostTask(GLIB_JOB_TASK_REMOVE, kids[size_t(i)].Get(), 0);
      } else {
        staying.push_back(kids[size_t(i)].Get());
      }
    }
    log.clear();
    root->Frame();
    EXPECT_EQ(Forward(root.Get()), staying);
    EXPECT_EQ(root->GetRemovalCount(), 0u);
    size_t detaches = 0;
    for (const auto& e : log) detaches += e.rfind("detach:", 0) == 0 ? 1 : 0;
    // Only the even kids go: for 3 that is k0 and k2, (3 + 1) / 2 = 2; for 40 it is 20.
    EXPECT_EQ(detaches, size_t(count + 1) / 2);
    EXPECT_EQ(stranger->GetRefCount(), 1);
    // Detaching every kid, including those already gone, empties the root for the next round.
    for (const Job& k : kids) k->Detach();
    root->Frame();
    EXPECT_EQ(root->GetChildCount(), 0u);
  }
}

TEST_F(JobTreeTest, AttachHookDetachingASiblingIsAppliedInTheSameCommit) {
  Job a = Make("a"), b = Make("b");
  // a's attach hook detaches b during the commit that attaches a.
  a->onAttach = [&] { b->Detach(); };
  root->AddChild(b.Get(), 0);
  root->Frame();
  root->AddChild(a.Get(), 1);
  root->Frame();
  // That detach is applied in the same commit, so b is gone after one frame.
  EXPECT_EQ(Forward(root.Get()), (std::vector<GLibJob*>{a.Get()}));
  EXPECT_EQ(b->GetParent(), nullptr);
}

TEST_F(JobTreeTest, InvalidTaskAndHandleAreReported) {
  Job a = Make("a");
  // An unknown task code returns S_OK but posts nothing and raises a message box.
  EXPECT_EQ(root->PostTask(7, a.Get(), 0), S_OK);
  EXPECT_EQ(root->GetPendingCount(), 0u);
  EXPECT_EQ(root->EnumChildrenNext(nullptr), nullptr);
  GLibJobEnumHandle* reverse = root->EnumChildrenReverseBegin();
  EXPECT_EQ(root->EnumChildrenNext(reverse), nullptr);  // a reverse handle in the forward call
  EXPECT_EQ(root->EnumChildrenEnd(reverse), S_OK);      // frees nothing
  root->EnumChildrenReverseEnd(reverse);
  const auto boxes = platform::HeadlessMessageBoxes();
  // Four reports: the bad task, the null handle, the reverse handle in the forward Next, and in
  // the forward End; ReverseEnd with its own handle raises none. Texts are compared as raw bytes.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "\x95\x73\x90\xb3\x82\xc8\x83\x5e\x83\x58\x83\x4e\x82\xc5\x82\xb7");
  const std::string badHandle =
      "GLibJob::\x97\xf1\x8b\x93\x83\x6e\x83\x93\x83\x68\x83\x8b\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7";
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(boxes[i].text, badHandle);
}

// --- moves and re-additions ---

TEST_F(JobTreeTest, ReAddingAPendingAdditionRetargetsIt) {
  Job p = Make("p"), q = Make("q"), a = Make("a");
  root->AddChild(p.Get(), 0);
  root->AddChild(q.Get(), 1);
  root->Frame();
  p->AddChild(a.Get(), 1);
  q->AddChild(a.Get(), 2);  // before p's commit: the addition moves to q
  p->AddChild(a.Get(), 3);  // and back, with yet another key
  root->Frame();
  EXPECT_EQ(q->GetChildCount(), 0u);
  EXPECT_EQ(Forward(p.Get()), (std::vector<GLibJob*>{a.Get()}));
  // The last AddChild decides both parent and key, and a is attached once.
  EXPECT_EQ(a->GetKey(), 3);
  int attaches = 0;
  for (const auto& e : log) attaches += e == "attach:a";
  EXPECT_EQ(attaches, 1);
  // Drops the test's reference, leaving p as a's only holder.
  a.Reset();
  root->Frame();  // dropped once, without touching freed memory
  EXPECT_EQ(p->GetChildCount(), 0u);
}

TEST_F(JobTreeTest, SameKeyUnderAnotherParentMovesTheChild) {
  Job p = Make("p"), q = Make("q"), a = Make("a");
  root->AddChild(p.Get(), 0);
  root->AddChild(q.Get(), 1);
  root->Frame();
  p->AddChild(a.Get(), 4);
  root->Frame();
  log.clear();
  q->AddChild(a.Get(), 4);
  EXPECT_EQ(p->GetChildCount(), 0u);  // within one tree the move is immediate
  EXPECT_EQ(Forward(q.Get()), (std::vector<GLibJob*>{a.Get()}));
  EXPECT_EQ(a->GetParent(), q.Get());
  root->Frame();
  // A move inside one tree runs no detach or attach hook; the frame only logs updates.
  for (const auto& e : log) EXPECT_TRUE(e.rfind("update:", 0) == 0) << e;  // no hooks
  EXPECT_EQ(a->GetRootJob(), root.Get());
}

TEST_F(JobTreeTest, MovesOutsideATreeLeaveOneParent) {
  Job p = Make("p"), q = Make("q"), a = Make("a");
  // Outside a tree nothing waits for a commit, so each AddChild moves the child at once and it
  // stays in exactly one parent.
  p->AddChild(a.Get(), 1);
  q->AddChild(a.Get(), 2);
  EXPECT_EQ(p->GetChildCount(), 0u);
  EXPECT_EQ(Forward(q.Get()), (std::vector<GLibJob*>{a.Get()}));
  EXPECT_EQ(a->GetParent(), q.Get());
  EXPECT_EQ(a->GetKey(), 2);
  p->AddChild(a.Get(), 0);
  EXPECT_EQ(q->GetChildCount(), 0u);
  EXPECT_EQ(a->GetParent(), p.Get());
}

TEST_F(JobTreeTest, DestroyedParentClearsItsChildrensLinks) {
  Job a = Make("a"), b = Make("b");
  {
    Job p = Make("p");
    p->AddChild(a.Get(), 0);
    root->AddChild(p.Get(), 0);
    root->Frame();
    p->AddChild(b.Get(), 1);  // still pending when p leaves the tree
    p->Detach();
    root->Frame();
    // p is still held by the local Job, so a still links to it.
    EXPECT_EQ(a->GetParent(), p.Get());
  }
  // p's destructor clears the parent links of both its committed child a and its pending child b.
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_FALSE(a->HasParent());
}

TEST_F(JobTreeTest, WalkSurvivesChildrenMovedOrReleasedDuringIt) {
  Job p = Make("p"), q = Make("q");
  auto* mover = new NamedJob("mover");
  auto* victim = new NamedJob("victim");
  auto* moved = new NamedJob("moved");
  for (NamedJob* j : {mover, victim, moved}) j->SetKeepAlive();
  root->AddChild(p.Get(), 0);
  root->AddChild(q.Get(), 1);
  p->AddChild(mover, 0);
  p->AddChild(victim, 1);
  p->AddChild(moved, 2);
  root->Frame();
  log.clear();
  // During the walk mover's Update moves moved from p to q and detaches victim.
  mover->onUpdate = [&] {
    q->AddChild(moved, 0);  // taken out of the map being walked
    victim->Detach();
  };
  root->Frame();
  EXPECT_EQ(Forward(q.Get()), (std::vector<GLibJob*>{moved}));
  mover->onUpdate = nullptr;
  root->Frame();
  EXPECT_EQ(Forward(p.Get()), (std::vector<GLibJob*>{mover}));
  int movedUpdates = 0;
  for (const auto& e : log) movedUpdates += e == "update:moved";
  EXPECT_EQ(movedUpdates, 2);  // once under q per frame, never twice in a frame
}

TEST_F(JobTreeTest, EnumerationKeepsItsPlaceWhileChildrenMoveAway) {
  // Within a tree a move takes the child out of the list at once; the
  // enumeration must neither skip nor repeat what is left.
  Job p = Make("p"), q = Make("q"), late = Make("late");
  std::vector<Job> kids{Make("a"), Make("b"), Make("c"), Make("d")};
  root->AddChild(p.Get(), 0);
  root->AddChild(q.Get(), 1);
  for (size_t i = 0; i < kids.size(); ++i) p->AddChild(kids[i].Get(), int32_t(i / 2));  // keys 0, 0, 1, 1
  q->AddChild(late.Get(), 0);
  root->Frame();

  std::vector<GLibJob*> seen;
  GLibJobEnumHandle* h = p->EnumChildrenBegin();
  // Every visited child except late is moved to q while the handle is open.
  while (GLibJob* c = p->EnumChildrenNext(h)) {
    seen.push_back(c);
    if (c == kids[0].Get()) p->AddChild(late.Get(), 9);  // comes in behind: still visited
    if (c != late.Get()) q->AddChild(c, 5);
  }
  p->EnumChildrenEnd(h);
  // After each move the handle goes on with the next remaining child, and it reaches late because
  // key 9 sorts after the rest.
  EXPECT_EQ(seen, (std::vector<GLibJob*>{kids[0].Get(), kids[1].Get(), kids[2].Get(), kids[3].Get(), late.Get()}));
  EXPECT_EQ(Forward(p.Get()), (std::vector<GLibJob*>{late.Get()}));
  EXPECT_EQ(q->GetChildCount(), 4u);

  seen.clear();
  h = q->EnumChildrenReverseBegin();
  while (GLibJob* c = q->EnumChildrenReverseNext(h)) {
    seen.push_back(c);
    // The reverse handle also survives each child moving to p, visiting the four kids once each.
    p->AddChild(c, 0);
  }
  q->EnumChildrenReverseEnd(h);
  EXPECT_EQ(seen, (std::vector<GLibJob*>{kids[3].Get(), kids[2].Get(), kids[1].Get(), kids[0].Get()}));
  EXPECT_EQ(q->GetChildCount(), 0u);
}

TEST_F(JobTreeTest, CommitDropsEveryUnheldChildOnceWhileHooksReshapeTheList) {
  Job p = Make("p"), q = Make("q"), kept = Make("kept");
  root->AddChild(p.Get(), 0);
  root->AddChild(q.Get(), 1);
  // Held by the test until the frame that drops them.
  std::vector<NamedJob*> loose;
  for (int i = 0; i < 6; ++i) {
    loose.push_back(new NamedJob("loose" + std::to_string(i)));
    // The test's reference keeps each loose job alive until the Release below, so they are dropped
    // only in the next commit.
    loose.back()->AddRef();
    p->AddChild(loose.back(), i * 2);
  }
  p->AddChild(kept.Get(), 7);  // between loose3 and loose4
  root->Frame();
  ASSERT_EQ(p->GetChildCount(), 7u);
  // The second one to go moves a sibling away, shifting the list mid-commit.
  loose[1]->onDetach = [&] { q->AddChild(kept.Get(), 0); };
  // From here p holds the only reference to each loose job.
  for (NamedJob* j : loose) j->Release();
  log.clear();
  root->Frame();
  std::vector<std::string> detaches;
  for (const auto& e : log) {
    if (e.rfind("detach:", 0) == 0) detaches.push_back(e);
  }
  // All six are dropped once each, in key order, even though loose1's hook moves kept out of the
  // list mid-commit.
  EXPECT_EQ(detaches, (std::vector<std::string>{"detach:loose0", "detach:loose1", "detach:loose2", "detach:loose3",
                                                "detach:loose4", "detach:loose5"}));
  EXPECT_EQ(p->GetChildCount(), 0u);
  EXPECT_EQ(Forward(q.Get()), (std::vector<GLibJob*>{kept.Get()}));
  EXPECT_EQ(kept->GetParent(), q.Get());
}

// --- micro threads in jobs ---

TEST_F(JobTreeTest, MicroThreadRunsOncePerFrameAndDetachesItsJob) {
  int steps = 0;
  auto* job = new NamedJob("worker");
  // The body takes three steps, yielding after each, then returns on the fourth resume.
  ref_ptr<GLibMicroThread> thread(new GLibMicroThread([&] {
    for (int i = 0; i < 3; ++i) {
      ++steps;
      GLibMicroThread::Current()->Yield();
    }
  }));
  job->GiveMicroThread(thread);
  job->SetKeepAlive();
  root->AddChild(job, 0);
  root->Frame();  // attached; its commit runs in the same walk
  EXPECT_EQ(steps, 1);
  root->Frame();
  root->Frame();
  EXPECT_EQ(steps, 3);
  // After the third yield the body has not returned, so the job is still a child.
  EXPECT_EQ(root->GetChildCount(), 1u);
  root->Frame();  // the body ends: the job detaches itself
  EXPECT_TRUE(thread->IsFinished());
  root->Frame();
  // The detach made when the body ended is applied in the following frame.
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(steps, 3);
}

TEST_F(JobTreeTest, DetachedJobQuitsItsMicroThreadAndUnwindsTheBody) {
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  bool unwound = false;
  bool afterLoop = false;
  Job job = Make("worker");
  job->GiveMicroThread(ref_ptr<GLibMicroThread>(new GLibMicroThread([&] {
    Guard g{&unwound};
    for (;;) GLibMicroThread::Current()->Yield();
    afterLoop = true;
  })));
  root->AddChild(job.Get(), 0);
  root->Frame();
  root->Frame();
  EXPECT_FALSE(unwound);
  // Detaching the job quits its micro thread at the next commit, unwinding the body.
  job->Detach();
  root->Frame();
  EXPECT_TRUE(unwound);
  // The body leaves through the quit exception, so the code after the loop never runs.
  EXPECT_FALSE(afterLoop);
  EXPECT_TRUE(job->GetMicroThread()->IsFinished());
}

}  // namespace
