// A flow's request across threads: the work on a worker, the landing on the thread that drains the
// invoker, and the job's end only once both have let go.
#include "launcher/core/account/FlowCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::account {
namespace {

// Runs FlowCall::Start with small work functions and checks what comes back through an invoker
// that the test's own thread drains. Start() routes an answer to landed_ and landedOn_ and a
// failure to failed_, while the fault handler set in SetUp counts into faults_. Each test starts a
// job, drains until it is done, and only then waits on it and reads those fields.
class FlowCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetFaultHandler([this](std::string_view where, std::exception_ptr) {
      EXPECT_EQ(where, "a test request");
      ++faults_;
    });
  }
  // The handler captures this, so it has to be replaced before the fixture is destroyed.
  void TearDown() override { base::SetFaultHandler({}); }

  base::Job Start(std::function<int(std::stop_token)> work, std::stop_token stop = {}) {
    return FlowCall::Start<int>(
        "a test request", invoker_, life_, std::move(stop), std::move(work),
        [this](int& answer) {
          landedOn_ = std::this_thread::get_id();
          landed_ = answer;
        },
        [this] { ++failed_; });
  }

  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
  // Atomic so that the count holds whichever thread the handler is called on.
  std::atomic<int> faults_{0};
  std::thread::id landedOn_;
  int landed_ = 0;
  int failed_ = 0;
};

TEST_F(FlowCallTest, TheAnswerLandsOnTheDrainingThreadAndTheWorkerLetsGoFirst) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::thread::id workedOn;
  // The capture moves the only strong reference into the work, so watch expires only once the work
  // itself is destroyed.
  const base::Job job = Start([held = std::move(held), &workedOn](std::stop_token) {
    workedOn = std::this_thread::get_id();
    return *held * 6;
  });
  // Draining comes before Wait(): the landing runs on this thread, so waiting first would block
  // the thread the job needs in order to end.
  ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
  job.Wait();
  EXPECT_EQ(landed_, 42);
  EXPECT_EQ(landedOn_, std::this_thread::get_id());
  EXPECT_NE(workedOn, std::this_thread::get_id());
  EXPECT_TRUE(watch.expired());  // nothing the work held outlives the job
  EXPECT_EQ(failed_, 0);
}

TEST_F(FlowCallTest, AFailedWorkRunsFailedAndIsAFaultUnlessCancelled) {
  const base::Job broken = Start([](std::stop_token) -> int { throw std::runtime_error("broken"); });
  ASSERT_TRUE(invoker_->RunUntil([&] { return broken.Done(); }));
  EXPECT_THROW(broken.Wait(), std::runtime_error);
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(faults_.load(), 1);

  std::stop_source stop;
  stop.request_stop();
  const base::Job cancelled = Start(
      [](std::stop_token token) {
        base::ThrowIfStopped(token);
        return 1;
      },
      stop.get_token());
  ASSERT_TRUE(invoker_->RunUntil([&] { return cancelled.Done(); }));
  EXPECT_THROW(cancelled.Wait(), base::Cancelled);
  // The cancelled job adds to failed_ (1 to 2) but leaves faults_ at 1.
  EXPECT_EQ(failed_, 2);
  EXPECT_EQ(faults_.load(), 1);
  EXPECT_EQ(landed_, 0);
}

TEST_F(FlowCallTest, NothingLandsForAFlowThatIsGone) {
  const base::Job job = Start([](std::stop_token) { return 5; });
  // Dropped before the first drain, so the landing can't have run yet, however fast the worker
  // was.
  life_.reset();
  ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
  job.Wait();
  EXPECT_EQ(landed_, 0);
  EXPECT_EQ(failed_, 0);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
