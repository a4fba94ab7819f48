// The brushes written from the tokens: how many, which opacity, and what a theme lacking a
// token leaves behind.
#include "launcher/core/hud/ThemeEntries.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velkorand::launcher::core::hud {
namespace {

TokenTable FullTable() {
  // Channels run from 0 to 1 here and become bytes when parsed: 0.5 · 255 = 127.5 gives 128, and
  // the glass alpha 0.8 gives 204. Tests remove single tokens from this table to provoke errors.
  return HudTokens::Parse(R"(
Hud/colors/railgun_pip = Color(0.2, 0.5, 1, 1)
Hud/colors/plate_glass = Color(0.0235, 0.0431, 0.0706, 0.8)
Hud/colors/threat = Color(1, 0.2902, 0.2902, 1)
Hud/colors/pip_backing = Color(0.0235, 0.0353, 0.051, 0.92)
Hud/colors/lit = Color(0.949, 0.9725, 1, 1)
Hud/colors/hud = Color(0.8588, 0.902, 0.9412, 1)
Hud/colors/dim = Color(0.5176, 0.5804, 0.6471, 1)
Hud/colors/faint = Color(0.2275, 0.2745, 0.3294, 1)
Hud/colors/outline = Color(0.6039, 0.6549, 0.7137, 0.45)
Hud/colors/threat_readout = Color(1, 0.4157, 0.4157, 1)
Hud/colors/hostile = Color(1, 0.6078, 0.2588, 1)
Hud/colors/scrim = Color(0.0196, 0.0314, 0.0471, 0.7)
Hud/colors/piece_nested = Color(0.0784, 0.1098, 0.149, 0.55)
)");
}

std::vector<ThemeBrush> WriteAll(const TokenTable& tokens) {
  std::vector<ThemeBrush> written;
  // Each brush is copied, because the reference is only good for the length of the call. The
  // palette goes first, then the control groups in their own order.
  const auto write = [&](const ThemeBrush& brush) { written.push_back(brush); };
  ThemeEntries::Write(ThemeEntries::Palette(), tokens, write);
  for (const ThemeGroup& group : ThemeEntries::ControlColours()) ThemeEntries::Write(group, tokens, write);
  return written;
}

const ThemeBrush* Find(const std::vector<ThemeBrush>& written, std::string_view key) {
  for (const ThemeBrush& brush : written) {
    // The pointer leads into the caller's vector, so it holds only while that vector lives and is
    // not changed. A key that was not written gives null.
    if (brush.Key == key) return &brush;
  }
  return nullptr;
}

TEST(ThemeEntriesTest, ThePaletteHasTwentySevenEntriesAndTheControlsOneHundredAndThree) {
  EXPECT_EQ(ThemeEntries::Palette().Entries.size(), 27u);
  std::size_t controls = 0;
  std::vector<std::size_t> perGroup;
  for (const ThemeGroup& group : ThemeEntries::ControlColours()) {
    controls += group.Entries.size();
    perGroup.push_back(group.Entries.size());
  }
  EXPECT_EQ(controls, 103u);
  // The five groups add up to 103, and with the palette's 27 to the 130 brushes checked below. A
  // new entry means changing all of these numbers.
  EXPECT_EQ(perGroup, (std::vector<std::size_t>{27, 16, 14, 23, 23}));

  const std::vector<ThemeBrush> written = WriteAll(FullTable());
  EXPECT_EQ(written.size(), 130u);
  std::set<std::string_view> keys;
  // insert reports false for a key already present, so a key used twice, even in two different
  // groups, fails here by name.
  for (const ThemeBrush& brush : written) EXPECT_TRUE(keys.insert(brush.Key).second) << brush.Key;
}

// The brush opacity is kept apart from the alpha inside the colour. A brush can have both, so each
// is compared on its own.
struct BrushCase {
  const char* key;
  HudColor colour;
  double opacity;
};

TEST(ThemeEntriesTest, EntriesTakeTheirTokenAndOpacity) {
  const std::vector<ThemeBrush> written = WriteAll(FullTable());
  const HudColor accent{51, 128, 255, 255};
  // The rows cover the ways an entry can be built: a token at full strength, a token with reduced
  // opacity, one accent at several opacities, and tokens with an alpha of their own. For example,
  // the outline's 0.45 · 255 = 114.75 becomes 115 while its brush opacity stays 1.
  const BrushCase cases[] = {
      {"Accent", accent, 1},
      {"AccentFill", accent, 0.42},
      {"AccentButton", accent, 0.149},
      {"AccentPlay", accent, 0.175},
      {"AccentHover", accent, 0.12},
      {"FaintHatch", {58, 70, 84, 255}, 0.4},
      {"ThreatTint", {255, 74, 74, 255}, 0.07},
      {"EdgeHud", {219, 230, 240, 255}, 0.9},
      // Forced opaque, against the glass that keeps its token's alpha.
      {"PlateSolid", {6, 11, 18, 255}, 1},
      {"PlateGlass", {6, 11, 18, 204}, 1},
      {"Scrim", {5, 8, 12, 179}, 1},
      {"TextControlSelectionHighlightColor", accent, 0.42},
      {"TextControlBackgroundFocused", {6, 11, 18, 255}, 1},
      {"CheckBoxCheckGlyphForegroundChecked", {6, 11, 18, 255}, 1},
      {"ComboBoxItemBackgroundSelected", accent, 0.24},
      {"ComboBoxItemBackgroundSelectedPointerOver", accent, 0.32},
      {"ComboBoxItemBorderBrushSelectedPressed", accent, 1},
      {"ScrollBarTrackStroke", {154, 167, 182, 115}, 1},
  };
  for (const BrushCase& row : cases) {
    const ThemeBrush* brush = Find(written, row.key);
    // This must stop the test, since the next lines read through the pointer.
    ASSERT_NE(brush, nullptr) << row.key;
    EXPECT_EQ(brush->Colour, row.colour) << row.key;
    EXPECT_DOUBLE_EQ(brush->Opacity, row.opacity) << row.key;
    EXPECT_FALSE(brush->Glow) << row.key;
  }
  // The glow is checked outside the table because every row there expects Glow to be false.
  const ThemeBrush* glow = Find(written, "WordmarkGlow");
  ASSERT_NE(glow, nullptr);
  EXPECT_TRUE(glow->Glow);
  EXPECT_EQ(glow->Colour, accent);
  EXPECT_DOUBLE_EQ(glow->Opacity, 0.9);
}

TEST(ThemeEntriesTest, ATextWithoutColoursFailsOnTheAccentBeforeWritingAnything) {
  std::vector<ThemeBrush> written;
  try {
    ThemeEntries::Write(ThemeEntries::Palette(), HudTokens::Parse(""), [&](const ThemeBrush& b) { written.push_back(b); });
    // Reached only when nothing was thrown. Without it a missing error would slip past the catch
    // block unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const MissingTokenError& error) {
    // The message names the token, railgun_pip, not the accent entry that asked for it.
    EXPECT_STREQ(error.what(), "hud_theme.tres has no token railgun_pip");
  }
  EXPECT_TRUE(written.empty());
}

TEST(ThemeEntriesTest, ALateMissingTokenKeepsTheEntriesWrittenBeforeIt) {
  TokenTable tokens = FullTable();
  tokens.erase("hostile");
  // Only views of the keys are kept, so the key text has to outlive the brush passed to the
  // callback.
  std::vector<std::string_view> written;
  try {
    ThemeEntries::Write(ThemeEntries::Palette(), tokens, [&](const ThemeBrush& b) { written.push_back(b.Key); });
    ADD_FAILURE() << "no error";
  } catch (const MissingTokenError& error) {
    EXPECT_STREQ(error.what(), "hud_theme.tres has no token hostile");
  }
  // Write hands over entries as it goes and takes nothing back when it fails. The first 18 have
  // already reached the callback, ThreatReadout last, when the next lookup fails. A caller must
  // therefore expect a partly written palette.
  ASSERT_EQ(written.size(), 18u);
  EXPECT_EQ(written.back(), "ThreatReadout");

  // The glass is looked up before anything is written.
  tokens = FullTable();
  tokens.erase("plate_glass");
  // The 18 keys from the first half would otherwise make the check for emptiness fail.
  written.clear();
  EXPECT_THROW(
      ThemeEntries::Write(ThemeEntries::Palette(), tokens, [&](const ThemeBrush& b) { written.push_back(b.Key); }),
      MissingTokenError);
  EXPECT_TRUE(written.empty());
}

TEST(ThemeEntriesTest, EachControlGroupLooksUpItsTokensFirst) {
  TokenTable tokens = FullTable();
  tokens.erase("plate_glass");
  for (const ThemeGroup& group : ThemeEntries::ControlColours()) {
    // Counted afresh for each group. Every group needs the glass and must fail before its first
    // brush, so a group is not left half written by this token.
    int written = 0;
    EXPECT_THROW(ThemeEntries::Write(group, tokens, [&](const ThemeBrush&) { ++written; }), MissingTokenError)
        << group.Name;
    EXPECT_EQ(written, 0) << group.Name;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
