/*
 * Parks a server's handler threads in Pass until the entry they matched is released, the client
 * leaves or the exchange stops holding. The entries with their flags and counters are shared under
 * mutex_. One condition variable serves both directions: releases wake the parked threads, and
 * counter changes wake a test in WaitFor. Entries stay in the list after their release, so their
 * counts remain readable and a name can be held again through a new entry.
 */
#include "tests/support/RequestHold.h"

#include <algorithm>
#include <utility>

namespace velkorand::tests {

namespace {

// How often a held request looks whether its client or the server went away: neither wakes it.
constexpr std::chrono::milliseconds kLook{10};

}  // namespace

void RequestHold::Hold(std::string name, Match match) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(name), std::move(match)});
}

void RequestHold::Release(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.Name == name) entry.Released = true;
  }
  changed_.notify_all();
}

void RequestHold::ReleaseAll() {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) entry.Released = true;
  changed_.notify_all();
}

bool RequestHold::Pass(const tools::ServerRequest& request, tools::HttpExchange& exchange) {
  std::unique_lock lock(mutex_);
  // The first unreleased match in the order of the Hold calls takes the request, and later matches
  // don't count it. Matches runs under mutex_, so it must not call back into this object.
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return !entry.Released && entry.Matches(request); });
  if (found == entries_.end()) return true;
  Entry& entry = *found;
  ++entry.Holding;
  ++entry.Held;
  changed_.notify_all();
  bool serve = false;
  for (;;) {
    if (entry.Released) {
      serve = true;
      break;
    }
    // The exchange is asked without the lock, so other handler threads and the test can go on
    // meanwhile.
    lock.unlock();
    const bool gone = exchange.ClientGone();
    const bool serving = exchange.Hold(std::chrono::milliseconds(0));
    lock.lock();
    // Only a client that left counts here; a stopping server ends the wait without raising
    // GivenUp.
    if (gone) ++entry.GivenUp;
    if (gone || !serving) break;
    changed_.wait_for(lock, kLook, [&] { return entry.Released; });
  }
  --entry.Holding;
  changed_.notify_all();
  if (!serve) exchange.Close(false);
  return serve;
}

int RequestHold::Sum(const std::string& name, int Entry::*counter) const {
  int sum = 0;
  // Two holds of one name that hold 1 and 2 requests give 3.
  for (const Entry& entry : entries_) {
    if (entry.Name == name) sum += entry.*counter;
  }
  return sum;
}

bool RequestHold::WaitFor(const std::string& name, int count, int Entry::*counter,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return Sum(name, counter) >= count; });
}

bool RequestHold::WaitUntilHolding(const std::string& name, int count, std::chrono::milliseconds timeout) const {
  return WaitFor(name, count, &Entry::Holding, timeout);
}

bool RequestHold::WaitUntilGivenUp(const std::string& name, int count, std::chrono::milliseconds timeout) const {
  return WaitFor(name, count, &Entry::GivenUp, timeout);
}

int RequestHold::Holding(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return Sum(name, &Entry::Holding);
}

int RequestHold::Held(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return Sum(name, &Entry::Held);
}

int RequestHold::GivenUp(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return Sum(name, &Entry::GivenUp);
}

}  // namespace velkorand::tests
