#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/core/base/Faults.h"
#include "launcher/core/base/Job.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::base {
namespace {

TEST(InvokerTest, InvokeRunsOnTheDrainingThreadAndCarriesFailures) {
  tests::ManualInvoker invoker;
  std::thread::id ranOn;
  std::future<void> ok;
  std::future<void> failing;
  std::thread worker([&] {
    ok = invoker.Invoke([&] { ranOn = std::this_thread::get_id(); });
    failing = invoker.Invoke([] { throw std::runtime_error("boom"); });
  });
  worker.join();
  EXPECT_EQ(invoker.RunPending(), 2u);
  ok.get();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(InvokerTest, JobFailuresAreReportedAndRethrown) {
  std::atomic<int> faults{0};
  SetFaultHandler([&](std::string_view where, std::exception_ptr) {
    EXPECT_EQ(where, "a test job");
    ++faults;
  });
  Job job = Job::Start("a test job", [] { throw std::runtime_error("lost?"); });
  EXPECT_THROW(job.Wait(), std::runtime_error);
  EXPECT_EQ(faults.load(), 1);
  SetFaultHandler({});

  tests::ManualInvoker invoker;
  Job posting = Job::Start("a poster", [&] { invoker.Post([] {}); });
  EXPECT_TRUE(invoker.RunUntil([&] { return posting.Done() && invoker.PendingCount() == 0; }));
}

}  // namespace
}  // namespace velkorand::launcher::core::base
