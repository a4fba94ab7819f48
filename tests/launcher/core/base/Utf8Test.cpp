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
  EXPECT_EQ(ValidUtf8Prefix("ab\xE2\x82"), 2u);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
