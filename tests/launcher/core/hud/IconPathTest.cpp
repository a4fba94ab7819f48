// The icons' path data: every command and number form, arcs as curves, and every icon inside
// its design square.
#include "launcher/core/hud/IconPath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "launcher/core/hud/IconData.h"

namespace velkorand::launcher::core::hud {
namespace {

using Kind = PathSegment::Kind;

// Only the end point is given; the two control points, which a line does not use, are
// value-initialised.
PathSegment Line(double x, double y) { return {Kind::Line, {}, {}, {x, y}}; }

TEST(IconPathTest, LinesInEveryForm) {
  // Traced from (5, 3): h10 reaches (15, 3), l4 4 reaches (19, 7), v14 reaches (19, 21), and the
  // absolute H5 goes back to x = 5. Each further M opens a figure of its own, so one text gives
  // three.
  const std::vector<PathFigure> figures = IconPath::Parse("M5 3h10l4 4v14H5z M8 10h8M8 14h8");
  ASSERT_EQ(figures.size(), 3u);
  // The z is recorded only by the closed flag, so four segments are expected and no fifth line
  // back to (5, 3).
  EXPECT_EQ(figures[0], (PathFigure{{5, 3}, {Line(15, 3), Line(19, 7), Line(19, 21), Line(5, 21)}, true}));
  EXPECT_EQ(figures[1], (PathFigure{{8, 10}, {Line(16, 10)}, false}));
  EXPECT_EQ(figures[2], (PathFigure{{8, 14}, {Line(16, 14)}, false}));
}

TEST(IconPathTest, CompactNumbersAndImplicitRepeats) {
  // "3-.6.6" is three numbers; pairs after a move are lines of the same case.
  const std::vector<PathFigure> figures = IconPath::Parse("M12 2.5l1.6 2.6 3-.6.6 3 1e1-1E-1");
  ASSERT_EQ(figures.size(), 1u);
  const std::vector<PathSegment>& s = figures[0].Segments;
  ASSERT_EQ(s.size(), 4u);
  // The single l serves four pairs, each relative to the point before it: 12 + 1.6 and 2.5 + 2.6
  // give (13.6, 5.1). Decimal steps add rounding, hence the tolerance instead of exact equality.
  EXPECT_NEAR(s[0].To.X, 13.6, 1e-12);
  EXPECT_NEAR(s[0].To.Y, 5.1, 1e-12);
  EXPECT_NEAR(s[1].To.X, 16.6, 1e-12);
  EXPECT_NEAR(s[1].To.Y, 4.5, 1e-12);
  // The second dot in "-.6.6" has to start a new number, since a number holds only one dot. The
  // pair is then (.6, 3), which leads from (16.6, 4.5) to (17.2, 7.5).
  EXPECT_NEAR(s[2].To.X, 17.2, 1e-12);
  EXPECT_NEAR(s[2].To.Y, 7.5, 1e-12);
  // "1e1-1E-1" splits at the first minus into 10 and −0.1. The second minus belongs to the
  // exponent and must not split again.
  EXPECT_NEAR(s[3].To.X, 27.2, 1e-12);
  EXPECT_NEAR(s[3].To.Y, 7.4, 1e-12);
  // A leading lower-case m counts from the origin, and its second pair is a relative line: (1 + 2,
  // 1 + 2) = (3, 3).
  const std::vector<PathFigure> moves = IconPath::Parse("m1 1 2 2");
  EXPECT_EQ(moves[0], (PathFigure{{1, 1}, {Line(3, 3)}, false}));
}

TEST(IconPathTest, CurvesReflectTheirLastControlPoint) {
  const std::vector<PathFigure> figures = IconPath::Parse("M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3");
  const std::vector<PathSegment>& s = figures[0].Segments;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (PathSegment{Kind::Cubic, {4, 13.7}, {7.6, 15}, {12, 15}}));
  // The s command names only its second control point. The first is the previous one, (7.6, 15),
  // mirrored in the joint (12, 15), which gives (16.4, 15).
  EXPECT_EQ(s[1], (PathSegment{Kind::Cubic, {16.4, 15}, {20, 13.7}, {20, 12}}));
}

TEST(IconPathTest, ArcsBecomeCurvesOnTheirEllipse) {
  // A whole circle of radius 3 round (12, 10) from two half turns.
  const std::vector<PathFigure> figures = IconPath::Parse("M9 10a3 3 0 1 0 6 0a3 3 0 1 0 -6 0");
  ASSERT_EQ(figures.size(), 1u);
  // This loop checks only the curves' end points; the bounds below also cover what lies between
  // them.
  for (const PathSegment& segment : figures[0].Segments) {
    EXPECT_EQ(segment.Type, Kind::Cubic);
    EXPECT_NEAR(std::hypot(segment.To.X - 12, segment.To.Y - 10), 3, 1e-9);
  }
  // Compared exactly: the arcs end on the coordinates given in the data, so the circle meets its
  // start without a rounding gap.
  EXPECT_EQ(figures[0].Segments.back().To, (HudPoint{9, 10}));
  const HudRect bounds = IconPath::Bounds(figures);
  // Cubics only approximate a circle, so the edges get a tolerance, and the sizes twice that
  // because two edges go into each.
  EXPECT_NEAR(bounds.X, 9, 1e-3);
  EXPECT_NEAR(bounds.Y, 7, 1e-3);
  EXPECT_NEAR(bounds.Width, 6, 2e-3);
  EXPECT_NEAR(bounds.Height, 6, 2e-3);
  // The sweep flag picks the side: "0 0 1" from (3, 12) to (21, 12) bulges upward.
  const HudRect upper = IconPath::Bounds(IconPath::Parse("M3 12a9 9 0 0 1 18 0"));
  // The chord of 18 is the full diameter for radius 9, so the centre is (12, 12) and the top lies
  // at 12 − 9 = 3.
  EXPECT_NEAR(upper.Y, 3, 1e-3);
  // A radius too small for the chord grows to fit it; a zero radius is a line.
  const HudRect grown = IconPath::Bounds(IconPath::Parse("M0 0A1 1 0 0 1 10 0"));
  // The chord is 10 long, so the radius of 1 grows to 5 and the half circle is 5 high.
  EXPECT_NEAR(grown.Height, 5, 1e-3);
  // One zero radius is enough to make a line, even though the other is 3.
  EXPECT_EQ(IconPath::Parse("M0 0a0 3 0 0 1 10 0")[0].Segments, (std::vector<PathSegment>{Line(10, 0)}));
}

TEST(IconPathTest, AfterCloseTheNextFigureStartsAtTheLastStart) {
  // The z puts the current point back at (2, 2). The l that follows without an M must therefore
  // open a second figure there, ending at (3, 3).
  const std::vector<PathFigure> figures = IconPath::Parse("M2 2h4v4zl1 1");
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_TRUE(figures[0].Closed);
  EXPECT_EQ(figures[1], (PathFigure{{2, 2}, {Line(3, 3)}, false}));
}

TEST(IconPathTest, BrokenDataNamesWhereItBroke) {
  // In turn: a move without its y, an unknown command, a command without numbers, numbers after z,
  // an arc flag that is neither 0 nor 1, a dot without digits, and numbers before the first
  // command.
  const char* cases[] = {"M1", "X1 1", "M1 1L", "M1 1 z 3 3", "M0 0a3 3 0 2 0 6 0", "M1 1 L1 .", "12 3"};
  for (const char* data : cases) EXPECT_THROW(IconPath::Parse(data), IconPathError) << data;
  try {
    IconPath::Parse("M1 1L2");
  } catch (const IconPathError& error) {
    // Offsets count from zero. The text has six characters, so offset 6 is its end, where the
    // missing y was expected.
    EXPECT_STREQ(error.what(), "path data: expected a number at offset 6");
  }
}

TEST(IconPathTest, EveryIconLiesInsideItsTwentyFourUnitSquare) {
  std::size_t count = 0;
  // The list holds pointers because a list of the sets themselves would copy them.
  for (const auto* set : {&IconData::General(), &IconData::Account()}) {
    for (const IconDatum& icon : *set) {
      ++count;
      std::vector<PathFigure> figures;
      ASSERT_NO_THROW(figures = IconPath::Parse(icon.Data)) << icon.Name;
      ASSERT_FALSE(figures.empty()) << icon.Name;
      const HudRect b = IconPath::Bounds(figures);
      EXPECT_GE(b.X, 0) << icon.Name;
      EXPECT_GE(b.Y, 0) << icon.Name;
      EXPECT_LE(b.X + b.Width, 24) << icon.Name;
      EXPECT_LE(b.Y + b.Height, 24) << icon.Name;
    }
  }
  // Without these counts an empty set would pass the loop unnoticed. Adding or removing an icon
  // means changing them here too.
  EXPECT_EQ(IconData::General().size(), 19u);
  EXPECT_EQ(IconData::Account().size(), 14u);
  EXPECT_EQ(count, 33u);
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
