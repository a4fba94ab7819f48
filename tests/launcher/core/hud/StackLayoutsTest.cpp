// Where the step stack and the plate column put their spare height, and the given width.
#include "launcher/core/hud/StackLayouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkorand::launcher::core::hud {
namespace {

std::vector<StackChild> Step(bool footerVisible) {
  // The flags are visible, then footer. The visible heights add up to 170 with the footer and 120
  // without it; the second child is hidden and takes no height.
  return {{{0, 0, 300, 40}, true, false},
          {{0, 40, 300, 0}, false, false},
          {{0, 40, 300, 60}, true, false},
          {{0, 100, 300, 50}, footerVisible, true},
          {{0, 150, 300, 20}, true, false}};
}

TEST(StackLayoutsTest, SpareHeightOpensAboveTheFooter) {
  const std::vector<HudRect> slots = StackLayouts::SpreadStep(Step(true), 300, 170, 0, 0);
  EXPECT_EQ(slots[0], (HudRect{0, 0, 300, 40}));
  EXPECT_EQ(slots[2], (HudRect{0, 40, 300, 60}));
  // Spare is 300 − 170 = 130. The footer moves from 100 to 230, and the child below it moves by
  // the same amount, from 150 to 280, so they stay together.
  EXPECT_EQ(slots[3], (HudRect{0, 230, 300, 50}));
  EXPECT_EQ(slots[4], (HudRect{0, 280, 300, 20}));
}

TEST(StackLayoutsTest, WithoutAVisibleFooterTheLastVisibleChildGrows) {
  const std::vector<HudRect> slots = StackLayouts::SpreadStep(Step(false), 300, 120, 0, 0);
  // The hidden footer keeps the slot it came with. The last visible child takes all of 300 − 120 =
  // 180, growing from 20 to 200 without moving.
  EXPECT_EQ(slots[3], (HudRect{0, 100, 300, 50}));
  EXPECT_EQ(slots[4], (HudRect{0, 150, 300, 200}));
}

TEST(StackLayoutsTest, HalfAUnitOrLessIsLeftAlone) {
  const std::vector<StackChild> children = Step(true);
  const std::vector<HudRect> slots = StackLayouts::SpreadStep(children, 170.5, 170, 0, 0);
  // Exactly 0.5 is spare here, so this pins the limit itself as still too little to share out.
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(slots[i], children[i].Slot);
  // The stack's margins are part of its desired height, not spare.
  const std::vector<HudRect> margined = StackLayouts::SpreadStep(children, 190, 190, 10, 10);
  // The children fill 190 − 10 − 10 = 170 of the 190, which leaves 20 spare and moves the footer
  // from 100 to 120.
  EXPECT_EQ(margined[3], (HudRect{0, 120, 300, 50}));
}

TEST(StackLayoutsTest, ThePlateColumnStretchesItsLastVisiblePanel) {
  // The fields are desired height, margin, visible and panel. The third child is a panel but
  // hidden, so the second has to be the one that stretches.
  const std::vector<PlateChild> children = {
      {50, 0, true, true}, {80, 6, true, true}, {0, 0, false, true}, {30, 0, true, false}};
  const std::vector<PlateSlot> slots = StackLayouts::PlateColumn(children, 400);
  EXPECT_EQ(slots[0], (PlateSlot{0, 50}));
  EXPECT_EQ(slots[1], (PlateSlot{50, 320}));  // 400 − 50 − 30; its margin kept, as something follows
  // The child after the stretched panel ends at 370 + 30 = 400, flush with the bottom of the
  // column.
  EXPECT_EQ(slots[3], (PlateSlot{370, 30}));
}

TEST(StackLayoutsTest, ALastPanelReachesTheBottomOverItsMargin) {
  const std::vector<PlateSlot> slots = StackLayouts::PlateColumn({{50, 0, true, false}, {80, 6, true, true}}, 400);
  // The remaining 400 − 50 = 350 is lengthened by the margin of 6, so the slot ends at 406 and the
  // margin leaves no gap at the bottom.
  EXPECT_EQ(slots[1], (PlateSlot{50, 356}));
}

TEST(StackLayoutsTest, NoPanelStacksAtDesiredHeightsAndACrowdedPanelGetsNothing) {
  const std::vector<PlateSlot> plain = StackLayouts::PlateColumn({{50, 0, true, false}, {80, 0, true, false}}, 400);
  EXPECT_EQ(plain[0], (PlateSlot{0, 50}));
  EXPECT_EQ(plain[1], (PlateSlot{50, 80}));
  const std::vector<PlateSlot> crowded = StackLayouts::PlateColumn({{80, 0, true, true}, {500, 0, true, false}}, 400);
  // 400 − 500 is negative, so the panel's height is held at 0. The child after it keeps its full
  // 500 and runs over the bottom.
  EXPECT_EQ(crowded[0], (PlateSlot{0, 0}));
  EXPECT_EQ(crowded[1], (PlateSlot{0, 500}));
}

TEST(StackLayoutsTest, GivenWidthNeverAsksForMoreThanTheWholeUnitsOnOffer) {
  // The offer of 300.7 is rounded down to 300 before it is compared with the wanted width.
  EXPECT_EQ(StackLayouts::GivenWidth(500, 300.7), 300);
  EXPECT_EQ(StackLayouts::GivenWidth(200, 300.7), 200);
  // An unlimited offer must still give a finite answer, here the wanted 500.
  EXPECT_EQ(StackLayouts::GivenWidth(500, INFINITY), 500);
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
