/*
 * Keeps a reader and a panel for each followed origin and fans a read out over worker jobs.
 * ReadAsync copies the entries and starts one job for each; a job reads, posts the result to the
 * UI thread and counts down, and the last count completes the returned job.
 */
#include "launcher/core/status/ServerStatuses.h"

#include <atomic>
#include <future>
#include <set>

namespace velkorand::launcher::core::status {

ServerStatuses::ServerStatuses(ReaderFactory factory, Clock clock)
    : factory_(std::move(factory)), clock_(clock ? std::move(clock) : Clock(&base::OffsetDateTime::Now)) {}

bool ServerStatuses::Track(const std::vector<std::string>& origins) {
  const std::set<std::string> wanted(origins.begin(), origins.end());
  bool changed = false;
  for (auto entry = byOrigin_.begin(); entry != byOrigin_.end();) {
    if (wanted.contains(entry->first)) {
      ++entry;
      continue;
    }
    if (entry->second.Reader) entry->second.Reader->Dispose();
    entry = byOrigin_.erase(entry);
    changed = true;
  }
  for (const std::string& origin : wanted) {
    if (byOrigin_.contains(origin)) continue;
    byOrigin_.emplace(origin, Tracked{factory_(origin), std::make_shared<ServerPanel>()});
    changed = true;
  }
  return changed;
}

base::Job ServerStatuses::ReadAsync(base::UiInvoker& invoker) {
  std::vector<Tracked> entries;
  for (const auto& [origin, entry] : byOrigin_) entries.push_back(entry);
  // A countdown from 0 would never reach its last step, so the returned job would never end.
  if (entries.empty()) return base::Job::Completed();

  struct Countdown {
    std::atomic<std::size_t> left;
    std::promise<void> done;
    void One() {
      if (left.fetch_sub(1) == 1) done.set_value();
    }
  };
  // Shared with the workers, so the promise stays alive until the last One() has returned, even if
  // the waiter is already gone.
  auto countdown = std::make_shared<Countdown>();
  countdown->left = entries.size();
  base::Job job(countdown->done.get_future().share());
  std::size_t started = 0;
  try {
    for (const Tracked& entry : entries) {
      base::Job::Start("status read", [entry, &invoker, clock = clock_, countdown] {
        // Counting in a destructor means that a job left by an exception still counts.
        struct CountOnExit {
          Countdown& countdown;
          ~CountOnExit() { countdown.One(); }
        } counted{*countdown};
        ReadAndShow(entry, invoker, clock);
      });
      ++started;
    }
  } catch (...) {
    // Jobs that never started are counted here: if the third of five fails to start, two count
    // themselves and this adds three.
    for (; started < entries.size(); ++started) countdown->One();
    throw;
  }
  return job;
}

void ServerStatuses::ReadAndShow(const Tracked& entry, base::UiInvoker& invoker, const Clock& clock) {
  StatusReading reading = ReadOne(entry.Reader.get(), clock);
  invoker.Post([panel = entry.Panel, reading = std::move(reading)] { panel->Apply(reading); });
}

StatusReading ServerStatuses::ReadOne(IServerStatus* reader, const Clock& clock) {
  try {
    // The empty token can't ask for a stop; an exception or a null reader leads to the unreachable
    // reading below.
    if (reader != nullptr) return reader->ReadAsync({});
  } catch (...) {
  }
  return StatusReading::Unreachable(clock(), "");
}

}  // namespace velkorand::launcher::core::status
