/*
 * Maps a scenario name to a fixed outcome for checks, and plays a short progress script for
 * updates and repairs. Both of those go through Hold, which leaves only by throwing, so neither
 * ever returns an outcome. The wait can be passed in, which lets a caller run the script without
 * real time passing.
 */
#include "launcher/core/install/FakeInstall.h"

#include <condition_variable>
#include <mutex>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/install/RunUnansweredException.h"

namespace velkorand::launcher::core::install {

using updates::InstallOutcome;
using updates::InstallPhase;
using updates::InstallProgress;
using updates::InstallResult;

// An empty Wait is replaced here, so Hold can call wait_ without testing it.
FakeInstall::FakeInstall(std::string scenario, Wait wait)
    : scenario_(std::move(scenario)), wait_(wait ? std::move(wait) : Wait(&FakeInstall::RealWait)) {}

std::optional<std::string> FakeInstall::CurrentFor(const std::string& scenario) {
  if (scenario == "notinstalled" || scenario == "downloading") return std::nullopt;
  return Installed;
}

InstallOutcome FakeInstall::CheckAsync(const ProgressReceiver&, std::stop_token) {
  if (scenario_ == "checking") throw RunUnansweredException();
  InstallOutcome outcome;
  outcome.Current = CurrentFor(scenario_);
  // The install flow goes on to the update by itself only when a version is installed, so
  // "verifying" and "update" reach Hold on their own, while the other two wait for the Install
  // button.
  if (scenario_ == "notinstalled" || scenario_ == "downloading" || scenario_ == "verifying" || scenario_ == "update") {
    outcome.Result = InstallResult::UpdateAvailable;
    outcome.Version = Offered;
  } else if (scenario_ == "tampering") {
    outcome.Result = InstallResult::Refused;
    outcome.Reason = "no signature by a trusted key";
    outcome.PossibleTampering = true;
  } else if (scenario_ == "offline") {
    outcome.Result = InstallResult::Offline;
    outcome.Reason = "the connection was refused";
  } else if (scenario_ == "damaged") {
    // Offline together with a list of files is what the flow shows as damaged instead of offline.
    outcome.Result = InstallResult::Offline;
    outcome.Version = Installed;
    outcome.Reason = "the connection was refused";
    outcome.Damaged = std::vector<std::string>{"Velkorand.pck", "data/libgame.so"};
  } else if (scenario_ == "failed") {
    outcome.Result = InstallResult::Failed;
    outcome.Version = Offered;
    outcome.Reason = "a chunk didn't match its signed hash";
  } else {
    // Any name not listed above lands here too, so a misspelt scenario looks up to date.
    outcome.Result = InstallResult::UpToDate;
    outcome.Version = Installed;
  }
  return outcome;
}

InstallOutcome FakeInstall::UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) {
  return Hold(progress, std::move(stop));
}

InstallOutcome FakeInstall::RepairAsync(const ProgressReceiver& progress, std::stop_token stop) {
  return Hold(progress, std::move(stop));
}

InstallOutcome FakeInstall::Hold(const ProgressReceiver& progress, std::stop_token stop) {
  const InstallPhase phase = scenario_ == "verifying" ? InstallPhase::Verifying : InstallPhase::Downloading;
  if (progress) progress(InstallProgress{phase, 201'765'625, 349'000'000, 120'000'000, std::nullopt, -1});
  // The second between the two reports gives the flow the time span it needs to show a speed; one
  // report alone gives none.
  wait_(std::chrono::milliseconds(1000), stop);
  if (progress) progress(InstallProgress{phase, 212'671'875, 349'000'000, 138'400'000, std::nullopt, -1});
  wait_(std::nullopt, stop);
  // A wait without end only ends by the stop; a wait that returned anyway still ends stopped.
  throw base::Cancelled();
}

void FakeInstall::RealWait(std::optional<std::chrono::milliseconds> span, std::stop_token stop) {
  // Nobody notifies this private condition variable, and the predicate stays false, so a wait ends
  // by the token or the timeout and not by a spurious wake-up.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  if (span) {
    wake.wait_for(lock, stop, *span, [] { return false; });
  } else {
    wake.wait(lock, stop, [] { return false; });
  }
  // A timeout falls through and returns normally; a stop throws.
  base::ThrowIfStopped(stop);
}

}  // namespace velkorand::launcher::core::install
