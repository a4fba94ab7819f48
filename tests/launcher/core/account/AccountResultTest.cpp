/*
 * Tests the result type that account calls return: a kind, an optional value, and the status,
 * words and server date that go with it. The factories set the members for one outcome each, and
 * Map turns the value into another type while carrying the rest over.
 */
#include "launcher/core/account/AccountResult.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::account {
namespace {

using namespace std::chrono_literals;

TEST(AccountResultTest, FactoriesFillOnlyTheirMembers) {
  const auto ok = AccountResult<int>::Ok(7, 201);
  EXPECT_EQ(ok.Kind, AccountResultKind::Ok);
  EXPECT_EQ(ok.Value, 7);
  EXPECT_EQ(ok.Status, 201);
  EXPECT_TRUE(ok.Word.empty() && ok.Detail.empty() && ok.Message.empty());
  EXPECT_FALSE(ok.ServerDate);

  const auto refused = AccountResult<int>::Refused(403, "banned", "until Friday");
  EXPECT_EQ(refused.Kind, AccountResultKind::Refused);
  EXPECT_FALSE(refused.Value);
  EXPECT_EQ(refused.Word, "banned");
  EXPECT_EQ(refused.Detail, "until Friday");
  EXPECT_TRUE(refused.Message.empty());

  // Status 0 goes with an outcome where no HTTP answer came. The text is in Message here, while a
  // refusal uses Word and Detail.
  const auto unreachable = AccountResult<int>::Unreachable(0, "The server didn't answer.");
  EXPECT_EQ(unreachable.Kind, AccountResultKind::Unreachable);
  EXPECT_EQ(unreachable.Status, 0);
  EXPECT_EQ(unreachable.Message, "The server didn't answer.");
  EXPECT_TRUE(unreachable.Word.empty());
}

TEST(AccountResultTest, MapKeepsTheOutcomeAndCallsOnlyWithAValue) {
  auto ok = AccountResult<int>::Ok(7, 200);
  ok.ServerDate = std::chrono::system_clock::time_point(1'800'000'000s);
  const auto mapped = ok.Map([](int value) { return std::to_string(value * 2); });
  EXPECT_EQ(mapped.Value, "14");
  EXPECT_EQ(mapped.Status, 200);
  EXPECT_EQ(mapped.ServerDate, ok.ServerDate);

  int calls = 0;
  auto refused = AccountResult<int>::Refused(409, "taken", "d");
  refused.ServerDate = ok.ServerDate;
  // A refusal has no int to pass on, so the function must not run; the counter proves it, and the
  // server date still survives the change of type.
  const auto mappedRefusal = refused.Map([&](int) {
    ++calls;
    return std::string("x");
  });
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(mappedRefusal.Value);
  EXPECT_EQ(mappedRefusal.Kind, AccountResultKind::Refused);
  EXPECT_EQ(mappedRefusal.Word, "taken");
  EXPECT_EQ(mappedRefusal.Detail, "d");
  EXPECT_EQ(mappedRefusal.ServerDate, ok.ServerDate);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
