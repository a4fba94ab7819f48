/*
 * Cuts a folder name at its first "~", so "1.4.2~b7" gives "1.4.2"; a name without one comes back
 * whole.
 */
#include "launcher/core/launch/IInstallFlow.h"

namespace velkorand::launcher::core::launch {

std::string IInstallFlow::VersionOf(std::string_view folder) { return std::string(folder.substr(0, folder.find('~'))); }

}  // namespace velkorand::launcher::core::launch
