/*
 * Checks that launch options are either split into arguments or refused with one exact sentence,
 * and that the form shown back to the user splits into the same arguments again. A table drives
 * Split over UTF-16 text, and separate tests cover missing text, UTF-8 input and the edges of the
 * ranges of invisible characters. The last tests pass lists through Shown and back into Split,
 * first with random lists and then around the length limit, where the round trip ends.
 */
#include "launcher/core/launch/LaunchOptions.h"

#include <gtest/gtest.h>

#include <random>

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::launch {
namespace {

using Result = LaunchOptions::Result;
using Args = std::vector<std::string>;

// A success carries arguments and no problem, while Problem below leaves the argument list empty.
// Comparing whole results therefore also checks that a refusal hands back no partial list.
Result Ok(Args arguments) { return {std::move(arguments), std::nullopt}; }
Result Problem(std::string text) { return {{}, std::move(text)}; }

struct SplitCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Kept in UTF-16 so that a case can hold a lone surrogate, which a std::u16string stores without
  // complaint.
  std::u16string text;
  Result expected;
};

std::u16string Repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

// A launcher flag is refused wherever it stands inside an unquoted argument, so x--combat-port=1
// is caught, but only in its exact case, so capitals pass. The first offending argument is
// reported. Within it position doesn't decide: --combat-port--launcher-pipe is refused for
// --launcher-pipe, although --combat-port comes earlier.
class LaunchOptionsSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The cases fix the quoting rules. Quotes may open and close inside a word, so x"y z"w is the
// single argument xy zw, and "" gives an empty argument. A backslash escapes only a double quote
// or another backslash, and only inside quotes. Outside them it is an ordinary character, so in ab
// \"cd ef the quote still opens and is reported as unclosed.
TEST_P(LaunchOptionsSplitTest, SplitsOrRefuses) {
  EXPECT_EQ(LaunchOptions::Split(GetParam().text), GetParam().expected);
}

// Positions in the messages count UTF-16 units from 1: in --ab followed by a line feed, the line
// feed has index 4 and is character 5. A character made of two units is reported at its first one,
// and an emoji before the offender moves it on by two.
const SplitCase SplitCases[] = {
    {"Empty", u"", Ok({})},
    {"OnlyBlanks", u"  \t  \t", Ok({})},
    {"Words", u"  --fullscreen\t--fps=60  ", Ok({"--fullscreen", "--fps=60"})},
    {"LimitPasses", Repeated(u'a', 1024), Ok({std::string(1024, 'a')})},
    {"OverLimit", Repeated(u'a', 1025), Problem("Launch options are 1025 characters long; at most 1024 are allowed.")},
    // A character outside the Basic Multilingual Plane counts twice: 512 emoji are 1024 units.
    {"LimitInUnits", [] {
       // The letter added after the emoji is the one unit too many. Counting whole characters
       // would give 513 and let the text pass.
       std::u16string text;
       for (int i = 0; i < 512; ++i) text += u"\U0001F600";
       return text + u"a";
     }(),
     Problem("Launch options are 1025 characters long; at most 1024 are allowed.")},
    {"LineFeed", u"--ab\nc", Problem("Launch options can't hold the control character U+000A (character 5).")},
    {"Delete", u"a\x7F", Problem("Launch options can't hold the control character U+007F (character 2).")},
    {"Nul", std::u16string(u"ab\0", 3), Problem("Launch options can't hold the control character U+0000 (character 3).")},
    {"NoBreakSpaceAndC1Pass", u"a\u00A0b \u0085", Ok({"a\u00A0b", "\u0085"})},
    {"ZeroWidthSpace", u"--\u200Bx",
     Problem("Launch options can't hold the invisible character U+200B (character 3), which could hide a flag from "
             "this check.")},
    {"SoftHyphen", u"\u00AD",
     Problem("Launch options can't hold the invisible character U+00AD (character 1), which could hide a flag from "
             "this check.")},
    {"TagCharacter", u"ab\U000E0041",
     Problem("Launch options can't hold the invisible character U+E0041 (character 3), which could hide a flag from "
             "this check.")},
    {"VariationSelectorAfterEmoji", u"\U0001F600\uFE0F",
     Problem("Launch options can't hold the invisible character U+FE0F (character 3), which could hide a flag from "
             "this check.")},
    {"EmojiPasses", u"--name=\U0001F600", Ok({"--name=\U0001F600"})},
    {"HighSurrogateAtEnd", u"abc\xD83D", Problem("Launch options can't hold a lone surrogate (character 4).")},
    {"LowSurrogateAlone", u"a\xDE00" u"b", Problem("Launch options can't hold a lone surrogate (character 2).")},
    {"TwoHighSurrogates", u"\xD83D\xD83D\xDE00", Problem("Launch options can't hold a lone surrogate (character 1).")},
    {"FirstOffenceWins", u"a\u200B\n", Problem("Launch options can't hold the invisible character U+200B (character 2), "
                                               "which could hide a flag from this check.")},
    {"QuotedSpace", u"--a \"two words\" c", Ok({"--a", "two words", "c"})},
    {"QuotesInsideAWord", u"x\"y z\"w", Ok({"xy zw"})},
    {"EmptyQuotes", u"\"\" a", Ok({"", "a"})},
    {"EscapesInsideQuotes", u"\"a\\\"b\\\\c\\d\"", Ok({"a\"b\\c\\d"})},
    {"BackslashOutsideQuotes", u"a\\b c\\", Ok({"a\\b", "c\\"})},
    {"BackslashThenQuoteOpens", u"ab \\\"cd ef",
     Problem("Launch options have a double quote that isn't closed (character 5, in \"\\cd ef\").")},
    {"LastOpeningQuoteCounts", u"\"a\" \"b c",
     Problem("Launch options have a double quote that isn't closed (character 5, in \"b c\").")},
    {"LauncherPipe", u"--fps=60 --launcher-pipe=vk-0",
     Problem("The launch option \"--launcher-pipe=vk-0\" is refused: --launcher-pipe is the launcher's to set, since "
             "it chooses the pipe the game asks for its tokens.")},
    {"PlatformUrl", u"--platform-url",
     Problem("The launch option \"--platform-url\" is refused: --platform-url is the launcher's to set, since it "
             "chooses the server the game and its token go to.")},
    {"CombatHost", u"\"--combat-host x\"",
     Problem("The launch option \"--combat-host x\" is refused: --combat-host is the launcher's to set, since it "
             "chooses where the game's battles and their token go.")},
    {"CombatPortInsideAnArgument", u"x--combat-port=1",
     Problem("The launch option \"x--combat-port=1\" is refused: --combat-port is the launcher's to set, since it "
             "chooses where the game's battles and their token go.")},
    {"FirstArgumentThenTableOrder", u"--combat-port--launcher-pipe --platform-url",
     Problem("The launch option \"--combat-port--launcher-pipe\" is refused: --launcher-pipe is the launcher's to "
             "set, since it chooses the pipe the game asks for its tokens.")},
    {"CapitalsPass", u"--LAUNCHER-PIPE=x --Platform-Url", Ok({"--LAUNCHER-PIPE=x", "--Platform-Url"})},
};

// The lambda names each test after its case, so a failure appears as SplitsOrRefuses/LineFeed
// instead of under an index that shifts when a case is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchOptionsSplitTest, ::testing::ValuesIn(SplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchOptionsTest, NoTextGivesNoArguments) { EXPECT_EQ(LaunchOptions::Split(std::nullopt), Ok({})); }

// Text given as UTF-8 comes back as the same bytes, but positions and lengths are those of its
// UTF-16 form. The three bytes after ab stand for one unit, hence character 3.
TEST(LaunchOptionsTest, Utf8OptionsAreCheckedInUtf16Units) {
  EXPECT_EQ(LaunchOptions::Split(std::string("--name=caf\xC3\xA9 \xF0\x9F\x98\x80")),
            Ok({"--name=caf\xC3\xA9", "\xF0\x9F\x98\x80"}));
  // A surrogate written on its own in three bytes stays a lone surrogate.
  EXPECT_EQ(LaunchOptions::Split(std::string("ab\xED\xA0\xBD")),
            Problem("Launch options can't hold a lone surrogate (character 3)."));
  // This is 1026 bytes but 1025 units, since the last letter takes two bytes and one unit. The
  // number in the message shows which of them is counted.
  EXPECT_EQ(LaunchOptions::Split(std::string(1024, 'a') + "\xC3\xA9"),
            Problem("Launch options are 1025 characters long; at most 1024 are allowed."));
}

// Each range is probed at both ends and one step outside them. Ranges that touch must be written
// as one entry here, or the step outside one would land in the other and fail.
TEST(LaunchOptionsTest, InvisibleSetIsExactlyItsRanges) {
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
  for (const auto& [first, last] : ranges) {
    // Since C++20 a char32_t can't be written to a narrow stream, so it is cast to an integer,
    // which std::hex then prints as the code point.
    const auto hex = [](char32_t c) { return static_cast<std::uint32_t>(c); };
    EXPECT_TRUE(LaunchOptions::DefaultIgnorable(first)) << std::hex << hex(first);
    EXPECT_TRUE(LaunchOptions::DefaultIgnorable(last)) << std::hex << hex(last);
    EXPECT_FALSE(LaunchOptions::DefaultIgnorable(first - 1)) << std::hex << hex(first - 1);
    EXPECT_FALSE(LaunchOptions::DefaultIgnorable(last + 1)) << std::hex << hex(last + 1);
  }
}

TEST(LaunchOptionsTest, ShownQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(LaunchOptions::Shown({}), "");
  EXPECT_EQ(LaunchOptions::Shown({"--fps=60", "", "two words", "tab\there", "say \"hi\"", "back\\slash", "end\\ x"}),
            R"(--fps=60 "" "two words" "tab	here" "say \"hi\"" back\slash "end\\ x")");
}

// Random argument lists from characters that matter to quoting, plus ordinary ones.
std::vector<std::string> RandomList(std::mt19937& random) {
  // Each fragment is a whole UTF-8 character that Split accepts, so no list is refused for its
  // characters. The only letters are a, Z and an accented one, which can't spell a launcher flag.
  static const std::vector<std::string> fragments = {"a", "Z", "-", "=", " ", "\t", "\"", "\\", "\xC3\xA9",
                                                  "\xF0\x9F\x98\x80", "\xC2\xA0"};
  // These bounds keep the shown form far below the limit: eight fragments of at most two units
  // each, plus two quotes, make 18 units, and six such arguments with five blanks between them
  // make 113.
  std::uniform_int_distribution<int> count(0, 6);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<std::size_t> fragment(0, fragments.size() - 1);
  std::vector<std::string> list(static_cast<std::size_t>(count(random)));
  for (std::string& argument : list) {
    // A length of 0 leaves the argument empty. Shown must keep it as a pair of quotes, or the list
    // would come back shorter.
    for (int i = length(random); i > 0; --i) argument += fragments[fragment(random)];
  }
  return list;
}

TEST(LaunchOptionsTest, SplittingTheShownFormGivesTheListBack) {
  // The fixed seed repeats the same lists on each run with one standard library. The distributions
  // may differ between libraries, so another one can produce other lists.
  std::mt19937 random(20240601);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<std::string> list = RandomList(random);
    const std::string shown = LaunchOptions::Shown(list);
    EXPECT_EQ(LaunchOptions::Split(shown), Ok(list)) << shown;
  }
}

std::string Repeat(const std::string& part, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i) whole += part;
  return whole;
}

// The round trip holds while the shown form is itself accepted options, and stops at the length
// limit: quoting lengthens what the user wrote.
TEST(LaunchOptionsTest, TheRoundTripStopsWhereTheShownFormIsTooLong) {
  // Quoting adds one unit for each backslash. With 255 repeats of the three-unit part the input is
  // 767 units and the shown form 255 * 4 + 2 = 1022, which still fits. With 340 repeats the input
  // is 1022 units and is accepted, but the shown form has 340 * 4 + 2 = 1362. The 1000 backslashes
  // don't grow, as their argument needs no quotes.
  const struct {
    std::string Options;
    bool RoundTrips;
  } cases[] = {
      {std::string(1024, 'a'), true},
      {"\"" + std::string(1020, ' ') + "\"", true},
      {std::string(1000, '\\') + " \"\"", true},
      {"\"" + Repeat("\\a ", 255) + "\"", true},
      {"\"" + Repeat("\\a ", 340) + "\"", false},
  };
  for (const auto& c : cases) {
    // Only the start is traced, to keep the output short. The last two cases begin alike, and the
    // size printed below tells them apart.
    SCOPED_TRACE(c.Options.substr(0, 16));
    const LaunchOptions::Result split = LaunchOptions::Split(c.Options);
    // This must stop the test: a refused input has no arguments, and their empty shown form would
    // then pass as a good round trip.
    ASSERT_EQ(split.Problem, std::nullopt);
    const std::string shown = LaunchOptions::Shown(split.Arguments);
    // Comparing bytes with a limit in UTF-16 units works because these cases are plain ASCII.
    EXPECT_EQ(shown.size() <= LaunchOptions::Limit, c.RoundTrips) << shown.size();
    if (c.RoundTrips) {
      EXPECT_EQ(LaunchOptions::Split(shown), Ok(split.Arguments));
    } else {
      EXPECT_EQ(LaunchOptions::Split(shown).Problem, "Launch options are " + std::to_string(shown.size()) +
                                                         " characters long; at most 1024 are allowed.");
    }
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
