#pragma once
// The path data of the launcher's stroke icons, in a 24 × 24 design box: the shared set that the
// main window and side pages use and the account screens' own set. The application turns each
// into one geometry, parsed once. Constant tables, safe on any thread.
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::hud {

struct IconDatum {
  std::string_view Name;
  std::string_view Data;
};

class IconData {
 public:
  static const std::vector<IconDatum>& General();  // Play … News, nineteen drawings
  static const std::vector<IconDatum>& Account();  // Person … Warning, fourteen drawings
};

}  // namespace velkorand::launcher::core::hud
