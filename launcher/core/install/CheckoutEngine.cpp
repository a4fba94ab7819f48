/*
 * Each run returns a default-constructed outcome without reading the token or reporting progress,
 * so what the panel shows rests on InstallOutcome's defaults.
 */
#include "launcher/core/install/CheckoutEngine.h"

namespace velkorand::launcher::core::install {

updates::InstallOutcome CheckoutEngine::CheckAsync(const ProgressReceiver&, std::stop_token) { return {}; }
updates::InstallOutcome CheckoutEngine::UpdateAsync(const ProgressReceiver&, std::stop_token) { return {}; }
updates::InstallOutcome CheckoutEngine::RepairAsync(const ProgressReceiver&, std::stop_token) { return {}; }

}  // namespace velkorand::launcher::core::install
