/*
 * Turns a swap step into text through one switch, with a return for each enumerator and no
 * default.
 */
#include "launcher/core/packaging/IMacSwapHost.h"

namespace velkorand::launcher::core::packaging {

const char* NameOf(MacSwapStep step) {
  switch (step) {
    case MacSwapStep::Copied: return "Copied";
    case MacSwapStep::TrialBegun: return "TrialBegun";
    case MacSwapStep::Swapped: return "Swapped";
    case MacSwapStep::MovedToPrevious: return "MovedToPrevious";
    case MacSwapStep::Started: return "Started";
    case MacSwapStep::RollbackRecorded: return "RollbackRecorded";
    case MacSwapStep::RollbackCopied: return "RollbackCopied";
    case MacSwapStep::RollbackSwapped: return "RollbackSwapped";
    case MacSwapStep::RollbackCleaned: return "RollbackCleaned";
    case MacSwapStep::RollbackStarted: return "RollbackStarted";
  }
  // Reached only by a value cast from outside the enumeration, such as 10; the caller then gets an
  // empty text, not null.
  return "";
}

}  // namespace velkorand::launcher::core::packaging
