/*
 * Writes a start into the launcher state file at once and marks it healthy later, when both public
 * marks are true. Whoever sets a mark calls RecordIfHealthy afterwards, so the marks can come in
 * either order.
 */
#include "launcher/core/packaging/LauncherHealth.h"

namespace velkorand::launcher::core::packaging {

LauncherHealth::LauncherHealth(std::shared_ptr<const LauncherStateFile> state, LauncherStateFile::Log log,
                               std::int32_t build)
    : state_(std::move(state)), log_(std::move(log)), build_(build) {}

std::unique_ptr<LauncherHealth> LauncherHealth::Start(const instance::InstanceClaim& claim,
                                                      std::shared_ptr<const LauncherStateFile> state,
                                                      std::optional<std::int32_t> build, LauncherStateFile::Log log) {
  if (!claim.Lock || !state || !build) return nullptr;
  // Repairs an unusable file first, so the start is counted in a fresh one.
  state->ReadHoldingLock(log);
  state->RecordStart(*build, log);
  return std::make_unique<LauncherHealth>(std::move(state), std::move(log), *build);
}

void LauncherHealth::RecordIfHealthy() {
  if (recorded_ || !SettingsLoaded || !WindowOpened) return;
  // Set before the write, so a second call never records the same start again.
  recorded_ = true;
  state_->RecordHealthy(build_, log_);
}

void StartHealth::FollowWindow(base::Signal<>& opened, LauncherHealth* health) {
  if (health == nullptr) return;
  // The handler needs its own connection, which Connect returns only once the handler exists, so
  // both share this slot. The health object must outlive the wait for the first opening.
  auto connection = std::make_shared<base::Signal<>::Connection>(0);
  *connection = opened.Connect([&opened, health, connection] {
    opened.Disconnect(*connection);
    health->WindowOpened = true;
    health->RecordIfHealthy();
  });
}

}  // namespace velkorand::launcher::core::packaging
