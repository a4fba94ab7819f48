// Reading the HUD theme's colour tokens: the shipped theme, the forms a colour line may take,
// and the messages of lines that can't be read.
#include "launcher/core/hud/HudTokens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velkorand::launcher::core::hud {
namespace {

// Binary mode keeps the line ends as they are in the file, which the byte-for-byte search relies
// on. A file that can't be opened gives an empty text, and the test that uses it stops on that
// first.
std::string ShippedTheme() {
  std::ifstream in(VELKORAND_SOURCE_DIR "/launcher/app/Assets/Velkorand.HudTheme.tres", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Fixed {
  const char* token;
  const char* stored;
  HudColor colour;
};

TEST(HudTokensTest, TheShippedThemeHoldsEightyFiveColoursAndTheFourteenTheLauncherUses) {
  const std::string theme = ShippedTheme();
  ASSERT_FALSE(theme.empty());
  const TokenTable tokens = HudTokens::Parse(theme);
  // The exact count makes any token added to or removed from the shipped theme show up here, even
  // one that isn't in the table below.
  EXPECT_EQ(tokens.size(), 85u);
  // Each row has the text as stored and the bytes it must become, a channel being its value times
  // 255, rounded: 0.2 gives 51, and 0.0235 gives 5.99 and so 6.
  const Fixed fixed[] = {
      {"railgun_pip", "Color(0.2, 0.5, 1, 1)", {51, 128, 255, 255}},
      {"plate_glass", "Color(0.0235, 0.0431, 0.0706, 0.8)", {6, 11, 18, 204}},
      {"threat", "Color(1, 0.2902, 0.2902, 1)", {255, 74, 74, 255}},
      {"pip_backing", "Color(0.0235, 0.0353, 0.051, 0.92)", {6, 9, 13, 235}},
      {"lit", "Color(0.949, 0.9725, 1, 1)", {242, 248, 255, 255}},
      {"hud", "Color(0.8588, 0.902, 0.9412, 1)", {219, 230, 240, 255}},
      {"dim", "Color(0.5176, 0.5804, 0.6471, 1)", {132, 148, 165, 255}},
      {"faint", "Color(0.2275, 0.2745, 0.3294, 1)", {58, 70, 84, 255}},
      {"outline", "Color(0.6039, 0.6549, 0.7137, 0.45)", {154, 167, 182, 115}},
      {"threat_readout", "Color(1, 0.4157, 0.4157, 1)", {255, 106, 106, 255}},
      {"hostile", "Color(1, 0.6078, 0.2588, 1)", {255, 155, 66, 255}},
      {"scrim", "Color(0.0196, 0.0314, 0.0471, 0.7)", {5, 8, 12, 179}},
      {"piece_nested", "Color(0.0784, 0.1098, 0.149, 0.55)", {20, 28, 38, 140}},
      {"plate_dot", "Color(1, 1, 1, 0.05)", {255, 255, 255, 13}},
  };
  for (const Fixed& row : fixed) {
    // Byte for byte as stored, and read to the colour the views are drawn with.
    EXPECT_NE(theme.find(std::string("\nHud/colors/") + row.token + " = " + row.stored + "\n"), std::string::npos)
        << row.token;
    // ASSERT, because at() on the next line would throw for an absent token and hide which one it
    // was.
    ASSERT_TRUE(tokens.contains(row.token)) << row.token;
    EXPECT_EQ(tokens.at(row.token), row.colour) << row.token << ": " << tokens.at(row.token).ToString();
  }
}

struct ChannelCase {
  double value;
  int byte;
};

TEST(HudTokensTest, ChannelsRoundHalvesAwayFromZero) {
  // 0.5 gives 127.5 and becomes 128, but rounding halves to even would do the same. 0.7 tells the
  // two apart: 178.5 must become 179, where rounding to even gives 178.
  const ChannelCase cases[] = {{0.5, 128}, {0.45, 115}, {0.8, 204}, {0.05, 13}, {0.7, 179},
                               {0.0, 0},   {-0.0, 0},   {1.0, 255}, {0.2, 51}};
  for (const ChannelCase& row : cases) EXPECT_EQ(HudTokens::ChannelByte(row.value), row.byte) << row.value;
}

struct ReadCase {
  const char* name;
  std::string text;
  TokenTable expected;
};

TEST(HudTokensTest, ColourLinesReadInEveryFormTheyMayTake) {
  // The alpha 0.14 gives 35.7 and so 36. Several rows spell this same colour differently and must
  // all read as these bytes.
  const HudColor lit14{242, 248, 255, 36};
  const ReadCase cases[] = {
      {"OnePointZeroIsOne", "Hud/colors/a = Color(0.949, 0.9725, 1.0, 0.14)\n", {{"a", lit14}}},
      {"SpacesAreFree", "Hud/colors/a=Color(  0.949 ,0.9725,1 ,   0.14 )", {{"a", lit14}}},
      {"ExponentForm", "Hud/colors/a = Color(9.49e-1, 0.9725, 1e0, 0.14E0)", {{"a", lit14}}},
      {"MinusZeroIsZero", "Hud/colors/a = Color(-0, 0, -0.0, 1)", {{"a", {0, 0, 0, 255}}}},
      {"IndentedWithTabsAndSpaces", "\t  Hud/colors/a = Color(0.949, 0.9725, 1, 0.14)  \n", {{"a", lit14}}},
      {"OtherPrefixesAreIgnored",
       "HudDebugKey/colors/font_color = Color(0.5176, 0.5804, 0.6471, 1)\nButton/colors/x = nonsense\n",
       {}},
      {"LaterLineWins", "Hud/colors/a = Color(1, 1, 1, 1)\nHud/colors/a = Color(0, 0, 0, 0)\n", {{"a", {0, 0, 0, 0}}}},
      {"CaseMatters", "Hud/colors/a = Color(1, 1, 1, 1)\nHud/colors/A = Color(0, 0, 0, 0)\n",
       {{"a", {255, 255, 255, 255}}, {"A", {0, 0, 0, 0}}}},
      {"CarriageReturnsAreWhiteSpace",
       "[resource]\r\nHud/colors/a = Color(1, 1, 1, 1)\r\nHud/colors/b = Color(0, 0, 0, 0)\r\n",
       {{"a", {255, 255, 255, 255}}, {"b", {0, 0, 0, 0}}}},
      {"NoColourLines", "[gd_resource type=\"Theme\" format=3]\n", {}},
      {"Empty", "", {}},
  };
  // The whole table is compared, so a token that should have been ignored fails the row as surely
  // as a wrong colour.
  for (const ReadCase& row : cases) EXPECT_EQ(HudTokens::Parse(row.text), row.expected) << row.name;
}

struct FailCase {
  const char* name;
  std::string text;
  std::string message;
};

TEST(HudTokensTest, BadLinesStopWithTheirMessage) {
  // There are two kinds of message. A value that is a number but out of range is quoted as
  // written, so 2E0 stays 2E0; 10e-1 before it equals 1 and passes. 1e999 is too large for a
  // double and still counts as out of range, not as malformed. Text such as 0.5.5 or a lone minus
  // has the right characters but is no number, and gets the format message without the token's
  // name.
  const FailCase cases[] = {
      {"ThreeChannels", "Hud/colors/dim = Color(0.5, 0.5, 0.5)",
       "HUD token dim: expected Color(r, g, b, a), got Color(0.5, 0.5, 0.5)"},
      {"TrailingComment", "Hud/colors/dim = Color(0.5, 0.5, 0.5, 1) ; dim text",
       "HUD token dim: expected Color(r, g, b, a), got Color(0.5, 0.5, 0.5, 1) ; dim text"},
      {"NotAColour", "Hud/colors/dim = SubResource(\"x\")", "HUD token dim: expected Color(r, g, b, a), got SubResource(\"x\")"},
      {"AboveOne", "Hud/colors/dim = Color(1.5, 0, 0, 1)", "HUD token dim: channel 1.5 is outside 0..1"},
      {"BelowZero", "Hud/colors/dim = Color(0, -0.1, 0, 1)", "HUD token dim: channel -0.1 is outside 0..1"},
      {"AsWrittenNotAsRead", "Hud/colors/dim = Color(0, 0, 10e-1, 2E0)", "HUD token dim: channel 2E0 is outside 0..1"},
      {"HugeIsOutside", "Hud/colors/dim = Color(0, 0, 0, 1e999)", "HUD token dim: channel 1e999 is outside 0..1"},
      {"TwoDecimalPoints", "Hud/colors/dim = Color(0.5.5, 0, 0, 1)",
       "The input string '0.5.5' was not in a correct format."},
      {"ExponentLetterAlone", "Hud/colors/dim = Color(1e, 0, 0, 1)", "The input string '1e' was not in a correct format."},
      {"MinusAlone", "Hud/colors/dim = Color(0, -, 0, 1)", "The input string '-' was not in a correct format."},
      {"FirstBadLineWins", "Hud/colors/a = Color(2, 0, 0, 1)\nHud/colors/b = Color(0, 0, 0)\n",
       "HUD token a: channel 2 is outside 0..1"},
  };
  for (const FailCase& row : cases) {
    try {
      HudTokens::Parse(row.text);
      // ADD_FAILURE notes the failure and carries on, so one row that is wrongly accepted doesn't
      // hide the rows after it.
      ADD_FAILURE() << row.name << ": no error";
    } catch (const HudFormatError& error) {
      EXPECT_EQ(error.what(), row.message) << row.name;
    }
  }
}

TEST(HudTokensTest, AMissingTokenIsNamed) {
  const TokenTable tokens = HudTokens::Parse("Hud/colors/lit = Color(1, 1, 1, 1)");
  EXPECT_EQ(HudTokens::Token(tokens, "lit"), (HudColor{255, 255, 255, 255}));
  try {
    // Lookup is case-sensitive like the parser: "lit" is in the table, "Lit" is not, and the error
    // names the token exactly as it was asked for.
    HudTokens::Token(tokens, "Lit");
    ADD_FAILURE() << "no error";
  } catch (const MissingTokenError& error) {
    EXPECT_STREQ(error.what(), "hud_theme.tres has no token Lit");
  }
}

TEST(HudTokensTest, AColourNamesItsMembers) {
  // The shipped theme's test prints this form when a colour differs, so the members need their
  // names to be readable there.
  EXPECT_EQ((HudColor{51, 128, 255, 255}).ToString(), "HudColor { R = 51, G = 128, B = 255, A = 255 }");
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
