// The notice box's height limit: the page fills the viewport exactly, within 48 and 480, and a
// change of half a unit or less is left alone so the layout settles.
#include <gtest/gtest.h>

#include <optional>

#include "launcher/core/legal/NoticeBoxFit.h"

namespace velkorand::launcher::core::legal {
namespace {

TEST(NoticeBoxFitTest, FillsTheViewportWithinItsBounds) {
  struct Case {
    const char* name;
    NoticeBoxGeometry geometry;
    std::optional<double> limit;
  };
  // A frame 200 into the content with 2 units of border, and 90 of content under it.
  const auto page = [](double viewport, double current) {
    return NoticeBoxGeometry{viewport, 200 + 302 + 90, 200, 302, 300, current};
  };
  const Case cases[] = {
      {"ExactFit", page(600, 480), 308},            // 600 - 200 - 2 - 90
      {"FitBelowTheLeast", page(300, 480), 48},     // 8 would leave no text
      {"FitBeyondTheMost", page(992, 300), 480},    // 700
      {"AlreadyThere", page(600, 308), std::nullopt},
      {"WithinHalfAUnit", page(600, 308.4), std::nullopt},
      {"JustBeyondHalfAUnit", page(600, 308.6), 308},
      {"TheLeastKept", page(100, 48), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NoticeBoxFit::Fit(c.geometry), c.limit) << c.name;
}

TEST(NoticeBoxFitTest, TheFitDoesNotDependOnTheBoxsOwnHeight) {
  // Setting the limit resizes the box, frame and extent together: the next pass answers nothing.
  const NoticeBoxGeometry before{600, 200 + 482 + 90, 200, 482, 480, 480};
  const auto limit = NoticeBoxFit::Fit(before);
  ASSERT_EQ(limit, 308);
  const NoticeBoxGeometry after{600, 200 + 310 + 90, 200, 310, 308, *limit};
  EXPECT_EQ(NoticeBoxFit::Fit(after), std::nullopt);
}

}  // namespace
}  // namespace velkorand::launcher::core::legal
