#pragma once
// The developer switch that replaces the installer with the scripted fake engine, read from the
// environment. Any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher {

class InstallSwitches {
 public:
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;

  static constexpr std::string_view FakeVariable = "VELKORAND_LAUNCHER_FAKE_INSTALL";

  // The scenario the variable names when it is set and not empty, else none.
  static std::optional<std::string> Fake(const Environment& environment);
};

}  // namespace velkorand::launcher
