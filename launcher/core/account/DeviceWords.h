#pragma once
// The words of one row of the devices list: a title from the device's platform word and name, and
// a phrase for when it was last used. Both come from the service, which stores what other
// launchers sent, so the title keeps only what reads as a platform and a one-line name, and the
// last-use arithmetic holds for any number the service sends. Pure functions, safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/core/base/OffsetDateTime.h"

namespace velkorand::launcher::core::account {

class DeviceWords {
 public:
  // "macOS · Ayla's laptop": the known platforms by their names, any other word by its first 16
  // ASCII letters and digits in lower case ("Unknown" when none); the name without control and
  // format characters, trimmed ("Unnamed device" when nothing is left).
  static std::string Title(std::string_view platform, std::string_view deviceName);

  // "Last used just now", "… 5 minutes ago", "… 1 hour ago", "… 6 days ago", and from a week on
  // "Last used 3 Mar" (this year, in now's offset) or "Last used 3 Mar 2025".
  static std::string LastUsed(std::int64_t lastUsedUnixSeconds, const base::OffsetDateTime& now);
};

}  // namespace velkorand::launcher::core::account
