// Moments with the offset of the local time zone, under a zone rule set for the test process.
#include "launcher/core/base/OffsetDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

class OffsetDateTimeTest : public ::testing::Test {
 protected:
  // A POSIX rule needs no zone files: an hour ahead in winter, two in summer.
  void SetUp() override {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
};

TEST_F(OffsetDateTimeTest, TakesTheOffsetTheZoneHasAtThatMoment) {
  const auto winter = std::chrono::system_clock::time_point(1'800'000'000s);  // 15 January 2027
  const auto summer = std::chrono::system_clock::time_point(1'815'000'000s);  // 8 July 2027
  EXPECT_EQ(OffsetDateTime::InLocalZone(winter), (OffsetDateTime{winter, 3600s}));
  EXPECT_EQ(OffsetDateTime::InLocalZone(summer), (OffsetDateTime{summer, 7200s}));
}

TEST_F(OffsetDateTimeTest, TheLocalReadingIsTheMomentMovedByItsOffset) {
  const OffsetDateTime at{std::chrono::system_clock::time_point(1'800'000'000s), -5h};
  EXPECT_EQ(at.Local().time_since_epoch(), std::chrono::system_clock::duration(1'800'000'000s - 5h));
}

TEST_F(OffsetDateTimeTest, NowIsInTheLocalZone) {
  const OffsetDateTime now = OffsetDateTime::Now();
  EXPECT_EQ(now.Offset, OffsetDateTime::InLocalZone(now.Utc).Offset);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
