#pragma once
// The height of the legal page's notice box that makes the page exactly fill the window's page
// area, so only the licence text scrolls inside its box; within 48 and 480, so a low window still
// shows some text (the page itself scrolls then) and a tall one no wall of it. A new height is
// answered only when it differs from the box's current limit by more than half a unit: setting it
// lays the page out again, and that margin ends the cycle. Pure; safe from any thread.
#include <optional>

namespace velkorand::launcher::core::legal {

struct NoticeBoxGeometry {
  double ViewportHeight = 0;  // the page scroller's visible height
  double ExtentHeight = 0;    // the height of all the scrolled content
  double FrameTop = 0;        // where the box's frame begins within the scrolled content
  double FrameHeight = 0;     // the frame's height, box and borders
  double BoxHeight = 0;       // the box's own height
  double CurrentLimit = 0;    // the box's height limit as it stands

  bool operator==(const NoticeBoxGeometry&) const = default;
};

class NoticeBoxFit {
 public:
  static constexpr double kLeast = 48;
  static constexpr double kMost = 480;
  static constexpr double kSlack = 0.5;

  // The box's new height limit, or none to leave the current one.
  static std::optional<double> Fit(const NoticeBoxGeometry& geometry);
};

}  // namespace velkorand::launcher::core::legal
