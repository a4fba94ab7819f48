/*
 * Turns parsed path data into a painter path, figure by figure, so that drawing an icon needs no
 * parsing.
 */
#include "launcher/app/hud/IconGeometry.h"

#include "launcher/core/hud/IconPath.h"

namespace velkorand::launcher {

IconGeometry::IconGeometry(std::string_view name, std::string_view data, QObject* parent)
    : QObject(parent), name_(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))) {
  using core::hud::PathSegment;
  for (const core::hud::PathFigure& figure : core::hud::IconPath::Parse(data)) {
    path_.moveTo(figure.Start.X, figure.Start.Y);
    for (const PathSegment& segment : figure.Segments) {
      if (segment.Type == PathSegment::Kind::Line) {
        path_.lineTo(segment.To.X, segment.To.Y);
      } else {
        path_.cubicTo(segment.Control1.X, segment.Control1.Y, segment.Control2.X, segment.Control2.Y, segment.To.X,
                      segment.To.Y);
      }
    }
    // Closing joins the last point to the start, so a stroke gets a corner there instead of two
    // end caps.
    if (figure.Closed) path_.closeSubpath();
  }
}

}  // namespace velkorand::launcher
