#pragma once
// A reset-window clock that a test moves by hand: Now() reads the test's monotonic clock, and
// Advance() runs, on the test's thread, every started call that has come due and was not
// disposed. Fire() runs one call regardless, as a timer would that fired just while it was being
// disposed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "launcher/core/account/IResetWindowClock.h"
#include "tests/support/FakeClock.h"

namespace velkorand::launcher::core::account {

class FakeResetWindowClock final : public IResetWindowClock {
 public:
  explicit FakeResetWindowClock(tests::FakeSteadyClock& clock) : clock_(clock) {}

  TokenLife::Duration Now() const override { return clock_.Now().time_since_epoch(); }

  std::unique_ptr<IResetWindowTimer> After(std::chrono::milliseconds delay, std::function<void()> callback) override {
    auto call = std::make_shared<Call>();
    call->Due = Now() + delay;
    call->Callback = std::move(callback);
    call->Delay = delay;
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return std::make_unique<Timer>(call);
  }

  void Advance(std::chrono::steady_clock::duration by) {
    clock_.Advance(by);
    for (const auto& call : Snapshot()) {
      if (call->Disposed || call->Fired || Now() < call->Due) continue;
      call->Fired = true;
      call->Callback();
    }
  }

  void Fire(std::size_t index) { Snapshot().at(index)->Callback(); }

  std::size_t Started() const { return Snapshot().size(); }
  bool Disposed(std::size_t index) const { return Snapshot().at(index)->Disposed; }
  std::chrono::milliseconds Delay(std::size_t index) const { return Snapshot().at(index)->Delay; }

 private:
  struct Call {
    TokenLife::Duration Due{};
    std::chrono::milliseconds Delay{};
    std::function<void()> Callback;
    bool Disposed = false;
    bool Fired = false;
  };
  class Timer final : public IResetWindowTimer {
   public:
    explicit Timer(std::shared_ptr<Call> call) : call_(std::move(call)) {}
    ~Timer() override { Dispose(); }
    void Dispose() override { call_->Disposed = true; }

   private:
    std::shared_ptr<Call> call_;
  };

  std::vector<std::shared_ptr<Call>> Snapshot() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  tests::FakeSteadyClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace velkorand::launcher::core::account
