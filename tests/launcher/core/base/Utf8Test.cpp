/*
 * Checks UTF-8 validation and conversion to and from UTF-16. Validation is strict, while the
 * conversions accept broken input and put U+FFFD in its place. Encoded surrogates are the
 * exception: they survive the way to UTF-16 and are replaced only on the way back.
 */
#include "launcher/core/base/Utf8.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::base {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8Test, AcceptsOnlyShortestFormsOfScalarValues) {
  // C0 AF would decode to a slash, which has a one-byte form, so it is refused; F4 90 80 80 would
  // be U+110000, one past the highest scalar.
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "plain text", true},
      {"two bytes", "caf\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"overlong four", "\xF0\x80\x80\xAF", false},
      {"encoded high surrogate", "\xED\xA0\x80", false},
      {"encoded low surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated", "ab\xE2\x82", false},
      {"bad continuation", "\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
  }
  // E2 82 begins a three-byte character that never ends, so the valid prefix stops after "ab".
  EXPECT_EQ(ValidUtf8Prefix("ab\xE2\x82"), 2u);
}

struct Utf16Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8Test, ConvertsToUtf16KeepingEncodedSurrogatesVisible) {
  // A cut-off but so far valid sequence gives one U+FFFD, as E2 82 does. Bytes that can't start or
  // continue a character give one each: two for C0 AF, four for F4 90 80 80.
  const Utf16Case cases[] = {
      {"empty", "", u""},
      {"ascii and more", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"encoded high surrogate", "a\xED\xA0\xBD" "b", std::u16string{u'a', 0xD83D, u'b'}},
      {"encoded low surrogate", "\xED\xB8\x80", std::u16string{0xDE00}},
      {"lone continuation", "a\x80" "b", u"a\uFFFD" u"b"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"truncated three", "ab\xE2\x82", u"ab\uFFFD"},
      {"bad third byte", "\xE2\x82(", u"\uFFFD("},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16OfUtf8(c.utf8), c.utf16) << c.name;
}

TEST(Utf8Test, ConvertsFromUtf16ReplacingLoneSurrogates) {
  EXPECT_EQ(Utf8OfUtf16(u"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8OfUtf16(std::u16string{u'a', 0xD83D}), "a\xEF\xBF\xBD");
  // Low before high is no pair, so each half is replaced on its own.
  EXPECT_EQ(Utf8OfUtf16(std::u16string{0xDE00, 0xD83D, u'b'}), "\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  // One character of each encoded length from one to four bytes, then the highest scalar,
  // U+10FFFF.
  const std::string all = "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(Utf8OfUtf16(Utf16OfUtf8(all)), all);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
