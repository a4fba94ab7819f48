/*
 * Builds the callbacks of a ChannelRefusal on top of a channel picker, posting the reselection's
 * picker calls to the UI thread. A reselection posts one step that starts the grants read, waits
 * for that job, then posts a second step that notes the resulting state. The Reselection it
 * returns carries that state into later marking calls. The lambdas share ownership of the picker
 * and invoker, so they can outlive the call to For.
 */
#include "launcher/core/updates/PickerRefusal.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::updates {
namespace {

constexpr std::chrono::milliseconds kJobPoll{50};

// The worker's wait on a UI job: the job can't be woken by a stop, so the stop is looked at
// between short waits.
void WaitFor(const base::Job& job, const std::stop_token& stop) {
  while (!job.WaitFor(kJobPoll)) base::ThrowIfStopped(stop);
  job.Wait();
}

}  // namespace

void PickerRefusal::OnUiThread(base::UiInvoker& invoker, std::function<void()> step, std::stop_token stop) {
  struct Done {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool ran = false;
    std::exception_ptr failure;
  };
  // Shared with the posted lambda because a stopped wait leaves this frame while the step may
  // still be queued.
  auto done = std::make_shared<Done>();
  invoker.Post([done, step = std::move(step)] {
    std::exception_ptr failure;
    try {
      step();
    } catch (...) {
      // Caught here so that the exception reaches the waiting worker instead of escaping into the
      // invoker.
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(done->mutex);
      done->ran = true;
      done->failure = failure;
    }
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  // The wait returns the predicate's value, so a step that has already run counts as done even if
  // a stop was requested.
  if (!done->changed.wait(lock, stop, [&] { return done->ran; })) throw base::Cancelled();
  if (done->failure) std::rethrow_exception(done->failure);
}

ChannelRefusal PickerRefusal::For(std::shared_ptr<IChannelPicker> picker, std::shared_ptr<base::UiInvoker> invoker) {
  ChannelRefusal refusal;
  refusal.IsUnavailable = [picker](account::Channel channel) { return picker->IsUnavailable(channel); };
  refusal.ReselectAsync = [picker, invoker](std::stop_token stop) {
    // A stopped wait leaves its step queued, so the steps share their results by ownership, never
    // by reference to this frame.
    auto read = std::make_shared<base::Job>(base::Job::Completed());
    // When signed out, the job stays the completed one and the wait below has nothing to wait for.
    OnUiThread(
        *invoker, [picker, read, stop] { if (picker->IsSignedIn()) *read = picker->ReadAsync(stop); }, stop);
    WaitFor(*read, stop);

    struct Noted {
      std::optional<account::AccountGrants> grants;
      std::int64_t generation = 0;
      std::optional<account::GrantedChannel> selected;
    };
    auto noted = std::make_shared<Noted>();
    OnUiThread(
        *invoker,
        [picker, noted] {
          noted->grants = picker->Grants();
          noted->generation = picker->SignInGeneration();
          noted->selected = picker->Selected();
        },
        stop);
    Reselection reselection;
    reselection.Selected = noted->selected;
    // Marks with the grants and generation noted above, even if the picker has moved on since.
    reselection.MarkUnavailableAsync = [picker, invoker, grants = noted->grants, generation = noted->generation](
                                           account::Channel channel, std::stop_token markStop) {
      OnUiThread(
          *invoker, [picker, channel, grants, generation] { picker->MarkUnavailable(channel, grants, generation); },
          markStop);
    };
    return reselection;
  };
  return refusal;
}

}  // namespace velkorand::launcher::core::updates
