/*
 * Turns a job's exception into one posted call: Wait throws what the job failed with, the catch
 * reduces that to a short type name, and a job that succeeded posts nothing. A finished job is
 * read on the calling thread, a running one inside a work-group task, and both go through the same
 * hand-over.
 */
#include "launcher/app/account/JobWatch.h"

#include <optional>
#include <utility>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher {
namespace {

// The failure's short type name, or none when the job succeeded.
std::optional<std::string> FailureOf(const core::base::Job& job) {
  try {
    job.Wait();
    return std::nullopt;
  } catch (...) {
    return core::base::CurrentExceptionShortType();
  }
}

void Hand(const std::optional<std::string>& type, const std::shared_ptr<core::base::UiInvoker>& invoker,
          const std::weak_ptr<const void>& life, const JobWatch::Failed& failed) {
  if (!type) return;
  // Captures copies, because the caller's references may be gone when this runs. The life test
  // sits inside the posted call, so an owner that goes after posting is still noticed.
  invoker->Post([type = *type, life, failed] {
    if (!life.expired()) failed(type);
  });
}

}  // namespace

void JobWatch::OnFailure(const core::base::Job& job, std::shared_ptr<core::base::UiInvoker> invoker,
                         std::weak_ptr<const void> life, Failed failed) {
  if (!job.Valid()) return;
  if (job.Done()) {
    Hand(FailureOf(job), invoker, life, failed);
    return;
  }
  core::base::WorkGroup::Current().Start(
      "watching an account request",
      [job, invoker = std::move(invoker), life = std::move(life), failed = std::move(failed)](const std::stop_token&) {
        core::base::RunReportingFaults("watching an account request",
                                       [&] { Hand(FailureOf(job), invoker, life, failed); });
      });
}

}  // namespace velkorand::launcher
