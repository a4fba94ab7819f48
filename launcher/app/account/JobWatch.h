#pragma once
// Tells the UI thread when a job that nobody waits on failed: the view models start flow requests
// without waiting, yet a request that throws must not leave its screen waiting for ever. The
// failure's short type name reaches `failed` on the UI thread, through the invoker, and only
// while `life` is held. Start on any thread; a job that is still running is waited for on a
// thread of its own.
#include <functional>
#include <memory>
#include <string>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class JobWatch {
 public:
  using Failed = std::function<void(const std::string& type)>;

  static void OnFailure(const core::base::Job& job, std::shared_ptr<core::base::UiInvoker> invoker,
                        std::weak_ptr<const void> life, Failed failed);
};

}  // namespace velkorand::launcher
