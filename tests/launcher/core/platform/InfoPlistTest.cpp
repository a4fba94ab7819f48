/*
 * Feeds property list texts to InfoPlist::StringValue and checks what it reads for the bundle
 * version key.
 */
#include "launcher/core/platform/InfoPlist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkorand::launcher::core::platform {
namespace {

struct Case {
  const char* Name;
  std::string Text;
  // Empty when no string follows the key directly. A string that is there but has no text gives ""
  // instead.
  std::optional<std::string> Version;
};

class InfoPlistTest : public ::testing::TestWithParam<Case> {};

TEST_P(InfoPlistTest, ReadsTheBundleVersion) {
  EXPECT_EQ(InfoPlist::StringValue(GetParam().Text, InfoPlist::BundleVersionKey), GetParam().Version);
}

const std::string Head = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
)";

// Between key and string only white space is accepted: in SomethingBetween the integer ends the
// search, and the 41 behind it isn't taken. With two matching keys the first wins. The binary text
// is written in pieces because the C of CFBundleVersion is a hex digit and would otherwise become
// part of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoPlistTest,
    ::testing::Values(
        Case{"Written", Head + "<key>CFBundleShortVersionString</key><string>0.41</string>\n"
                               "<key>CFBundleVersion</key>\n\t<string>41</string>\n</dict></plist>\n",
             "41"},
        Case{"FirstOfTwo", "<key>CFBundleVersion</key><string>41</string><key>CFBundleVersion</key><string>42</string>",
             "41"},
        Case{"EmptyValue", "<key>CFBundleVersion</key><string></string>", ""},
        Case{"OtherKeyOnly", "<key>CFBundleVersionX</key><string>41</string>", std::nullopt},
        Case{"SomethingBetween", "<key>CFBundleVersion</key><integer>1</integer><string>41</string>", std::nullopt},
        Case{"Binary", std::string("bplist00\xd1\x01\x02_\x10\x0f" "CFBundleVersion" "R41", 32), std::nullopt},
        Case{"Nothing", "", std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velkorand::launcher::core::platform
