#pragma once
// The main window's pages. The values reach the developer switch that picks the start page, so
// they are fixed; a value no page has is kept as it is (no page then shows).
#include <cstdint>

namespace velkorand::launcher {

enum class Page : std::int32_t {
  Play = 0,
  Logs = 1,
  Devices = 2,
  Legal = 3,
  Setup = 4,
};

}  // namespace velkorand::launcher
