/*
 * Checks the clean-up and the digit test for typed text against tables of literal bytes. The two
 * clean-ups differ on purpose: one looks only at the ends but knows Unicode white space, the other
 * works anywhere in the text but takes out only blanks and hyphens.
 */
#include "launcher/core/account/TypedText.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::account {
namespace {

TEST(TypedTextTest, TrimTakesUnicodeWhiteSpaceOffBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  ann@example.com ", "ann@example.com"},
      {"\xC2\xA0" "ab cd" "\xE3\x80\x80", "ab cd"},          // no-break space, ideographic space
      {"\xE2\x80\x8B" "ab", "\xE2\x80\x8B" "ab"},            // a zero-width space is no white space
      {" \xFF" "ab\xC3 ", "\xFF" "ab\xC3"},                   // broken bytes stay as they were
      {"a - b", "a - b"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TypedText::Trim(text), trimmed) << text;
}

TEST(TypedTextTest, CompactRemovesBlanksAndHyphensAndNothingElse) {
  EXPECT_EQ(TypedText::Compact(" 12-34 5-6 "), "123456");
  EXPECT_EQ(TypedText::Compact("12\t34"), "12\t34");
  EXPECT_EQ(TypedText::Compact("12\xC2\xA0" "34"), "12\xC2\xA0" "34");
  EXPECT_EQ(TypedText::Compact("12_34"), "12_34");
}

TEST(TypedTextTest, DigitCodesAreExactlyTheirLengthInAsciiDigits) {
  EXPECT_TRUE(TypedText::IsDigits("012345", 6));
  EXPECT_TRUE(TypedText::IsDigits("01234567", 8));
  EXPECT_FALSE(TypedText::IsDigits("12345", 6));
  EXPECT_FALSE(TypedText::IsDigits("1234567", 6));
  EXPECT_FALSE(TypedText::IsDigits("12345a", 6));
  // The Arabic-Indic digit takes two bytes, so with the four ASCII digits the text is six bytes
  // long: the length alone would pass, and only the look at each byte refuses it.
  EXPECT_FALSE(TypedText::IsDigits("\xD9\xA1" "2345", 6));  // an Arabic-Indic digit
  EXPECT_FALSE(TypedText::IsDigits("", 6));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
