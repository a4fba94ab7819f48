/*
 * Sizes and places a footer's two buttons in two steps. Measure picks the layout and records it in
 * TwoRows, and Arrange follows that record without checking the fit again, so it needs the result
 * measured for the same width.
 */
#include "launcher/core/hud/StepFooterLayout.h"

#include <algorithm>
#include <cmath>

namespace velkorand::launcher::core::hud {

bool StepFooterLayout::OneRow(bool both, double width, double backWidth, double forwardWidth) {
  return !both || std::isinf(width) || width + 0.001 >= backWidth + Gap + forwardWidth;
}

FooterMeasure StepFooterLayout::Measure(const FooterButton& back, const FooterButton& forward, double width,
                                        double height, bool backWraps) {
  FooterMeasure m;
  // A button that doesn't count is never measured, so its function may be empty; its size stays
  // zero.
  if (back.Counted) m.Back = back.Measure(Unlimited, height);
  if (forward.Counted) m.Forward = forward.Measure(Unlimited, height);
  const bool both = back.Counted && forward.Counted;
  m.TwoRows = !OneRow(both, width, m.Back.Width, m.Forward.Width);

  const double beside = width - Gap - m.Forward.Width;
  // Back wraps only if some width is left beside Forward: 200 wide with a Forward of 90 leaves 98.
  // The height is unlimited so that the wrapped text can grow.
  if (m.TwoRows && backWraps && beside > 0) {
    m.Back = back.Measure(beside, Unlimited);
    m.TwoRows = false;
  } else {
    // A button wider than the footer is measured again at the footer's width.
    if (back.Counted && m.Back.Width > width) m.Back = back.Measure(width, Unlimited);
    if (forward.Counted && m.Forward.Width > width) m.Forward = forward.Measure(width, Unlimited);
  }

  if (m.TwoRows) {
    m.Desired = {std::max(m.Back.Width, m.Forward.Width), m.Back.Height + Gap + m.Forward.Height};
  } else {
    // A lone button adds no gap.
    m.Desired = {m.Back.Width + m.Forward.Width + (both ? Gap : 0), std::max(m.Back.Height, m.Forward.Height)};
  }
  return m;
}

HudRect StepFooterLayout::Row(HudSize desired, bool stretches, double x, double height) {
  // A stretched button takes the full row height instead of its own.
  if (stretches) return {x, 0, desired.Width, height};
  return {x, height - desired.Height, desired.Width, desired.Height};
}

FooterArrange StepFooterLayout::Arrange(const FooterMeasure& measured, double width, double height,
                                        bool backStretches, bool forwardStretches) {
  if (measured.TwoRows) {
    return {{0, 0, measured.Back.Width, measured.Back.Height},
            {width - measured.Forward.Width, height - measured.Forward.Height, measured.Forward.Width,
             measured.Forward.Height}};
  }
  return {Row(measured.Back, backStretches, 0, height),
          Row(measured.Forward, forwardStretches, width - measured.Forward.Width, height)};
}

}  // namespace velkorand::launcher::core::hud
