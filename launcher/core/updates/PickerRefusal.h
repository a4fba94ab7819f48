#pragma once
// The refusal wiring between the channel sources and the channel picker: reading the grants again
// and marking a channel unavailable run on the UI thread through the invoker, while the worker
// that asked waits (stoppably) for them. The UI thread never waits on that worker. What the
// reselection noted (grants, sign-in generation, selection) is copied on the UI thread and handed
// to the worker as a value.
#include <functional>
#include <memory>
#include <stop_token>

#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/updates/ChannelRefusal.h"
#include "launcher/core/updates/IChannelPicker.h"

namespace velkorand::launcher::core::updates {

class PickerRefusal {
 public:
  // The functions it answers must only be called on worker threads.
  static ChannelRefusal For(std::shared_ptr<IChannelPicker> picker, std::shared_ptr<base::UiInvoker> invoker);

  // Runs `step` on the UI thread and waits for it on this (worker) thread; its failure is rethrown
  // here. A stop ends the wait with base::Cancelled (the step may still run later).
  static void OnUiThread(base::UiInvoker& invoker, std::function<void()> step, std::stop_token stop);
};

}  // namespace velkorand::launcher::core::updates
