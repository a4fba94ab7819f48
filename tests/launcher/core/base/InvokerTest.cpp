/*
 * Checks how work moves between worker threads and the one thread that drains the invoker, which
 * here is the test's own thread. A UI job works on a worker, then posts its result back to be
 * applied and finished on the draining thread, so nothing lands until the test drains the queue.
 * Failures travel two ways: to whoever waits on the job or future, and to the fault handler.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiJob.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::base {
namespace {

TEST(InvokerTest, InvokeRunsOnTheDrainingThreadAndCarriesFailures) {
  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  std::thread::id ranOn;
  std::future<void> ok;
  std::future<void> failing;
  std::thread worker([&] {
    ok = invoker->Invoke([&] { ranOn = std::this_thread::get_id(); });
    failing = invoker->Invoke([] { throw std::runtime_error("boom"); });
  });
  // Joining first makes sure that both calls are queued, so the count below is exactly 2, and that
  // both futures are assigned before this thread reads them.
  worker.join();
  EXPECT_EQ(invoker->RunPending(), 2u);
  ok.get();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(InvokerTest, JobFailuresAreReportedAndRethrown) {
  std::atomic<int> faults{0};
  // The handler holds a reference to the local counter, so it must be taken out again before the
  // test returns.
  SetFaultHandler([&](std::string_view where, std::exception_ptr) {
    EXPECT_EQ(where, "a test job");
    ++faults;
  });
  Job job = Job::Start("a test job", [] { throw std::runtime_error("lost?"); });
  EXPECT_THROW(job.Wait(), std::runtime_error);
  EXPECT_EQ(faults.load(), 1);
  SetFaultHandler({});

  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  Job posting = Job::Start("a poster", [&] { invoker->Post([] {}); });
  // Both conditions are needed: an empty queue may only mean that the job hasn't posted yet, and a
  // finished job may leave its post still queued.
  EXPECT_TRUE(invoker->RunUntil([&] { return posting.Done() && invoker->PendingCount() == 0; }));
}

TEST(InvokerTest, AUiJobAppliesOnTheUiThreadThenFinishesThenEnds) {
  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  std::vector<std::string> steps;  // touched on this thread only
  std::thread::id workedOn;
  Job job = UiJob::Start(
      invoker, "a test UI job",
      [&]() -> UiJob::Apply {
        workedOn = std::this_thread::get_id();
        return [&] { steps.push_back("apply"); };
      },
      [&] { steps.push_back("finish"); });
  // Draining must come before Wait: the apply and finish steps run on this thread, so waiting
  // first would block it for good.
  ASSERT_TRUE(invoker->RunUntil([&] { return job.Done(); }));
  job.Wait();
  EXPECT_NE(workedOn, std::this_thread::get_id());
  EXPECT_EQ(steps, (std::vector<std::string>{"apply", "finish"}));
}

// The composition lets go of its invoker at shutdown while a job's worker may still be running:
// the worker holds the invoker, so its late post lands on a live one (closed, it drops the post).
TEST(InvokerTest, AUiJobsWorkerHoldsTheInvokerItPostsTo) {
  auto invoker = std::make_shared<tests::ManualInvoker>();
  const std::weak_ptr<tests::ManualInvoker> held = invoker;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  Job job = UiJob::Start(
      invoker, "a test UI job",
      [released]() -> UiJob::Apply {
        released.wait();
        return [] {};
      },
      {});
  // The worker is still held back by the promise, so its landing is bound to meet an invoker that
  // is already closed.
  invoker->Close();
  invoker.reset();
  EXPECT_FALSE(held.expired()) << "the worker still runs";
  release->set_value();
  ASSERT_TRUE(job.WaitFor(std::chrono::seconds(60))) << "the closed invoker drops the landing, which ends the job";
  // The dropped landing never fulfils the job's promise, and a future whose promise is gone
  // reports that as std::future_error.
  EXPECT_THROW(job.Wait(), std::future_error);
  // The job can count as done a moment before the worker gives up its reference, so this polls,
  // for up to 6000 × 10 ms = 60 s.
  for (int i = 0; i < 6000 && !held.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(held.expired()) << "the worker let go of the invoker once it ended";
}

TEST(InvokerTest, AFailingUiJobStillFinishesAndOnlyARealFailureIsAFault) {
  std::atomic<int> faults{0};
  SetFaultHandler([&](std::string_view where, std::exception_ptr) {
    EXPECT_EQ(where, "a test UI job");
    ++faults;
  });
  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  int finished = 0;
  const auto start = [&](std::function<UiJob::Apply()> work) {
    // The finish step counts every run, whether the work, the apply step or a cancellation ended
    // it.
    Job job = UiJob::Start(invoker, "a test UI job", std::move(work), [&] { ++finished; });
    EXPECT_TRUE(invoker->RunUntil([&] { return job.Done(); }));
    return job;
  };
  EXPECT_THROW(start([]() -> UiJob::Apply { throw std::runtime_error("worker"); }).Wait(), std::runtime_error);
  EXPECT_THROW(start([]() -> UiJob::Apply { return [] { throw std::runtime_error("ui"); }; }).Wait(),
               std::runtime_error);
  EXPECT_THROW(start([]() -> UiJob::Apply { throw Cancelled(); }).Wait(), Cancelled);
  EXPECT_EQ(finished, 3);
  // Of the three runs, the failures in the worker and in the apply step count; the cancellation
  // reaches the waiter but not the handler.
  EXPECT_EQ(faults.load(), 2) << "a cancellation the caller asked for is no fault";
  SetFaultHandler({});
}

}  // namespace
}  // namespace velkorand::launcher::core::base
