#include "launcher/core/updates/RefusalLog.h"

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace std::chrono_literals;

class RefusalLogTest : public ::testing::Test {
 protected:
  tests::FakeSteadyClock clock_;
  tests::LogLines lines_;
  RefusalLog log_{lines_.Sink(), [this] { return clock_.Now().time_since_epoch(); }};
};

TEST_F(RefusalLogTest, HoldsBackRepeatsForSixtySecondsAndThenCountsThem) {
  for (int i = 0; i < 5; ++i) {
    log_.Write("[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy");
    clock_.Advance(10s);
  }
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy"});
  clock_.Advance(10s);  // 60 s after the line was written
  log_.Write("[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy");
  EXPECT_EQ(lines_.Take(),
            std::vector<std::string>{"[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy (4 more since the last line)"});
  clock_.Advance(60s);
  log_.Write("[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy");
  EXPECT_EQ(lines_.Take(), std::vector<std::string>{"[DOWNLOADS] GET /v1/blobs/{sha256}: 503 busy"});
}

TEST_F(RefusalLogTest, OtherLinesAreNotHeldBackAndTheTableForgetsPastSixtyFour) {
  log_.Write("first");
  for (int i = 0; i < 63; ++i) log_.Write("line " + std::to_string(i));
  log_.Write("first");
  EXPECT_EQ(lines_.Take().size(), 64u);  // "first" still remembered
  log_.Write("one too many");             // the table is full: it starts afresh
  log_.Write("first");
  EXPECT_EQ(lines_.Take(), (std::vector<std::string>{"one too many", "first"}));
}

TEST(RefusalLogQuiet, WithoutAWriterNothingHappens) {
  RefusalLog log({});
  EXPECT_NO_THROW(log.Write("line"));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
