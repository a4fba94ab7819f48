#pragma once
// An install engine a test scripts run by run: each run takes the next step queued for its kind,
// which may report progress, wait until the test lets it go or until it is stopped, and then
// answer an outcome, be stopped or fail. Counts the runs and launcher stagings it saw. Any thread
// may call it; the test queues steps from its own.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/updates/IGameInstall.h"
#include "launcher/core/updates/InstallStoppedException.h"

namespace velkorand::launcher::core::install::testing {

enum class Kind { Check, Update, Repair };

struct Step {
  std::vector<updates::InstallProgress> Reports;
  bool Hold = false;                   // waits for Release() (or a stop) after the reports
  bool HonoursStop = true;             // a stop while holding ends the run stopped
  std::optional<updates::InstallOutcome> Outcome;  // none: the run ends stopped
  std::optional<std::string> Failure;  // thrown as std::runtime_error instead
  std::function<void(const updates::IGameInstall::ProgressReceiver&, std::stop_token)> Body;  // runs first
};

inline updates::InstallOutcome Outcome(updates::InstallResult result, std::optional<std::string> current,
                                       std::optional<std::string> version = {}) {
  updates::InstallOutcome outcome;
  outcome.Result = result;
  outcome.Current = std::move(current);
  outcome.Version = std::move(version);
  return outcome;
}

class ScriptedEngine final : public updates::IGameInstall {
 public:
  void Queue(Kind kind, Step step) {
    std::lock_guard lock(mutex_);
    steps_[kind].push_back(std::move(step));
  }
  // Lets the holding run go on.
  void Release() {
    std::lock_guard lock(mutex_);
    ++released_;
    wake_.notify_all();
  }
  int Runs(Kind kind) const {
    std::lock_guard lock(mutex_);
    auto found = runs_.find(kind);
    return found == runs_.end() ? 0 : found->second;
  }
  int Holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  int Stagings() const {
    std::lock_guard lock(mutex_);
    return stagings_;
  }
  void SetStaging(updates::LauncherOutcome outcome) {
    std::lock_guard lock(mutex_);
    staging_ = std::move(outcome);
  }
  // Staging then waits until it is stopped, and fails stopped.
  void HoldStaging(bool hold) {
    std::lock_guard lock(mutex_);
    holdStaging_ = hold;
  }
  int StagingsHolding() const {
    std::lock_guard lock(mutex_);
    return stagingsHolding_;
  }
  void SetTaken(std::pair<bool, std::int64_t> taken) {
    std::lock_guard lock(mutex_);
    taken_ = taken;
  }

  std::pair<bool, std::int64_t> TakeLauncherUnstagedAbove() override {
    std::lock_guard lock(mutex_);
    return std::exchange(taken_, {false, 0});
  }
  updates::LauncherOutcome StageLauncherAsync(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    ++stagings_;
    if (holdStaging_) {
      ++stagingsHolding_;
      wake_.wait(lock, stop, [] { return false; });
      --stagingsHolding_;
      throw base::Cancelled();
    }
    return staging_;
  }
  updates::InstallOutcome CheckAsync(const ProgressReceiver& progress, std::stop_token stop) override {
    return Run(Kind::Check, progress, stop);
  }
  updates::InstallOutcome UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) override {
    return Run(Kind::Update, progress, stop);
  }
  updates::InstallOutcome RepairAsync(const ProgressReceiver& progress, std::stop_token stop) override {
    return Run(Kind::Repair, progress, stop);
  }

 private:
  updates::InstallOutcome Run(Kind kind, const ProgressReceiver& progress, std::stop_token stop) {
    Step step;
    {
      std::lock_guard lock(mutex_);
      ++runs_[kind];
      auto& queue = steps_[kind];
      if (queue.empty()) throw std::runtime_error("no step queued for this run");
      step = std::move(queue.front());
      queue.pop_front();
    }
    if (step.Body) step.Body(progress, stop);
    for (const auto& report : step.Reports) progress(report);
    if (step.Hold) {
      std::unique_lock lock(mutex_);
      ++holding_;
      const int seen = released_;
      if (step.HonoursStop) {
        wake_.wait(lock, stop, [&] { return released_ > seen; });
      } else {
        wake_.wait(lock, [&] { return released_ > seen; });
      }
      --holding_;
      if (step.HonoursStop && stop.stop_requested() && released_ == seen) {
        throw updates::InstallStoppedException(stop, updates::RunFacts{});
      }
    }
    if (step.Failure) throw std::runtime_error(*step.Failure);
    if (!step.Outcome) throw base::Cancelled();
    return *step.Outcome;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<Kind, std::deque<Step>> steps_;
  std::map<Kind, int> runs_;
  int released_ = 0;
  int holding_ = 0;
  int stagings_ = 0;
  int stagingsHolding_ = 0;
  bool holdStaging_ = false;
  updates::LauncherOutcome staging_;
  std::pair<bool, std::int64_t> taken_{false, 0};
};

}  // namespace velkorand::launcher::core::install::testing
