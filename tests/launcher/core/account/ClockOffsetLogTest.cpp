/*
 * Tests when a difference between this computer's clock and the server's is logged, and in which
 * words. Each Saw call compares a server date with the local time. Until a first line is written
 * the difference must reach two minutes; after that a line needs a change of one minute from the
 * last logged offset.
 */
#include "launcher/core/account/ClockOffsetLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;

TEST(ClockOffsetLogTest, LogsFromTwoMinutesThenOnEachMinuteOfChange) {
  std::vector<std::string> lines;
  ClockOffsetLog log([&](std::string_view line) { lines.emplace_back(line); });
  const auto server = std::chrono::system_clock::time_point(1'800'000'000s);
  struct Step {
    std::chrono::milliseconds offset;
    const char* line;  // nullptr: no line
  };
  // 160 s is only 30 s from the logged 130 s, while 190 s is 60 s away. The last step is 59.5 s
  // from -70 s yet gets a line reading 10 s, which fits an offset first cut to whole seconds
  // toward zero.
  const Step steps[] = {
      {100s, nullptr},
      {130s, "[ACCOUNT] clock: this computer's clock is 2 m 10 s ahead of the server's (its Date header)"},
      {160s, nullptr},
      {190s, "[ACCOUNT] clock: this computer's clock is 3 m 10 s ahead of the server's (its Date header)"},
      {0s, "[ACCOUNT] clock: this computer's clock agrees with the server's (its Date header)"},
      {-70s, "[ACCOUNT] clock: this computer's clock is 1 m 10 s behind the server's (its Date header)"},
      {-11s, nullptr},  // 59 s from the last line
      {-10500ms, "[ACCOUNT] clock: this computer's clock is 10 s behind the server's (its Date header)"},
  };
  for (const Step& step : steps) {
    // Only the captured lines are cleared; the log remembers its last offset, so the order of the
    // steps matters.
    lines.clear();
    log.Saw(server, server + step.offset);
    if (step.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << step.offset.count();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{step.line}) << step.offset.count();
    }
  }
}

TEST(ClockOffsetLogTest, FirstLineNeedsTwoMinutesEitherWay) {
  std::vector<std::string> lines;
  ClockOffsetLog log([&](std::string_view line) { lines.emplace_back(line); });
  const auto server = std::chrono::system_clock::time_point(1'800'000'000s);
  // One second under the limit.
  log.Saw(server, server - 119s);
  EXPECT_TRUE(lines.empty());
  log.Saw(server, server - 150s);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[ACCOUNT] clock: this computer's clock is 2 m 30 s behind the server's (its Date header)"});
}

TEST(ClockOffsetLogTest, AServerDateCenturiesAwayIsShownInFull) {
  // A broken server's Date may lie further from this computer's clock than a nanosecond span
  // can hold; the line still shows the whole offset.
  std::vector<std::string> lines;
  ClockOffsetLog log([&](std::string_view line) { lines.emplace_back(line); });
  // Signed 64-bit nanoseconds reach about 9.22 billion seconds, so each time fits, but their
  // distance of 10.8 billion does not.
  const auto server = std::chrono::system_clock::time_point(-9'000'000'000s);  // 1684
  const auto now = std::chrono::system_clock::time_point(1'800'000'000s);      // 2027
  log.Saw(server, now);
  // 10 800 000 000 s = 3 000 000 h.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[ACCOUNT] clock: this computer's clock is 3000000 h 0 m 0 s ahead of the server's (its Date header)"});
  lines.clear();
  log.Saw(now, server);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[ACCOUNT] clock: this computer's clock is 3000000 h 0 m 0 s behind the server's (its Date header)"});
}

}  // namespace
}  // namespace velkorand::launcher::core::account
