// The launcher's notices document: its components become notices with their shared texts, and a
// document that isn't what its format says is refused whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "launcher/core/legal/InvalidDataError.h"
#include "launcher/core/legal/LicenceNotices.h"
#include "launcher/core/legal/NoticesJsonError.h"

namespace velkorand::launcher::core::legal {
namespace {

std::string Component(const std::string& title, const std::string& texts, const std::string& rest = "") {
  return fmt::format(R"({{"title":"{}","package":"pkg","version":"1.0","licence":"MIT","copyright":"(c) Someone",)"
                     R"("url":"https://example.org"{},"texts":[{}]}})",
                     title, rest, texts);
}

std::string Document(const std::vector<std::string>& texts, const std::vector<std::string>& components, int schema = 1) {
  std::string textList;
  for (const auto& text : texts) textList += (textList.empty() ? "" : ",") + ("\"" + text + "\"");
  std::string componentList;
  for (const auto& component : components) componentList += (componentList.empty() ? "" : ",") + component;
  return fmt::format(R"({{"schema":{},"texts":[{}],"components":[{}],"generator":"ignored"}})", schema, textList,
                     componentList);
}

TEST(LicenceNoticesLauncherTest, ReadsComponentsInOrderWithTheirSharedTexts) {
  const std::string text = R"({
  "schema": 1,
  "texts": ["MIT text", null, "Zlib text"],
  "components": [
    {"title": "zlib", "package": "zlib1g-dev", "version": "1.2.13", "licence": "Zlib",
     "copyright": "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler", "url": "https://zlib.net/", "texts": [2]},
    {"title": "Two texts", "package": null, "version": null, "licence": null,
     "copyright": "", "url": null, "texts": [0, 1, 0]},
    {"title": null, "package": "p", "version": "", "licence": "MIT", "copyright": null, "url": "https://x.test", "texts": []}
  ]
})";
  const std::vector<Notice> notices = LicenceNotices::ParseLauncher(text);
  const std::vector<Notice> expected = {
      {"zlib", "zlib1g-dev", "1.2.13", "Zlib", "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\nhttps://zlib.net/",
       {"Zlib text"}},
      {"Two texts", std::nullopt, "", "", "", {"MIT text", "", "MIT text"}},
      {"", "p", "", "MIT", "https://x.test", {}},
  };
  EXPECT_EQ(notices, expected);
}

TEST(LicenceNoticesLauncherTest, ElevenTextsTakeIndexTenAndRefuseIndexEleven) {
  std::vector<std::string> texts;
  for (int i = 0; i < 11; ++i) texts.push_back(fmt::format("text {}", i));
  const auto notices = LicenceNotices::ParseLauncher(Document(texts, {Component("Last", "10")}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Texts, std::vector<std::string>{"text 10"});

  try {
    LicenceNotices::ParseLauncher(Document(texts, {Component("Last", "10"), Component("Beyond", "3, 11")}));
    FAIL() << "index 11 of 11 texts was taken";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(), "Beyond names text 11, and there are 11");
  }
}

struct Refusal {
  const char* name;
  std::string document;
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class LauncherRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(LauncherRefusalTest, RefusesTheWholeDocumentWithItsMessage) {
  try {
    LicenceNotices::ParseLauncher(GetParam().document);
    FAIL() << "the document was read";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherRefusalTest,
    ::testing::Values(
        Refusal{"SchemaTwoWhateverTheRestHolds", R"({"schema":2})",
                "the launcher's notices are schema 2; this launcher reads schema 1"},
        Refusal{"SchemaTwoWithGoodContent", Document({"a"}, {Component("A", "0")}, 2),
                "the launcher's notices are schema 2; this launcher reads schema 1"},
        Refusal{"SchemaZero", Document({"a"}, {}, 0), "the launcher's notices are schema 0; this launcher reads schema 1"},
        Refusal{"NegativeIndex", Document({"a"}, {Component("Neg", "-1")}), "Neg names text -1, and there are 1"},
        Refusal{"IndexWithNoTexts", Document({}, {Component("Empty", "0")}), "Empty names text 0, and there are 0"}),
    [](const auto& info) { return info.param.name; });

struct Malformed {
  const char* name;
  std::string document;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class LauncherMalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(LauncherMalformedTest, EndsTheParseAsAJsonFailure) {
  EXPECT_THROW(LicenceNotices::ParseLauncher(GetParam().document), NoticesJsonError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherMalformedTest,
    ::testing::Values(
        Malformed{"NotJson", "schema: 1"}, Malformed{"TrailingComma", R"({"schema":1,"texts":[],"components":[],})"},
        Malformed{"Comment", "// notices\n{\"schema\":1,\"texts\":[],\"components\":[]}"},
        Malformed{"RootNotObject", "[1]"}, Malformed{"SchemaMissing", R"({"texts":[],"components":[]})"},
        Malformed{"SchemaAString", R"({"schema":"1","texts":[],"components":[]})"},
        Malformed{"SchemaFractional", R"({"schema":1.0,"texts":[],"components":[]})"},
        Malformed{"SchemaBeyond32Bits", R"({"schema":4294967297,"texts":[],"components":[]})"},
        Malformed{"TextsMissing", R"({"schema":1,"components":[]})"},
        Malformed{"TextANumber", R"({"schema":1,"texts":[7],"components":[]})"},
        Malformed{"ComponentsMissing", R"({"schema":1,"texts":[]})"},
        Malformed{"ComponentLacksUrl",
                  R"({"schema":1,"texts":[],"components":[{"title":"t","package":null,"version":null,"licence":null,"copyright":null,"texts":[]}]})"},
        Malformed{"TitleANumber", Document({}, {R"({"title":3,"package":null,"version":null,"licence":null,"copyright":null,"url":null,"texts":[]})"})},
        Malformed{"IndexAString", Document({"a"}, {Component("A", "\"0\"")})},
        Malformed{"TextsNotAnArray", Document({"a"}, {R"({"title":"t","package":null,"version":null,"licence":null,"copyright":null,"url":null,"texts":0})"})},
        Malformed{"DuplicateKey", R"({"schema":1,"schema":1,"texts":[],"components":[]})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkorand::launcher::core::legal
