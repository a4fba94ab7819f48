#pragma once
// Reads the path data of the stroke icons: the SVG path mini-language's M, L, H, V, C, S, A and
// Z commands, absolute (upper case) and relative (lower case), with compact numbers such as
// "3-.6.6" (three numbers) and arc flags written without separators. Arcs become cubic Béziers,
// so a figure is only lines and cubics. Pure functions, safe on any thread.
#include <stdexcept>
#include <string_view>
#include <vector>

#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher::core::hud {

struct PathSegment {
  enum class Kind { Line, Cubic };
  Kind Type = Kind::Line;
  HudPoint Control1;  // cubics only
  HudPoint Control2;  // cubics only
  HudPoint To;
  bool operator==(const PathSegment&) const = default;
};

struct PathFigure {
  HudPoint Start;
  std::vector<PathSegment> Segments;
  bool Closed = false;
  bool operator==(const PathFigure&) const = default;
};

// Path data that can't be read; the message names the offset.
class IconPathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
  static constexpr std::string_view TypeName() { return "IconPathError"; }
};

class IconPath {
 public:
  static std::vector<PathFigure> Parse(std::string_view data);

  // The smallest rectangle holding every drawn point (curves by their extremes, not their
  // control points). An empty path gives an empty rectangle at the origin.
  static HudRect Bounds(const std::vector<PathFigure>& figures);
};

}  // namespace velkorand::launcher::core::hud
