#pragma once
// The name and platform word this device gives with every login, so the account's devices list
// can show where each session lives. Made once when the account side is composed. A plain value.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

struct DeviceIdentity {
  std::string Name;      // sent as "device_name"
  std::string Platform;  // "windows", "macos" or "linux", sent as "platform"

  bool operator==(const DeviceIdentity&) const = default;

  // os: 0 Windows, 1 macOS, 2 Linux (any other value counts as Linux). The machine name may be
  // anything the system hands out, invalid UTF-8 included.
  static DeviceIdentity For(std::int32_t os, std::string_view machineName);
};

}  // namespace velkorand::launcher::core::account
