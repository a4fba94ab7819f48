/*
 * Checks that a WorkGroup owns its workers until it is closed: Start runs a body with a stop token
 * and returns a Job, and Close requests the stop, waits up to a limit and returns the names of
 * workers still running. Other tests cover how failures reach the Job and the fault handler, how
 * Job and UiJob pick the group in use, and how LetGo waits outside the group. The last one uses a
 * group's worker to read a Snapshot while the test publishes. Gates hold workers at a known point,
 * so few results depend on timing.
 */
#include "launcher/core/base/WorkGroup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Snapshot.h"
#include "launcher/core/base/UiJob.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

// A gate a worker waits at until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate makes the order irrelevant: a Wait that comes after Open returns at once
    // instead of missing the notification.
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Faults reported while it lives, by place.
class Faults {
 public:
  Faults() {
    SetFaultHandler([this](std::string_view where, std::exception_ptr) {
      std::lock_guard lock(mutex_);
      places_.emplace_back(where);
    });
  }
  // The handler captures this object, so it must be removed before the members go.
  ~Faults() { SetFaultHandler({}); }
  std::vector<std::string> Places() const {
    std::lock_guard lock(mutex_);
    return places_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> places_;
};

TEST(WorkGroupTest, CloseStopsAndJoinsEveryWorkerBeforeItReturns) {
  WorkGroup group;
  constexpr int kWorkers = 16;
  std::atomic<int> ended{0};
  std::vector<Job> jobs;
  for (int i = 0; i < kWorkers; ++i) {
    jobs.push_back(group.Start("a waiting worker", [&ended](const std::stop_token& stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      // The predicate is never true, so only a stop request can end this wait; a Close that merely
      // joined would run into its limit.
      woken.wait(lock, stop, [] { return false; });
      ++ended;
    }));
  }
  EXPECT_TRUE(group.Close(60s).empty());
  // Every body has run to its end, and its job with it, when Close returns.
  EXPECT_EQ(ended.load(), kWorkers);
  EXPECT_EQ(group.Running(), 0u);
  for (const Job& job : jobs) EXPECT_TRUE(job.Done());
}

TEST(WorkGroupTest, AWorkerThatIgnoresItsStopIsNamedAndLetGo) {
  WorkGroup group;
  // Shared with the worker, because a worker that has been let go may still be using the gate
  // after Close returns.
  auto gate = std::make_shared<Gate>();
  Job quick = group.Start("a quick worker", [](const std::stop_token&) {});
  Job stubborn = group.Start("a stubborn worker", [gate](const std::stop_token&) { gate->Wait(); });
  // Makes sure the quick worker has ended, so the short Close below can name only the stubborn
  // one.
  ASSERT_TRUE(quick.WaitFor(60s));
  EXPECT_EQ(group.Close(50ms), std::vector<std::string>{"a stubborn worker"});
  EXPECT_FALSE(stubborn.Done());
  // Let go, it still ends on its own, and its job with it.
  gate->Open();
  EXPECT_TRUE(stubborn.WaitFor(60s));
}

TEST(WorkGroupTest, AClosedGroupStartsNothing) {
  WorkGroup group;
  EXPECT_TRUE(group.Close(1s).empty());
  bool ran = false;
  Job job = group.Start("too late", [&ran](const std::stop_token&) { ran = true; });
  // Start on a closed group does not throw; it returns a job that is already done and whose Wait
  // throws Cancelled. LetGo throws directly.
  EXPECT_TRUE(job.Done());
  EXPECT_THROW(job.Wait(), Cancelled);
  EXPECT_THROW(group.LetGo("too late to watch", [] { return WorkGroup::Body(); }), Cancelled);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(group.Closed());
}

TEST(WorkGroupTest, FailuresAreKeptAndReportedButAStopAskedForIsNot) {
  struct Case {
    const char* name;
    bool throwsCancelled;
    bool stopFirst;
    bool reported;
  };
  const Case cases[] = {
      {"a failure", false, false, true},
      {"a cancellation nobody asked for", true, false, true},
      {"a cancellation after the close's stop", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the group and so destroyed after it, which keeps the handler in place while
    // the group goes.
    Faults faults;
    WorkGroup group;
    Job job = group.Start("a failing worker", [c](const std::stop_token& stop) {
      if (c.stopFirst) {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        // Holds the worker until Close asks for the stop, so its Cancelled is an answer to that
        // request and is not reported.
        woken.wait(lock, stop, [] { return false; });
      }
      if (c.throwsCancelled) throw Cancelled();
      throw std::runtime_error("broken");
    });
    if (c.stopFirst) {
      EXPECT_TRUE(group.Close(60s).empty());
    } else {
      ASSERT_TRUE(job.WaitFor(60s));
    }
    if (c.throwsCancelled) {
      EXPECT_THROW(job.Wait(), Cancelled);
    } else {
      EXPECT_THROW(job.Wait(), std::runtime_error);
    }
    // Read as soon as the job is done, so a fault has to be reported before its job completes.
    EXPECT_EQ(faults.Places(), c.reported ? std::vector<std::string>{"a failing worker"} : std::vector<std::string>{});
    group.Close(60s);
  }
}

TEST(WorkGroupTest, JobsAndUiJobsStartOnTheGroupInUse) {
  WorkGroup group;
  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  auto gate = std::make_shared<Gate>();
  Job plain;
  Job ui;
  {
    // Job::Start and UiJob::Start take no group argument; they use the one this object installs
    // until the end of the block.
    const WorkGroup::Use use(group);
    plain = Job::Start("a plain job", [gate] { gate->Wait(); });
    ui = UiJob::Start(invoker, "a UI job", [gate]() -> UiJob::Apply {
      gate->Wait();
      return {};
    }, {});
    // Both bodies are held at the gate, so the count can't drop before it is read.
    EXPECT_EQ(group.Running(), 2u);
  }
  // Outside the Use, the process's own group takes new work.
  Job elsewhere = Job::Start("elsewhere", [] {});
  EXPECT_TRUE(elsewhere.WaitFor(60s));
  // Still two: the job started outside the block did not join this group.
  EXPECT_EQ(group.Running(), 2u);
  // The bodies ignore the stop, so Close can finish only once another thread opens the gate.
  std::thread opener([gate] { gate->Open(); });
  EXPECT_TRUE(group.Close(60s).empty());
  opener.join();
  EXPECT_TRUE(plain.Done());
  // The UI job's worker has ended; its landing waits in the invoker's queue.
  EXPECT_TRUE(invoker->RunUntil([&] { return ui.Done(); }));
}

TEST(WorkGroupTest, ALetGoWaitEntersTheGroupOnlyWhileItIsOpen) {
  struct Case {
    const char* name;
    bool closeFirst;
  };
  for (const Case c : {Case{"open: what follows the wait runs", false}, Case{"closed: it is dropped unrun", true}}) {
    SCOPED_TRACE(c.name);
    WorkGroup group;
    auto gate = std::make_shared<Gate>();
    auto after = std::make_shared<std::atomic<bool>>(false);
    // The callable does the waiting and returns the body to run afterwards; only that body is
    // meant to enter the group as a worker.
    Job watch = group.LetGo("a watch", [gate, after]() {
      gate->Wait();
      return WorkGroup::Body([after](const std::stop_token&) { *after = true; });
    });
    // While it waits it holds up nothing: the group closes at once.
    if (c.closeFirst) {
      // The gate is still shut here, so an empty list shows that the wait is not counted as a
      // running worker.
      EXPECT_TRUE(group.Close(1s).empty());
    }
    gate->Open();
    ASSERT_TRUE(watch.WaitFor(60s));
    if (c.closeFirst) {
      // The group closed during the wait, so the returned body is never run and the job ends as
      // cancelled.
      EXPECT_THROW(watch.Wait(), Cancelled);
      EXPECT_FALSE(*after);
    } else {
      watch.Wait();
      EXPECT_TRUE(*after);
      EXPECT_TRUE(group.Close(60s).empty());
    }
  }
}

TEST(WorkGroupTest, ASnapshotReaderSeesAWholeValueWhateverThePublisherDoes) {
  struct Pair {
    std::string first;
    std::string second;  // always the same text as `first`
  };
  Snapshot<Pair> published;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  WorkGroup group;
  group.Start("a snapshot reader", [&](const std::stop_token&) {
    while (!done) {
      // Take gives null after a Clear. Both fields are compared through the one pointer taken, so
      // a mismatch could only come from a value that was changed or half written.
      if (const std::shared_ptr<const Pair> value = published.Take()) {
        if (value->first != value->second) ++torn;
      }
      ++reads;
    }
  });
  for (int i = 0; i < 5000; ++i) {
    // Lengths run from 20 to 83 and the letter changes each round, so parts of two neighbouring
    // values would not match.
    const std::string text(static_cast<std::size_t>(i % 64) + 20, static_cast<char>('a' + i % 26));
    if (i % 7 == 0) {
      published.Clear();
    } else {
      published.Publish(Pair{text, text});
    }
  }
  // The reader ignores its stop token and watches this flag, so it must be set before Close, which
  // would otherwise wait out its limit.
  done = true;
  EXPECT_TRUE(group.Close(60s).empty());
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
