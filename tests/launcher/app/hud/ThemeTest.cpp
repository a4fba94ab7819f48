// The palette and control colours as the views get them, and the theme's failures.
#include "launcher/app/hud/Theme.h"

#include <gtest/gtest.h>

#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

using core::hud::HudColor;

// The theme is loaded from its embedded text and read back through counts, keys, entries and
// brushes, and once from QML by name. A Qt application exists before a Theme is made, and Load or
// LoadText has to run before a directly made Theme has entries. An entry keeps colour and opacity
// apart; a brush joins them into one alpha.
TEST(ThemeTest, TheEmbeddedThemeGivesTwentySevenPaletteEntriesAndOneHundredAndThreeControlColours) {
  tests::GuiTestApp();
  Theme theme(nullptr);
  theme.Load();
  EXPECT_EQ(theme.PaletteCount(), 27);
  EXPECT_EQ(theme.ControlCount(), 103);
  EXPECT_EQ(theme.Keys().size(), 130);
  EXPECT_EQ(theme.Keys().front(), "Accent");
  // Indexes start at 0, so this is the 27th key. The 27 palette entries and 103 control colours
  // make up the 130 keys.
  EXPECT_EQ(theme.Keys()[26], "WordmarkGlow");

  struct Case {
    const char* key;
    HudColor colour;
    double opacity;
  };
  // Translucency can sit in either place: AccentFill is a solid colour at opacity 0.42, while
  // PlateGlass has alpha 204 and opacity 1.
  const Case cases[] = {
      {"Accent", {51, 128, 255, 255}, 1},
      {"AccentFill", {51, 128, 255, 255}, 0.42},
      {"FaintHatch", {58, 70, 84, 255}, 0.4},
      {"PlateSolid", {6, 11, 18, 255}, 1},
      {"PlateGlass", {6, 11, 18, 204}, 1},
      {"Scrim", {5, 8, 12, 179}, 1},
      {"EdgeHud", {219, 230, 240, 255}, 0.9},
      {"ComboBoxItemBackgroundSelected", {51, 128, 255, 255}, 0.24},
      {"TextControlBackgroundFocused", {6, 11, 18, 255}, 1},
  };
  for (const Case& row : cases) {
    const auto entry = theme.EntryOf(QString::fromLatin1(row.key));
    // The entry is dereferenced next, so a missing key must stop here.
    ASSERT_TRUE(entry.has_value()) << row.key;
    EXPECT_EQ(entry->Colour, row.colour) << row.key;
    EXPECT_DOUBLE_EQ(entry->Opacity, row.opacity) << row.key;
  }
  // The brush is drawn with alpha × opacity.
  EXPECT_NEAR(theme.brush("AccentFill").alphaF(), 0.42, 1e-4);
  // 204 / 255 × 1 is 0.8. QColor stores its channels as integers, so the value is compared with a
  // small tolerance.
  EXPECT_NEAR(theme.brush("PlateGlass").alphaF(), 204 / 255.0, 1e-4);
  EXPECT_EQ(theme.brush("PlateSolid").alpha(), 255);
  // An unknown key gives an invalid colour, not an exception.
  EXPECT_FALSE(theme.brush("NoSuchKey").isValid());
}

TEST(ThemeTest, LoadingAgainReplacesEntriesInsteadOfFailing) {
  tests::GuiTestApp();
  Theme theme(nullptr);
  theme.Load();
  theme.Load();
  // Appending on the second load would give 260.
  EXPECT_EQ(theme.Keys().size(), 130);
}

TEST(ThemeTest, AThemeWithoutColoursFailsOnTheAccent) {
  tests::GuiTestApp();
  Theme theme(nullptr);
  // The message is checked as well as the type, which EXPECT_THROW alone can't do.
  try {
    theme.LoadText("[gd_resource type=\"Theme\" format=3]\n");
    ADD_FAILURE() << "no error";
  } catch (const core::hud::MissingTokenError& error) {
    EXPECT_STREQ(error.what(), "hud_theme.tres has no token railgun_pip");
  }
  // The failed load leaves no half-filled theme behind.
  EXPECT_TRUE(theme.Keys().isEmpty());
  // Text that can't be parsed is a different error from a parsed theme that lacks a token.
  EXPECT_THROW(theme.LoadText("Hud/colors/lit = Color(1, 1, 1)"), core::hud::HudFormatError);
}

TEST(ThemeTest, ViewsReadThePaletteByName) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Rectangle {
    objectName: "probe"
    width: 10; height: 10
    color: Theme.Accent
    border.color: Theme.brush("ScrollBarBackground")
    property string family: Theme.fontFamily
    property string mono: Theme.monoFamily
})");
  ASSERT_NE(scene.Root(), nullptr) << scene.Warnings().join("\n").toStdString();
  // The border brush isn't compared below; a failed lookup or a wrong type in that binding would
  // show up as a warning.
  EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  EXPECT_EQ(scene.Root()->property("color").value<QColor>(), QColor(51, 128, 255));
  EXPECT_FALSE(scene.Root()->property("family").toString().isEmpty());
  EXPECT_EQ(scene.Root()->property("mono").toString(), "DejaVu Sans Mono");
}

}  // namespace
}  // namespace velkorand::launcher
