#include "launcher/core/account/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::account {
namespace {

TEST(DeviceIdentityTest, NamesAreCleanedCappedAndTrimmed) {
  struct Case {
    std::string machine;
    std::string name;
  };
  const Case cases[] = {
      {"studio-mac", "studio-mac"},
      {"\x01\x7f\xc2\x9f\xe2\x80\x8b\xef\xbb\xbf", "Velkorand launcher"},  // controls, ZWSP, BOM (Cf)
      {"left\nright", "leftright"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xc2\xad" "d", "abcd"},  // line and paragraph separators, soft hyphen
      {"  \xc2\xa0 padded \xe3\x80\x80", "padded"},
      {"", "Velkorand launcher"},
      {"   ", "Velkorand launcher"},
      {std::string(100, 'x'), std::string(64, 'x')},
      // A character beyond the basic plane counts once.
      {std::string(63, 'x') + "\xf0\x9f\x8e\xae" + "yz", std::string(63, 'x') + "\xf0\x9f\x8e\xae"},
      // Broken UTF-8 from the system never throws; it reads as replacement characters.
      {"host\xff\xfe-1", "host\xef\xbf\xbd\xef\xbf\xbd-1"},
      {"\xc3", "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceIdentity::For(1, c.machine).Name, c.name) << c.machine;
  }
}

TEST(DeviceIdentityTest, CappingCountsControlsDroppedBeforehand) {
  const std::string name = std::string(10, '\x01') + std::string(70, 'a');
  EXPECT_EQ(DeviceIdentity::For(2, name).Name, std::string(64, 'a'));
}

TEST(DeviceIdentityTest, PlatformWords) {
  EXPECT_EQ(DeviceIdentity::For(0, "h").Platform, "windows");
  EXPECT_EQ(DeviceIdentity::For(1, "h").Platform, "macos");
  EXPECT_EQ(DeviceIdentity::For(2, "h").Platform, "linux");
  EXPECT_EQ(DeviceIdentity::For(7, "h").Platform, "linux");
  EXPECT_EQ(DeviceIdentity::For(-1, "h").Platform, "linux");
}

}  // namespace
}  // namespace velkorand::launcher::core::account
