/*
 * Formats a colour as text; the doubled braces print as single ones.
 */
#include "launcher/core/hud/HudColor.h"

#include <fmt/format.h>

namespace velkorand::launcher::core::hud {

std::string HudColor::ToString() const {
  return fmt::format("HudColor {{ R = {}, G = {}, B = {}, A = {} }}", R, G, B, A);
}

}  // namespace velkorand::launcher::core::hud
