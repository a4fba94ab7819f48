/*
 * Requests a stop on a stop_source once its span has passed without a Restart. Arm puts an entry
 * in the state that the timer and its watches share; one thread sleeps until the earliest
 * deadline, and Check then takes out and fires what is due. The mutex guards the list and the
 * stopping flag, while Restart and Fired use only the entry's atomics and so never wait for the
 * lock.
 */
#include "launcher/core/base/StopTimer.h"

#include <algorithm>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::base {

using Nanos = std::chrono::nanoseconds;

struct StopTimer::Entry {
  std::stop_source target;
  Nanos span{0};
  std::atomic<std::int64_t> deadline{0};  // nanoseconds on the timer's clock
  std::atomic<bool> fired{false};
};

struct StopTimer::State {
  Clock clock;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Entry>> entries;
  bool stopping = false;

  std::int64_t Now() const { return std::chrono::duration_cast<Nanos>(clock().time_since_epoch()).count(); }

  void Remove(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(mutex);
    // An entry that Check has already taken out is simply not found.
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
  }
};

StopTimer::Watch& StopTimer::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // The old entry must leave the list first, or it would stay armed with no watch left to disarm
    // it.
    Disarm();
    state_ = std::move(other.state_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

StopTimer::Watch::~Watch() { Disarm(); }

void StopTimer::Watch::Disarm() noexcept {
  // This doesn't wait for a Check in progress: an entry it has already taken out can still fire
  // after Disarm returns.
  if (state_ && entry_) state_->Remove(entry_);
  state_.reset();
  entry_.reset();
}

void StopTimer::Watch::Restart() {
  // Does nothing on a disarmed watch. After firing, the entry is off the list, so a new deadline
  // doesn't arm it again.
  if (!entry_) return;
  // Only ever later: the timer thread may wake early and looks again, so no wake-up is needed.
  entry_->deadline.store(state_->Now() + entry_->span.count(), std::memory_order_relaxed);
}

bool StopTimer::Watch::Fired() const { return entry_ && entry_->fired.load(); }

StopTimer::StopTimer(Clock clock) : state_(std::make_shared<State>()) {
  state_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
  thread_ = std::thread([this] { RunReportingFaults("the stop timer", [this] { Run(); }); });
}

StopTimer::~StopTimer() {
  {
    std::lock_guard lock(state_->mutex);
    // Changed under the mutex, so that Run can't miss the notification between testing the flag
    // and going to sleep.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

StopTimer::Watch StopTimer::Arm(std::stop_source target, std::chrono::nanoseconds span) {
  auto entry = std::make_shared<Entry>();
  entry->target = std::move(target);
  entry->span = span;
  entry->deadline.store(state_->Now() + span.count());
  {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(entry);
  }
  // The new deadline may be earlier than the one the thread sleeps towards.
  state_->changed.notify_all();
  return Watch(state_, std::move(entry));
}

void StopTimer::Check() {
  // Holds the entries by shared_ptr, so each one outlives a Disarm that comes while it fires.
  std::vector<std::shared_ptr<Entry>> due;
  {
    std::lock_guard lock(state_->mutex);
    const std::int64_t now = state_->Now();
    for (auto it = state_->entries.begin(); it != state_->entries.end();) {
      if ((*it)->deadline.load(std::memory_order_relaxed) <= now) {
        due.push_back(*it);
        it = state_->entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Stop callbacks run outside the lock: they may arm or drop watches themselves.
  for (const auto& entry : due) {
    // Set before the request, so that a stop callback already sees Fired answer true.
    entry->fired.store(true);
    entry->target.request_stop();
  }
}

std::size_t StopTimer::Armed() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

std::optional<std::chrono::steady_clock::time_point> StopTimer::NextDeadline() const {
  std::lock_guard lock(state_->mutex);
  std::optional<std::int64_t> earliest;
  for (const auto& entry : state_->entries) {
    const std::int64_t deadline = entry->deadline.load(std::memory_order_relaxed);
    if (!earliest || deadline < *earliest) earliest = deadline;
  }
  if (!earliest) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(Nanos(*earliest)));
}

void StopTimer::Run() {
  std::unique_lock lock(state_->mutex);
  while (!state_->stopping) {
    std::int64_t earliest = INT64_MAX;
    for (const auto& entry : state_->entries) earliest = std::min(earliest, entry->deadline.load(std::memory_order_relaxed));
    // No entry lowered the value, so there is nothing to time until Arm or the destructor
    // notifies.
    if (earliest == INT64_MAX) {
      state_->changed.wait(lock);
      continue;
    }
    // Restart wakes nobody, so the thread may wake at an old deadline. Armed at 0 s with a 30 s
    // span and restarted at 20 s, it wakes at 30, finds the deadline at 50 and sleeps for 20 more.
    const std::int64_t wait = earliest - state_->Now();
    if (wait > 0) {
      // A sleep lasts at most an hour; the loop then works out the rest.
      state_->changed.wait_for(lock, Nanos(std::min<std::int64_t>(wait, std::chrono::nanoseconds(std::chrono::hours(1)).count())));
      continue;
    }
    // Check locks the same mutex, which isn't recursive.
    lock.unlock();
    Check();
    lock.lock();
  }
}

const std::shared_ptr<StopTimer>& StopTimer::Shared() {
  // Made, with its thread, on the first call, and shared by all callers from then on.
  static const std::shared_ptr<StopTimer> timer = std::make_shared<StopTimer>();
  return timer;
}

}  // namespace velkorand::launcher::core::base
