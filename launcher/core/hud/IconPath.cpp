/*
 * Turns a path string into figures made of lines and cubics, and measures the box those figures
 * fill. Parse pulls commands, numbers and flags from a Reader, which keeps one offset into the
 * text and throws at that offset when the input doesn't fit. Arcs are rewritten by AppendArc as
 * they are met, so Bounds handles just two kinds of segment. For cubics, Bounds asks CubicExtremes
 * where a coordinate turns and CubicAt for the point there. All state lives inside a single call.
 */
#include "launcher/core/hud/IconPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace velkorand::launcher::core::hud {
namespace {

// A comma counts as plain space, so "1,,2" reads as the two numbers 1 and 2.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ','; }
bool IsCommand(char c) { return std::string_view("MmLlHhVvCcSsAaZz").find(c) != std::string_view::npos; }

// A cursor over text it doesn't own: the characters must outlive the reader. Its offset moves past
// a token only once that token has been accepted.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  void SkipSpace() {
    while (at_ < data_.size() && IsSpace(data_[at_])) ++at_;
  }
  bool AtEnd() {
    SkipSpace();
    return at_ >= data_.size();
  }
  std::optional<char> PeekCommand() {
    SkipSpace();
    if (at_ < data_.size() && IsCommand(data_[at_])) return data_[at_];
    return std::nullopt;
  }
  // Has no bounds check and skips no space. Call it only right after PeekCommand returned a
  // letter, which leaves the offset on that letter.
  char TakeCommand() { return data_[at_++]; }
  // sign? digits? ('.' digits?)? (e sign? digits)? with at least one digit; a second '.' or a
  // sign ends the number, which is what lets "3-.6.6" hold three.
  double Number() {
    SkipSpace();
    const std::size_t start = at_;
    std::size_t i = at_;
    if (i < data_.size() && (data_[i] == '-' || data_[i] == '+')) ++i;
    // Counts digits on both sides of the point, so ".6" and "3." pass while "." or "-" alone
    // fails.
    std::size_t digits = 0;
    while (i < data_.size() && std::isdigit(static_cast<unsigned char>(data_[i]))) ++i, ++digits;
    if (i < data_.size() && data_[i] == '.') {
      ++i;
      while (i < data_.size() && std::isdigit(static_cast<unsigned char>(data_[i]))) ++i, ++digits;
    }
    if (digits == 0) Fail("a number");
    if (i < data_.size() && (data_[i] == 'e' || data_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < data_.size() && (data_[j] == '-' || data_[j] == '+')) ++j;
      std::size_t exponentDigits = 0;
      while (j < data_.size() && std::isdigit(static_cast<unsigned char>(data_[j]))) ++j, ++exponentDigits;
      // An e without digits after it isn't part of the number: "2e" reads as 2 and leaves the e
      // for the next read.
      if (exponentDigits > 0) i = j;
    }
    // from_chars takes no leading plus.
    std::size_t from = start;
    if (data_[from] == '+') ++from;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(data_.data() + from, data_.data() + i, value);
    // Also catches values a double can't hold, such as "1e999".
    if (ec != std::errc() || ptr != data_.data() + i) Fail("a number");
    at_ = i;
    return value;
  }

  // Takes exactly one character. After the angle in "a1 1 0 01.5.5" the flags are 0 and 1 and the
  // end point is (.5, .5); reading the flags with Number would swallow "01.5" whole.
  bool Flag() {
    SkipSpace();
    if (at_ < data_.size() && (data_[at_] == '0' || data_[at_] == '1')) return data_[at_++] == '1';
    Fail("an arc flag (0 or 1)");
  }

  [[noreturn]] void Fail(std::string_view wanted) const {
    throw IconPathError("path data: expected " + std::string(wanted) + " at offset " + std::to_string(at_));
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

HudPoint Plus(HudPoint a, HudPoint b) { return {a.X + b.X, a.Y + b.Y}; }

// An elliptical arc from `from` to `to` in SVG's endpoint form, as cubics of at most a quarter
// turn each (the usual conversion to the centre form).
void AppendArc(std::vector<PathSegment>& out, HudPoint from, double rx, double ry, double angle, bool large,
               bool sweep, HudPoint to) {
  // Equal end points draw nothing. Past this line the chord has a length, which keeps den below
  // from being zero.
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A zero radius gives a straight line, and the divisions by rx and ry below rely on it having
  // left here.
  if (rx == 0 || ry == 0) {
    out.push_back({PathSegment::Kind::Line, {}, {}, to});
    return;
  }
  const double phi = angle * std::numbers::pi / 180;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx = (from.X - to.X) / 2;
  const double dy = (from.Y - to.Y) / 2;
  // Half the chord, turned into the ellipse's own axes, so that the rest can treat the ellipse as
  // unrotated.
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // Above 1 the radii are too short to span the chord, so both grow by the same factor until they
  // just do. From (0, 0) to (10, 0) with radii 3, lambda is 25/9 and both radii become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Two ellipses of this size pass through both points; the flags choose the centre by the sign.
  // After the scaling above num is about zero and may round below it, and the max keeps the root
  // from becoming NaN.
  const double coef = (large != sweep ? 1 : -1) * std::sqrt(std::max(0.0, num / den));
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.X + to.X) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.Y + to.Y) / 2;

  const auto angleOf = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the shorter way round, between -π and π. A whole turn is added or taken off when
  // that runs against the sweep flag: -π/2 with sweep set becomes 3π/2.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;

  const auto point = [&](double t) {
    return HudPoint{cx + rx * std::cos(t) * cosPhi - ry * std::sin(t) * sinPhi,
                    cy + rx * std::cos(t) * sinPhi + ry * std::sin(t) * cosPhi};
  };
  const auto slope = [&](double t) {
    return HudPoint{-rx * std::sin(t) * cosPhi - ry * std::cos(t) * sinPhi,
                    -rx * std::sin(t) * sinPhi + ry * std::cos(t) * cosPhi};
  };
  // The 1e-9 absorbs rounding, so a half turn that comes out a hair over π still makes two pieces,
  // not three.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / pieces;
  // The handle length as a share of the slope, about 0.5523 for a quarter turn. It takes the sign
  // of step, so the handles point along the travel in either direction.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double a = theta1 + step * i;
    const double b = a + step;
    const HudPoint p0 = point(a);
    // The last piece ends on the given point itself, not on a computed one, so the next segment
    // joins without a rounding gap.
    const HudPoint p3 = i + 1 == pieces ? to : point(b);
    const HudPoint d0 = slope(a);
    const HudPoint d3 = slope(b);
    out.push_back({PathSegment::Kind::Cubic, {p0.X + k * d0.X, p0.Y + k * d0.Y}, {p3.X - k * d3.X, p3.Y - k * d3.Y}, p3});
  }
}

// Where a cubic's coordinate has its extremes inside (0, 1): the roots of its derivative.
void CubicExtremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
  // The derivative divided by 3, as a·t² + b·t + c. For 0, 1, 1, 0 this gives a = 0, b = -2 and c
  // = 1, so t = 0.5, where the curve reaches 0.75. Roots outside (0, 1) are returned too; the
  // caller drops them.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  // With no square term the quadratic formula would divide by zero. If b vanishes as well, the
  // slope is constant and there is no turning point to report.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) ts.push_back(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  ts.push_back((-b + root) / (2 * a));
  ts.push_back((-b - root) / (2 * a));
}

HudPoint CubicAt(HudPoint p0, const PathSegment& s, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u;
  const double w1 = 3 * u * u * t;
  const double w2 = 3 * u * t * t;
  const double w3 = t * t * t;
  return {w0 * p0.X + w1 * s.Control1.X + w2 * s.Control2.X + w3 * s.To.X,
          w0 * p0.Y + w1 * s.Control1.Y + w2 * s.Control2.Y + w3 * s.To.Y};
}

}  // namespace

// Each pass of the loop handles one command with one set of arguments; further numbers without a
// letter repeat the last command. Bad input throws, so a caller never receives a partial list, and
// empty or blank data gives no figures.
std::vector<PathFigure> IconPath::Parse(std::string_view data) {
  Reader reader(data);
  std::vector<PathFigure> figures;
  HudPoint current;
  HudPoint figureStart;
  bool open = false;
  std::optional<HudPoint> lastControl;  // of the previous cubic, for S

  // Returns the open figure, or starts one at `current`. Segments are added through it, so none
  // can land in a closed figure.
  const auto figure = [&]() -> PathFigure& {
    if (!open) {
      figures.push_back({current, {}, false});
      figureStart = current;
      open = true;
    }
    return figures.back();
  };

  std::optional<char> command;
  while (!reader.AtEnd()) {
    if (reader.PeekCommand()) {
      command = reader.TakeCommand();
    } else if (!command || *command == 'Z' || *command == 'z') {
      reader.Fail("a command");
    }
    const char c = *command;
    const bool relative = c >= 'a' && c <= 'z';
    const HudPoint base = relative ? current : HudPoint{};
    // A drawing command after a close opens its figure where the closed one began.
    const bool draws = c != 'M' && c != 'm' && c != 'Z' && c != 'z';
    // Must run before the switch moves `current`, or a line opening a new figure would start at
    // its own end.
    if (draws) figure();
    switch (c) {
      case 'M':
      case 'm': {
        const double x = reader.Number();
        const double y = reader.Number();
        // A leading m adds to the origin and so acts like M.
        current = Plus(base, {x, y});
        // Each move starts a new figure, even if nothing is drawn in it: "M0 0M5 5" gives two
        // without segments.
        open = false;
        figure();
        lastControl.reset();
        // Further pairs are lines.
        command = relative ? 'l' : 'L';
        break;
      }
      case 'L':
      case 'l': {
        const double x = reader.Number();
        const double y = reader.Number();
        current = Plus(base, {x, y});
        figure().Segments.push_back({PathSegment::Kind::Line, {}, {}, current});
        lastControl.reset();
        break;
      }
      case 'H':
      case 'h': {
        const double x = reader.Number();
        // Only the moving axis may be relative; the other keeps its value, so adding `base` to
        // both wouldn't work for the absolute form.
        current = {relative ? current.X + x : x, current.Y};
        figure().Segments.push_back({PathSegment::Kind::Line, {}, {}, current});
        lastControl.reset();
        break;
      }
      case 'V':
      case 'v': {
        const double y = reader.Number();
        current = {current.X, relative ? current.Y + y : y};
        figure().Segments.push_back({PathSegment::Kind::Line, {}, {}, current});
        lastControl.reset();
        break;
      }
      case 'C':
      case 'c':
      case 'S':
      case 's': {
        HudPoint c1;
        if (c == 'C' || c == 'c') {
          const double x1 = reader.Number();
          const double y1 = reader.Number();
          c1 = Plus(base, {x1, y1});
        } else {
          // Mirrors the previous second control point through the current point: (8, 3) about (10,
          // 0) gives (12, -3). Every other kind of command resets lastControl, and then the
          // current point itself is the control.
          c1 = lastControl ? HudPoint{2 * current.X - lastControl->X, 2 * current.Y - lastControl->Y} : current;
        }
        const double x2 = reader.Number();
        const double y2 = reader.Number();
        const double x = reader.Number();
        const double y = reader.Number();
        const HudPoint c2 = Plus(base, {x2, y2});
        current = Plus(base, {x, y});
        figure().Segments.push_back({PathSegment::Kind::Cubic, c1, c2, current});
        lastControl = c2;
        break;
      }
      case 'A':
      case 'a': {
        const double rx = reader.Number();
        const double ry = reader.Number();
        const double angle = reader.Number();
        const bool large = reader.Flag();
        const bool sweep = reader.Flag();
        const double x = reader.Number();
        const double y = reader.Number();
        const HudPoint to = Plus(base, {x, y});
        // The arc needs the old `current` as its start, so that moves only afterwards.
        AppendArc(figure().Segments, current, rx, ry, angle, large, sweep, to);
        current = to;
        lastControl.reset();
        break;
      }
      case 'Z':
      case 'z':
        if (open) figures.back().Closed = true;
        open = false;
        // A relative command after the close counts from the figure's start, not from the last
        // point drawn.
        current = figureStart;
        lastControl.reset();
        break;
      default:
        reader.Fail("a command");
    }
  }
  return figures;
}

HudRect IconPath::Bounds(const std::vector<PathFigure>& figures) {
  bool any = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  const auto take = [&](HudPoint p) {
    // The first point sets all four sides; starting from zeros would pull the origin into every
    // box.
    if (!any) {
      left = right = p.X;
      top = bottom = p.Y;
      any = true;
      return;
    }
    left = std::min(left, p.X);
    right = std::max(right, p.X);
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  };
  for (const PathFigure& figure : figures) {
    take(figure.Start);
    HudPoint from = figure.Start;
    for (const PathSegment& segment : figure.Segments) {
      take(segment.To);
      if (segment.Type == PathSegment::Kind::Cubic) {
        std::vector<double> ts;
        CubicExtremes(from.X, segment.Control1.X, segment.Control2.X, segment.To.X, ts);
        CubicExtremes(from.Y, segment.Control1.Y, segment.Control2.Y, segment.To.Y, ts);
        for (double t : ts) {
          // Roots outside lie beyond the drawn part, and both ends have been taken already. The
          // root of one axis adds a whole point, which does no harm since it lies on the curve.
          if (t > 0 && t < 1) take(CubicAt(from, segment, t));
        }
      }
      from = segment.To;
    }
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace velkorand::launcher::core::hud
