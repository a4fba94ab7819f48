// The theme resource's text honours a byte-order mark.
#include "launcher/core/hud/ThemeText.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkorand::launcher::core::hud {
namespace {

struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // The expected text is UTF-8 whatever the encoding of the bytes.
  std::string text;
};

TEST(ThemeTextTest, AByteOrderMarkChoosesTheEncoding) {
  const Case cases[] = {
      {"PlainUtf8", {'H', 'u', 'd'}, "Hud"},
      {"Utf8Mark", {0xEF, 0xBB, 0xBF, 'H', 'u', 'd'}, "Hud"},
      {"Utf16Little", {0xFF, 0xFE, 'H', 0, 0xE9, 0}, "H\xC3\xA9"},
      {"Utf16Big", {0xFE, 0xFF, 0, 'H', 0, 0xE9}, "H\xC3\xA9"},
      {"Empty", {}, ""},
  };
  // Both UTF-16 rows hold the same two characters in opposite byte order, and 0x00E9 becomes the
  // two bytes C3 A9. The mark itself must not appear in the text. Bytes without a mark are taken
  // as UTF-8.
  for (const Case& row : cases) EXPECT_EQ(ThemeText::Decode(row.bytes), row.text) << row.name;
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
