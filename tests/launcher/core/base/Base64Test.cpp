#include "launcher/core/base/Base64.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::base {
namespace {

TEST(Base64Test, OnlyStrictPaddedTextDecodes) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},         // padding required
      {"Zm9", std::nullopt},
      {"Zm9v\n", std::nullopt},     // no white space
      {"Zm 9v", std::nullopt},
      {"Zm-_", std::nullopt},       // not the URL alphabet
      {"Z===", std::nullopt},       // at most two pads
      {"Zg==Zg==", std::nullopt},   // pads only at the end
      {"=Zg=", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = Base64::Decode(c.text);
    if (!c.bytes) {
      EXPECT_EQ(decoded, std::nullopt) << c.text;
      continue;
    }
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::base
