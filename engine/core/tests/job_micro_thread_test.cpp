/*
 * Tests GLibMicroThread, a body that runs on Resume until it calls Yield or returns, with Resume
 * reporting true while the body is suspended and false once it has finished. Quit makes a pending
 * Yield throw GLibMicroThreadQuitException, so the body's stack unwinds; Guard records "unwound"
 * from its destructor to show the body's locals were destroyed. Current gives the thread whose
 * body is running, which lets a body reach its own Yield and Quit.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/glib_micro_thread.h"

namespace {

struct Guard {
  std::vector<std::string>* log;
  ~Guard() { log->push_back("unwound"); }
};

TEST(MicroThreadTest, ResumesUntilTheBodyEnds) {
  std::vector<std::string> log;
  GLibMicroThread t([&] {
    log.push_back("a");
    GLibMicroThread::Current()->Yield();
    log.push_back("b");
    GLibMicroThread::Current()->Yield();
    log.push_back("c");
  });
  // Outside any body Current is null.
  EXPECT_EQ(GLibMicroThread::Current(), nullptr);
  EXPECT_TRUE(t.Resume());
  // After a Yield control is back with the resumer.
  EXPECT_TRUE(t.IsOutside());
  EXPECT_TRUE(t.Resume());
  // The third Resume logs c and the body returns, so Resume reports false.
  EXPECT_FALSE(t.Resume());
  EXPECT_TRUE(t.IsFinished());
  EXPECT_FALSE(t.Resume());  // a finished body is not run again
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MicroThreadTest, QuitFromOutsideUnwindsTheBody) {
  std::vector<std::string> log;
  GLibMicroThread t([&] {
    Guard g{&log};
    for (;;) GLibMicroThread::Current()->Yield();
  });
  t.Resume();
  t.Resume();
  // Quit on a suspended body unwinds it before returning, and the request flag is cleared once the
  // body has ended.
  t.Quit();
  EXPECT_TRUE(t.IsFinished());
  EXPECT_FALSE(t.IsQuitRequested());
  EXPECT_EQ(log, (std::vector<std::string>{"unwound"}));
  t.Quit();  // nothing more happens
  EXPECT_EQ(log.size(), 1u);
}

TEST(MicroThreadTest, QuitCannotBeSwallowedByYieldingAgain) {
  std::vector<std::string> log;
  GLibMicroThread t([&] {
    Guard g{&log};
    try {
      GLibMicroThread::Current()->Yield();
    } catch (const GLibMicroThread::GLibMicroThreadQuitException&) {
      log.push_back("caught");
    }
    GLibMicroThread::Current()->Yield();  // throws again while the quit is pending
    log.push_back("not reached");
  });
  t.Resume();
  t.Quit();
  EXPECT_TRUE(t.IsFinished());
  // Catching the quit exception does not cancel the quit: the next Yield throws again and the body
  // ends there.
  EXPECT_EQ(log, (std::vector<std::string>{"caught", "unwound"}));
}

TEST(MicroThreadTest, QuitFromInsideEndsTheBody) {
  std::vector<std::string> log;
  GLibMicroThread t([&] {
    Guard g{&log};
    // Quit from inside throws at once, so the first Resume ends with the body unwound and reports
    // false.
    GLibMicroThread::Current()->Quit();
    log.push_back("not reached");
  });
  EXPECT_FALSE(t.Resume());
  EXPECT_EQ(log, (std::vector<std::string>{"unwound"}));
}

TEST(MicroThreadTest, OtherExceptionsReachTheResumer) {
  GLibMicroThread t([] { throw std::runtime_error("boom"); });
  // An exception other than the quit one passes out of Resume and leaves the thread finished.
  EXPECT_THROW(t.Resume(), std::runtime_error);
  EXPECT_TRUE(t.IsFinished());
  EXPECT_FALSE(t.Resume());
}

TEST(MicroThreadTest, NeverStartedThreadQuitsWithoutRunning) {
  bool ran = false;
  GLibMicroThread t([&] { ran = true; });
  // Quitting before the first Resume finishes the thread without entering the body.
  t.Quit();
  EXPECT_TRUE(t.IsFinished());
  EXPECT_FALSE(t.Resume());
  EXPECT_FALSE(ran);
}

TEST(MicroThreadTest, DestroyingASuspendedThreadUnwindsItsBody) {
  std::vector<std::string> log;
  auto* t = new GLibMicroThread([&] {
    Guard g{&log};
    for (;;) GLibMicroThread::Current()->Yield();
  });
  EXPECT_TRUE(t->Resume());
  // Deleting a suspended thread unwinds its body as Quit does.
  delete t;
  EXPECT_EQ(log, (std::vector<std::string>{"unwound"}));
}

TEST(MicroThreadTest, WithoutABodyTheDefaultBodyRuns) {
  class Counting : public GLibMicroThread {
   public:
    int runs = 0;

   protected:
    // Runs as the body when no body function is given.
    void DefaultBody() override {
      ++runs;
      Yield();
    }
  };
  Counting t;
  EXPECT_TRUE(t.Resume());
  // DefaultBody returns after its one Yield, so the second Resume ends it.
  EXPECT_FALSE(t.Resume());
  EXPECT_EQ(t.runs, 1);
  GLibMicroThread plain;
  // A plain thread with no body finishes on its first Resume.
  EXPECT_FALSE(plain.Resume());
}

TEST(MicroThreadTest, NestedThreadsReturnToTheirResumer) {
  std::vector<std::string> log;
  GLibMicroThread inner([&] {
    log.push_back("inner1");
    GLibMicroThread::Current()->Yield();
    log.push_back("inner2");
  });
  GLibMicroThread outer([&] {
    log.push_back("outer1");
    inner.Resume();
    // Resuming inner returns control to outer, so Current points at outer again.
    EXPECT_EQ(GLibMicroThread::Current(), &outer);
    GLibMicroThread::Current()->Yield();
    inner.Resume();
    log.push_back("outer2");
  });
  outer.Resume();
  outer.Resume();
  EXPECT_TRUE(outer.IsFinished());
  EXPECT_TRUE(inner.IsFinished());
  EXPECT_EQ(log, (std::vector<std::string>{"outer1", "inner1", "inner2", "outer2"}));
}

}  // namespace
