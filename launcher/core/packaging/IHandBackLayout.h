#pragma once
// The previous-launcher offer's view of the launcher bundles: which build starts next, whether
// the previous bundle can take the running build's place, and which staged build a start would
// swap in. Called from the offer's worker task, one call at a time.
#include <cstdint>
#include <optional>
#include <set>

#include "launcher/core/packaging/LauncherStateReading.h"

namespace velkorand::launcher::core::packaging {

class IHandBackLayout {
 public:
  virtual ~IHandBackLayout() = default;

  // The build of the previous bundle, or none.
  virtual std::optional<std::int32_t> Previous() const = 0;
  // The build that starts next as things stand, or none when it can't be told.
  virtual std::optional<std::int32_t> Current() const = 0;
  // Whether the previous bundle holds `build` and passes every check of a restore.
  virtual bool Present(std::int32_t build, const LauncherStateReading& reading) const = 0;
  // The staged build a start would swap in, or none.
  virtual std::optional<std::int32_t> StagedAbove(std::int32_t build, const LauncherStateReading& reading,
                                                  const std::set<std::int64_t>& excluded) const = 0;
  // Whether the installed bundle still holds `build`.
  virtual bool CanUseRunning(std::int32_t build) const = 0;
  // The mark that the offer was taken in this run; the offer sets and clears it.
  virtual void SetTaken(bool taken) = 0;
};

}  // namespace velkorand::launcher::core::packaging
