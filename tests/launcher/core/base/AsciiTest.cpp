#include "launcher/core/base/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::base {
namespace {

TEST(AsciiTest, OnlyAToZFold) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  const std::string lowered = Ascii::Lower(every);
  ASSERT_EQ(lowered.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
    EXPECT_EQ(lowered[static_cast<std::size_t>(c)], expected) << c;
  }
  // UTF-8 text keeps its other bytes: "É" stays as it is, whatever case-blind code would make of it.
  EXPECT_EQ(Ascii::Lower("H\xC3\x89TE.Example"), "h\xC3\x89te.example");
}

TEST(AsciiTest, ComparisonIgnoresOnlyAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"BEARER", "bearer", true},
      {"", "", true},
      {"Bearer", "Bearer ", false},
      {"bearer", "bearet", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é differ outside ASCII
      {"[", "{", false},                // 0x5B and 0x7B are 32 apart but not letters
      {"@", "`", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ascii::EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(Ascii::EqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::base
