// The status document's rules: which bodies are answers, and what each answer holds.
#include "launcher/core/status/StatusBody.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;

// The parser gets the time from its caller, as the document holds no time of the answer. The tests
// check that it comes back unchanged.
const base::OffsetDateTime kAt{std::chrono::system_clock::time_point(1'800'000'000s), 3600s};

// A valid up body with one member replaced by `member` (its whole "name":value text), or left
// out when `member` names only the key to drop.
std::string UpBody(const std::string& replace = {}, const std::string& with = {}) {
  std::string body =
      R"({"up":true,"news":"Siege tonight","min_client_version":20261116153012,"players":12,)"
      R"("history":{"interval_s":60,"end":1800000000,"players":[10,null,12]}})";
  // With no arguments the body comes back as it is, which gives the valid document that the other
  // bodies are cut from.
  if (!replace.empty()) {
    // Finds the first place only, so the text has to be long enough to mean one member:
    // `"players":12` is the count, while the samples begin with `"players":[`. A text that isn't
    // there fails the test, and replace() then throws std::out_of_range.
    const auto at = body.find(replace);
    EXPECT_NE(at, std::string::npos) << replace;
    body.replace(at, replace.size(), with);
  }
  return body;
}

// A down body still has all five members, with null for the count, the history and the minimum.
// The rows for trailing text and for a root array wrap this body, so that the wrapping alone makes
// them unreadable.
const std::string kDown = R"({"up":false,"news":"","min_client_version":null,"players":null,"history":null})";

// A body that must be refused. The rows built by UpBody change one member of a readable body, so a
// failing row points at one rule.
struct Unreadable {
  const char* name;
  std::string body;
};

void PrintTo(const Unreadable& row, std::ostream* out) { *out << row.name; }

class UnreadableBody : public ::testing::TestWithParam<Unreadable> {};

// One broken member costs the whole reading: nothing is filled in or left out in part. The form of
// a number counts too, so 2.0 is refused as a count though its value is whole. The rows for size
// are one past the limit: 2147483648 for 32 bits, and 9223372036854775808 and 18446744073709551616
// for signed and unsigned 64 bits. A down body must hold null, so even a count of 0 is refused
// there.
TEST_P(UnreadableBody, GivesNoReading) { EXPECT_EQ(StatusBody::Parse(GetParam().body, kAt), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(
    Rules, UnreadableBody,
    ::testing::Values(
        Unreadable{"NotJson", "up"}, Unreadable{"Empty", ""}, Unreadable{"TrailingText", kDown + "x"},
        Unreadable{"NotUtf8", "{\"up\":false,\"news\":\"\xff\",\"min_client_version\":null,\"players\":null,"
                              "\"history\":null}"},
        Unreadable{"RootArray", "[" + kDown + "]"},
        Unreadable{"UpMissing", UpBody(R"("up":true,)", "")},
        Unreadable{"UpNotBool", UpBody(R"("up":true)", R"("up":1)")},
        Unreadable{"UpNull", UpBody(R"("up":true)", R"("up":null)")},
        Unreadable{"NewsMissing", UpBody(R"("news":"Siege tonight",)", "")},
        Unreadable{"NewsNull", UpBody(R"("news":"Siege tonight")", R"("news":null)")},
        Unreadable{"NewsNumber", UpBody(R"("news":"Siege tonight")", R"("news":5)")},
        Unreadable{"MinimumMissing", UpBody(R"("min_client_version":20261116153012,)", "")},
        Unreadable{"MinimumNegative", UpBody("20261116153012", "-1")},
        Unreadable{"MinimumFraction", UpBody("20261116153012", "20261116153012.0")},
        Unreadable{"MinimumText", UpBody("20261116153012", R"("20261116153012")")},
        Unreadable{"MinimumOver64Bits", UpBody("20261116153012", "18446744073709551616")},
        Unreadable{"PlayersMissing", UpBody(R"("players":12,)", "")},
        Unreadable{"HistoryMissing", UpBody(R"(,"history":{"interval_s":60,"end":1800000000,"players":[10,null,12]})",
                                            "")},
        Unreadable{"PlayersNegative", UpBody(R"("players":12)", R"("players":-1)")},
        Unreadable{"PlayersFraction", UpBody(R"("players":12)", R"("players":2.0)")},
        Unreadable{"PlayersExponent", UpBody(R"("players":12)", R"("players":1e3)")},
        Unreadable{"PlayersOver32Bits", UpBody(R"("players":12)", R"("players":2147483648)")},
        Unreadable{"PlayersText", UpBody(R"("players":12)", R"("players":"12")")},
        Unreadable{"UpWithPlayersNull", UpBody(R"("players":12)", R"("players":null)")},
        Unreadable{"UpWithHistoryNull",
                   UpBody(R"({"interval_s":60,"end":1800000000,"players":[10,null,12]})", "null")},
        Unreadable{"HistoryNotObject", UpBody(R"({"interval_s":60,"end":1800000000,"players":[10,null,12]})", "[]")},
        Unreadable{"IntervalZero", UpBody(R"("interval_s":60)", R"("interval_s":0)")},
        Unreadable{"IntervalNegative", UpBody(R"("interval_s":60)", R"("interval_s":-60)")},
        Unreadable{"IntervalMissing", UpBody(R"("interval_s":60,)", "")},
        Unreadable{"EndMissing", UpBody(R"("end":1800000000,)", "")},
        Unreadable{"EndFraction", UpBody(R"("end":1800000000)", R"("end":1.5)")},
        Unreadable{"EndOver64Bits", UpBody(R"("end":1800000000)", R"("end":9223372036854775808)")},
        Unreadable{"SamplesMissing", UpBody(R"(,"players":[10,null,12])", "")},
        Unreadable{"SamplesNull", UpBody(R"([10,null,12])", "null")},
        Unreadable{"SampleText", UpBody(R"([10,null,12])", R"([10,"11",12])")},
        Unreadable{"SampleNegative", UpBody(R"([10,null,12])", R"([10,-1,12])")},
        Unreadable{"DownWithPlayers",
                   R"({"up":false,"news":"","min_client_version":null,"players":0,"history":null})"},
        Unreadable{"DownWithHistory",
                   R"({"up":false,"news":"","min_client_version":null,"players":null,)"
                   R"("history":{"interval_s":60,"end":0,"players":[]}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusBodyTest, AnUpBodyGivesItsCountHistoryMinimumAndNewsAsSent) {
  // In the raw string \t is a backslash and a letter, which is valid JSON. The parser turns it
  // into one tab character.
  const auto reading = StatusBody::Parse(UpBody(R"("Siege tonight")", R"("Siege\ttonight")"), kAt);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->Kind, StatusKind::Up);
  EXPECT_EQ(reading->Players, 12);
  // Asserted because the next lines dereference the history.
  ASSERT_TRUE(reading->History);
  EXPECT_EQ(reading->History->IntervalS, 60);
  EXPECT_EQ(reading->History->End, 1'800'000'000);
  EXPECT_EQ(*reading->History->Players, (PlayerSamples{10, std::nullopt, 12}));
  EXPECT_EQ(reading->MinClientVersion, 20261116153012ULL);
  EXPECT_EQ(reading->News, "Siege\ttonight");  // cleaning is for display, not for the reading
  EXPECT_EQ(reading->Problem, "");
  EXPECT_EQ(reading->At, kAt);
}

TEST(StatusBodyTest, ADownBodyGivesADownReadingWithNoMinimumAndEmptyNews) {
  const auto reading = StatusBody::Parse(kDown, kAt);
  ASSERT_TRUE(reading);
  // Comparing whole readings works here because a down reading has no history. Two up readings
  // from separate parses would differ.
  EXPECT_EQ(*reading, StatusReading::Down(std::nullopt, "", kAt));
}

// Empty isn't the same as null: an up body with a null history is refused, while one with an empty
// list of samples is an answer. The minimum may be null in an up body as well.
TEST(StatusBodyTest, ZeroPlayersAndAnEmptyHistoryAreAnAnswer) {
  const auto reading = StatusBody::Parse(
      R"({"up":true,"news":"","min_client_version":null,"players":0,"history":{"interval_s":60,"end":0,"players":[]}})",
      kAt);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->Kind, StatusKind::Up);
  EXPECT_EQ(reading->Players, 0);
  EXPECT_TRUE(reading->History->Players->empty());
  EXPECT_EQ(reading->MinClientVersion, std::nullopt);
}

// The largest values that are still taken, the counterpart to the over-limit rows above. The
// unknown member `extra` is passed over, even though its value is a fraction that no known number
// member would accept.
TEST(StatusBodyTest, EdgesOfTheNumberTypesAreAccepted) {
  const auto reading = StatusBody::Parse(
      R"({"up":true,"news":"","min_client_version":18446744073709551615,"players":2147483647,)"
      R"("history":{"interval_s":2147483647,"end":-9223372036854775808,"players":[0,2147483647]},"extra":[1.5]})",
      kAt);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->MinClientVersion, 18446744073709551615ULL);
  EXPECT_EQ(reading->Players, 2147483647);
  // INT64_MIN is used because C++ has no literal for this value: the minus sign would be applied
  // to a number that is already too large for the type.
  EXPECT_EQ(reading->History->End, INT64_MIN);
}

// Both parses see the same text but build a samples list each, and the comparison looks at which
// list is held, not at the numbers in it. A copy shares the list and is equal. A test can thus use
// equality to show that two callers got one and the same reading.
TEST(StatusBodyTest, HistoriesAreEqualOnlyWhenTheyShareTheirSamples) {
  const auto first = StatusBody::Parse(UpBody(), kAt);
  const auto second = StatusBody::Parse(UpBody(), kAt);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  StatusReading copy = *first;
  EXPECT_EQ(copy, *first);
}

}  // namespace
}  // namespace velkorand::launcher::core::status
