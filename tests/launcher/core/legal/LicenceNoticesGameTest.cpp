// The game's licence index: entry headings between dash rules become notices, their "License: "
// and "Text: " lines their licence and texts, and the font licence section a text of its own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/core/legal/InvalidDataError.h"
#include "launcher/core/legal/LicenceNotices.h"

namespace velkorand::launcher::core::legal {
namespace {

const std::string kDashes(20, '-');
const std::string kEquals(20, '=');

const std::map<std::string, std::string> kFiles = {
    {"godot.txt", "Copyright (c) 2014-present Godot Engine contributors.\n\nPermission is hereby granted...\n"},
    {"a.txt", "text a"},
    {"b.txt", "text b"},
};

LicenceNotices::ReadFile Files() {
  return [](const std::string& name) -> std::optional<std::string> {
    const auto found = kFiles.find(name);
    if (found == kFiles.end()) return std::nullopt;
    return found->second;
  };
}

std::string Heading(const std::string& title) { return kDashes + "\n" + title + "\n" + kDashes + "\n"; }

std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// An index as the game's build writes it: an opening block, a section heading, entries, the font
// licence section, and an entry after that section.
const std::string kIndex =
    "Third-party software in Velkorand\n"
    "The game carries the software below.\n"
    "\n" +
    kEquals + "\nTHIRD-PARTY COMPONENTS\n" + kEquals +
    "\n"
    "A line after a section heading belongs to no entry.\n"
    "\n" +
    Heading("1. Godot Engine") +
    "Folder: godot\n"
    "Package: godot-4.2\n"
    "Copyright (c) 2014-present Godot Engine contributors.   \n"
    "  https://godotengine.org\n"
    "License: MIT\n"
    "Text: godot.txt\n"
    "\n" +
    Heading("12. Noto Sans") +
    "License: SIL Open Font License,\n"
    "Version 1.1\n"
    "Author: Google\n"
    "Text: below\n"
    "\n"
    "==========================================\n"
    "  SIL OPEN FONT LICENSE Version 1.1\n"
    "==========================================\n"
    "PREAMBLE   \n"
    "  \n" +
    Heading("3. After the section") + "License: Unlicense\n\n";

const std::string kSection =
    "==========================================\n"
    "  SIL OPEN FONT LICENSE Version 1.1\n"
    "==========================================\n"
    "PREAMBLE   \n"
    "  \n" +
    Heading("3. After the section") + "License: Unlicense";

TEST(LicenceNoticesGameTest, ReadsEveryEntryOfAnIndexAndTheLicenceSectionAfterIt) {
  const std::vector<Notice> expected = {
      {"Godot Engine", std::nullopt, "", "MIT", "Copyright (c) 2014-present Godot Engine contributors.\nhttps://godotengine.org",
       {kFiles.at("godot.txt")}},
      {"Noto Sans", std::nullopt, "", "SIL Open Font License, Version 1.1", "Author: Google", {kSection}},
      {"After the section", std::nullopt, "", "Unlicense", "", {}},
  };
  EXPECT_EQ(LicenceNotices::ParseGame(kIndex, Files()), expected);
}

TEST(LicenceNoticesGameTest, CrLfLineEndsReadLikeLineFeeds) {
  const auto lf = LicenceNotices::ParseGame(kIndex, Files());
  ASSERT_EQ(lf.size(), 3u);
  EXPECT_EQ(LicenceNotices::ParseGame(Crlf(kIndex), Files()), lf);
}

TEST(LicenceNoticesGameTest, AnIndexOfElevenEntriesGivesElevenNoticesWithElevenTexts) {
  std::string index = "Opening block\n";
  std::map<std::string, std::string> files;
  for (int i = 1; i <= 11; ++i) {
    index += Heading(fmt::format("{}. Component {}", i, i)) + fmt::format("License: MIT\nText: c{}.txt\n\n", i);
    files[fmt::format("c{}.txt", i)] = fmt::format("licence of component {}", i);
  }
  const auto read = [&files](const std::string& name) -> std::optional<std::string> {
    if (!files.contains(name)) return std::nullopt;
    return files.at(name);
  };
  const auto notices = LicenceNotices::ParseGame(index, read);
  ASSERT_EQ(notices.size(), 11u);
  std::size_t texts = 0;
  for (int i = 1; i <= 11; ++i) {
    const Notice& notice = notices[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(notice.Title, fmt::format("Component {}", i));
    EXPECT_EQ(notice.Texts, std::vector<std::string>{fmt::format("licence of component {}", i)});
    texts += notice.Texts.size();
  }
  EXPECT_EQ(texts, 11u);
}

struct Body {
  const char* name;
  std::string index;
  std::vector<Notice> expected;
};

void PrintTo(const Body& c, std::ostream* os) { *os << c.name; }

Notice Entry(const std::string& title, const std::string& licence, const std::string& detail,
             std::vector<std::string> texts = {}) {
  return {title, std::nullopt, "", licence, detail, std::move(texts)};
}

class GameIndexTest : public ::testing::TestWithParam<Body> {};

TEST_P(GameIndexTest, ReadsTheEntries) { EXPECT_EQ(LicenceNotices::ParseGame(GetParam().index, Files()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rules, GameIndexTest,
    ::testing::Values(
        Body{"NineteenDashesAreBodyText",
             Heading("A") + std::string(19, '-') + "\nB\n" + std::string(19, '-') + "\n",
             {Entry("A", "", std::string(19, '-') + "\nB\n" + std::string(19, '-'))}},
        Body{"TwentyDashesTwoLinesApartOpenAnEntry", Heading("A") + "x\n" + Heading("B") + "y\n",
             {Entry("A", "", "x"), Entry("B", "", "y")}},
        Body{"ADashRuleOverAnEqualsRuleIsBodyText", Heading("A") + kDashes + "\nB\n" + kEquals + "\n",
             {Entry("A", "", kDashes + "\nB\n" + kEquals)}},
        Body{"MixedRuleCharactersAreBodyText", Heading("A") + std::string(10, '-') + std::string(10, '=') + "\nB\n" +
                                                   std::string(10, '-') + std::string(10, '=') + "\n",
             {Entry("A", "", std::string(10, '-') + std::string(10, '=') + "\nB\n" + std::string(10, '-') +
                                 std::string(10, '='))}},
        Body{"TrailingUnicodeBlanksLeaveARule",
             kDashes + "\u00a0 \t\n  Spaced title  \n" + kDashes + "\u3000\nbody\n", {Entry("Spaced title", "", "body")}},
        Body{"AContinuationTakesAFileNameAndStopsAtAFieldLine",
             Heading("A") + "License: MIT\nLICENSE.txt\nAuthor: Someone\n", {Entry("A", "MIT LICENSE.txt", "Author: Someone")}},
        Body{"AnEmptyLineEndsTheContinuation", Heading("A") + "License: MIT\n\nSome prose about it.\n",
             {Entry("A", "MIT", "Some prose about it.")}},
        Body{"ALowerCaseStartContinues", Heading("A") + "License: GPL-2.0\n  with exception: classpath\n",
             {Entry("A", "GPL-2.0 with exception: classpath", "")}},
        Body{"ALaterLicenceReplacesTheFirst", Heading("A") + "License: A-1\nLicense: B-2\n", {Entry("A", "B-2", "")}},
        Body{"BareLicenceAndTextLinesAreDetail", Heading("A") + "License:\nText:\n", {Entry("A", "", "License:\nText:")}},
        Body{"TextLinesInLineOrder", Heading("A") + "Text: b.txt\nText: a.txt\n", {Entry("A", "", "", {"text b", "text a"})}},
        Body{"FieldsAreCaseSensitive", Heading("A") + "license: MIT\nTEXT: below\npackage: x\n",
             {Entry("A", "", "license: MIT\nTEXT: below\npackage: x")}},
        Body{"OpeningBlockAndSectionsGiveNoNotices",
             "Opening\n" + kEquals + "\nSECTION\n" + kEquals + "\nloose line\n" + kEquals + "\nSIL OPEN FONT LICENSE\n" + kEquals +
                 "\ntext\n",
             {}},
        Body{"ABodyLineAfterASectionHeadingIsDropped",
             Heading("A") + "kept\n" + kEquals + "\nOTHER\n" + kEquals + "\ndropped\n" + Heading("B") + "also kept\n",
             {Entry("A", "", "kept"), Entry("B", "", "also kept")}},
        Body{"AHeadingAtTheEndWithoutItsLowerRuleIsBody", Heading("A") + kDashes + "\nB\n",
             {Entry("A", "", kDashes + "\nB")}}),
    [](const auto& info) { return info.param.name; });

struct GameRefusal {
  const char* name;
  std::string index;
  const char* message;
};

void PrintTo(const GameRefusal& c, std::ostream* os) { *os << c.name; }

class GameRefusalTest : public ::testing::TestWithParam<GameRefusal> {};

TEST_P(GameRefusalTest, RefusesTheWholeIndex) {
  try {
    LicenceNotices::ParseGame(GetParam().index, Files());
    FAIL() << "the index was read";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameRefusalTest,
    ::testing::Values(GameRefusal{"TextBelowWithoutASection", Heading("1. Font") + "Text: below\n" + Heading("Fine") + "x\n",
                                  "Font names the licence below, and the index has none"},
                      GameRefusal{"TextBelowUnderAnotherSection",
                                  Heading("Font") + "Text: below\n" + kEquals + "\nOTHER LICENCES\n" + kEquals + "\n",
                                  "Font names the licence below, and the index has none"},
                      GameRefusal{"AFileThatIsntThere", Heading("Lib") + "License: MIT\nText: missing.txt\n",
                                  "Lib names missing.txt, which isn't there"}),
    [](const auto& info) { return info.param.name; });

TEST(LicenceNoticesGameTest, StripsOnlyALeadingListNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12. Name", "Name"},       {"1. ", ""},           {". Name", ". Name"}, {"1a. Name", "1a. Name"},
      {"3.Name", "3.Name"},       {"2. 3. Name", "3. Name"}, {"Name", "Name"},   {"", ""},
      {"v1. Name", "v1. Name"},   {"١. Name", "١. Name"},
  };
  for (const auto& [title, stripped] : cases) EXPECT_EQ(LicenceNotices::StripNumber(title), stripped) << title;
}

TEST(LicenceNoticesGameTest, ARuleIsTwentyOrMoreOfOneCharacter) {
  struct Case {
    std::string line;
    char character;
    bool rule;
  };
  const std::vector<Case> cases = {
      {kDashes, '-', true},  {std::string(40, '='), '=', true}, {std::string(19, '-'), '-', false},
      {kDashes, '=', false}, {kDashes + "=", '-', false},        {"", ' ', false},
  };
  for (const auto& c : cases) EXPECT_EQ(LicenceNotices::Rule(c.line, c.character), c.rule) << c.line;
}

}  // namespace
}  // namespace velkorand::launcher::core::legal
