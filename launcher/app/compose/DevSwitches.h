#pragma once
// The developer switches of the window, each read from the environment when asked (no caching):
// a fake status source, the page the window opens on, and a window size. Pure functions of the
// environment reader; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "launcher/app/main/Page.h"
#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher {

enum class FakeStatusKind : std::int32_t {
  Up = 0,
  Unreachable = 1,
};

struct WindowSize {
  double Width = 0;
  double Height = 0;

  bool operator==(const WindowSize&) const = default;
};

class DevSwitches {
 public:
  using Environment = core::files::LauncherPaths::Environment;

  static constexpr std::string_view FakeStatusVariable = "VELKORAND_LAUNCHER_FAKE_STATUS";
  static constexpr std::string_view PageVariable = "VELKORAND_LAUNCHER_PAGE";
  static constexpr std::string_view SizeVariable = "VELKORAND_LAUNCHER_SIZE";

  // The window's own minimum; a smaller asked size would be clamped by the window system anyway
  // and leave the layout below what it was drawn for.
  static constexpr double MinWidth = 360;
  static constexpr double MinHeight = 640;

  // Exactly "up" or "unreachable"; anything else is the real status source.
  static std::optional<FakeStatusKind> FakeStatus(const Environment& environment = DefaultEnvironment());
  // A page name ignoring case and surrounding blanks, or a decimal number kept as it is; Play otherwise.
  static Page StartPage(const Environment& environment = DefaultEnvironment());
  // "<width>x<height>" with a lower-case x; each number read the same on every machine (a point
  // for decimals, commas only as thousands separators), finite and at least the minimum size.
  static std::optional<WindowSize> Size(const Environment& environment = DefaultEnvironment());

  // The parsing halves, for the values themselves.
  static Page ParsePage(std::optional<std::string_view> value);
  static std::optional<WindowSize> ParseSize(std::optional<std::string_view> value);
  static std::optional<double> ParseNumber(std::string_view text);

  static Environment DefaultEnvironment();
};

}  // namespace velkorand::launcher
