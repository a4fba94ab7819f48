#include "launcher/app/QtUiInvoker.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <memory>
#include <stdexcept>
#include <thread>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {
namespace {

// Runs the event loop until `done` holds or five seconds pass.
template <typename Fn>
bool ProcessUntil(Fn done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(QtUiInvokerTest, WorkersReachTheUiThreadAndFailuresAreReported) {
  int argc = 1;
  char name[] = "app_base_tests";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QObject context;
  QtUiInvoker invoker(&context);

  std::atomic<int> faults{0};
  core::base::SetFaultHandler([&](std::string_view, std::exception_ptr) { ++faults; });

  std::thread::id ranOn;
  std::future<void> done;
  std::thread worker([&] {
    done = invoker.Invoke([&] { ranOn = std::this_thread::get_id(); });
    invoker.Post([] { throw std::runtime_error("a failing step"); });
  });
  worker.join();
  ASSERT_TRUE(ProcessUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  done.get();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(ProcessUntil([&] { return faults.load() == 1; }));

  // Workers posting while the UI thread runs its loop: every step runs once, on the UI thread,
  // each worker's steps in the order it posted them, and what a step reads of its worker's
  // values is what the worker wrote (under ThreadSanitizer, a hand-over it can't see reports here).
  constexpr int kWorkers = 4;
  constexpr int kSteps = 300;
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kSteps; ++i) {
        auto value = std::make_shared<std::vector<int>>(8, i);
        invoker.Post([&, w, value] {
          if (std::this_thread::get_id() != ranOn) ++wrong;
          seen[static_cast<std::size_t>(w)].push_back(value->back());
        });
      }
    });
  }
  EXPECT_TRUE(ProcessUntil([&] {
    std::size_t total = 0;
    for (const auto& steps : seen) total += steps.size();
    return total == static_cast<std::size_t>(kWorkers * kSteps);
  }));
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& steps : seen) {
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) EXPECT_EQ(steps[static_cast<std::size_t>(i)], i);
  }

  // Once the context is gone, posts are dropped instead of reaching a destroyed object.
  auto gone = std::make_unique<QObject>();
  QtUiInvoker late(gone.get());
  gone.reset();
  bool ran = false;
  late.Post([&] { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  core::base::SetFaultHandler({});

  // Closed at shutdown: what is queued and what comes later is dropped, and a worker's Invoke
  // fails at once instead of waiting for an event loop that no longer runs.
  QtUiInvoker closing(&context);
  bool queuedRan = false;
  std::future<void> queued = closing.Invoke([&] { queuedRan = true; });
  closing.Close();
  std::future<void> after;
  std::thread lateWorker([&] { after = closing.Invoke([&] { ran = true; }); });
  lateWorker.join();
  for (std::future<void>* future : {&queued, &after}) {
    ASSERT_EQ(future->wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(future->get(), std::future_error);
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velkorand::launcher
