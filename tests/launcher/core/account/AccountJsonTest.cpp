/*
 * Pins down the JSON form of the account service's requests and answers. AccountJson::Write is
 * compared byte for byte, so member order, names and left-out members are all part of the
 * contract. AccountJson::Read gives an optional that is empty when the text or a member's type is
 * wrong; missing and unknown members don't make it fail. Changing a struct's member order or its
 * optional members shows up here first.
 */
#include "launcher/core/account/AccountJson.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::account {
namespace {

TEST(AccountJsonTest, RequestBodiesAreExactBytes) {
  SecondFactorRequest enrolment;
  enrolment.Challenge = "ch";
  enrolment.EnrolmentCode = "ABCD-1234";
  // Members that were not set are left out, not written as null.
  EXPECT_EQ(AccountJson::Write(enrolment), R"({"challenge":"ch","enrolment_code":"ABCD-1234"})");

  SecondFactorRequest code;
  code.Challenge = "ch";
  code.Code = "123456";
  // A false that was set is still written; only an unset Remember disappears, as in the enrolment
  // body above.
  code.Remember = false;
  code.DeviceName = "desk";
  code.Platform = "linux";
  EXPECT_EQ(AccountJson::Write(code),
            R"({"challenge":"ch","code":"123456","remember":false,"device_name":"desk","platform":"linux"})");

  TokenRequest refresh;
  refresh.RefreshToken = "r";
  EXPECT_EQ(AccountJson::Write(refresh), R"({"refresh_token":"r"})");
  TokenRequest grant;
  grant.Code = "GIFT";
  EXPECT_EQ(AccountJson::Write(grant), R"({"code":"GIFT"})");
  TokenRequest signup;
  signup.SignupToken = "s";
  signup.Code = "12345678";
  EXPECT_EQ(AccountJson::Write(signup), R"({"signup_token":"s","code":"12345678"})");

  CompleteRequest complete;
  complete.EnrolToken = "e";
  // Unlike SecondFactorRequest, this type writes remember, device_name and platform even when
  // nobody filled them in.
  EXPECT_EQ(AccountJson::Write(complete), R"({"enrol_token":"e","remember":false,"device_name":"","platform":""})");

  // The two optional members sit between code and new_password. The first goes out as totp_code,
  // as the next check shows, and an empty one leaves no trace in the body.
  EXPECT_EQ(AccountJson::Write(ResetConfirmRequest{"a@b.c", "12345678", std::nullopt, std::nullopt, "pw"}),
            R"({"email":"a@b.c","code":"12345678","new_password":"pw"})");
  EXPECT_EQ(AccountJson::Write(ResetConfirmRequest{"a@b.c", "1", "654321", std::nullopt, "pw"}),
            R"({"email":"a@b.c","code":"1","totp_code":"654321","new_password":"pw"})");
  EXPECT_EQ(AccountJson::Write(SignupRequest{"inv", "user", "u@x.y", "pw"}),
            R"({"invite":"inv","username":"user","email":"u@x.y","password":"pw"})");
  EXPECT_EQ(AccountJson::Write(PasswordRequest{"", ""}), R"({"username":"","password":""})");
  EXPECT_EQ(AccountJson::Write(DownloadTokenRequest{"https://dl.example"}), R"({"origin":"https://dl.example"})");
  EXPECT_EQ(AccountJson::Write(ServerTokenRequest{"eu-1"}), R"({"server_id":"eu-1"})");
}

TEST(AccountJsonTest, TextsAreEscapedAsTheServiceReceivesThem) {
  // Non-ASCII, quotes, HTML-sensitive characters and controls all go out as \u escapes; a broken
  // byte from outside becomes U+FFFD instead of invalid JSON.
  EXPECT_EQ(AccountJson::Write(PasswordRequest{"Jörg<\"x\">", "a\nb\xff"}),
            R"({"username":"J\u00F6rg\u003C\u0022x\u0022\u003E","password":"a\nb\uFFFD"})");
}

TEST(AccountJsonTest, LoginAnswerReadsEveryMemberAndIgnoresUnknownOnes) {
  const auto answer = AccountJson::Read<LoginAnswer>(
      R"({"player_id":"p","token":"t","expires_at":1800000600,"refresh_token":"r",)"
      R"("session_id":"0f8fad5b-d9cb-469f-a165-70867728950e","session_expires_at":-5,"extra":{"a":[1]}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->PlayerId, "p");
  EXPECT_EQ(answer->Token, "t");
  EXPECT_EQ(answer->ExpiresAt, 1800000600);
  EXPECT_EQ(answer->RefreshToken, "r");
  EXPECT_EQ(answer->SessionId, "0f8fad5b-d9cb-469f-a165-70867728950e");
  // A negative time is accepted: reading checks the type, not whether the value makes sense.
  EXPECT_EQ(answer->SessionExpiresAt, -5);
  // Nothing in the body fills ServerDate, so a read leaves it empty.
  EXPECT_FALSE(answer->ServerDate);
}

// An integer must be written as plain digits within 64 bits: 1.0 and 1e3 are refused although
// their values are whole, and 9223372036854775808 is one above the largest. Null is refused for a
// number but accepted for a text. A repeated key or a broken UTF-8 byte makes the whole body
// unreadable, whereas Write replaces such a byte. An empty object is readable, so callers must
// check for members they need.
TEST(AccountJsonTest, StrictReadingTable) {
  struct Case {
    const char* body;
    bool readable;
  };
  const Case cases[] = {
      {R"({"expires_at":1})", true},
      {R"({"expires_at":1.0})", false},
      {R"({"expires_at":"1"})", false},
      {R"({"expires_at":null})", false},
      {R"({"expires_at":1e3})", false},
      {R"({"expires_at":9223372036854775807})", true},
      {R"({"expires_at":-9223372036854775808})", true},
      {R"({"expires_at":9223372036854775808})", false},
      {R"({"expires_at":99999999999999999999999})", false},
      {R"({"token":5})", false},
      {R"({"token":null})", true},
      {R"({"Token":"x"})", true},  // another key: read, but the token stays empty
      {"null", false},
      {"[]", false},
      {R"("text")", false},
      {"", false},
      {"{", false},
      {R"({"token":"a","token":"b"})", false},
      {"{\"token\":\"\xff\"}", false},
      {"{}", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountJson::Read<LoginAnswer>(c.body).has_value(), c.readable) << c.body;
  }
  // Keys match by exact case, so "Token" counts as an unknown member.
  EXPECT_EQ(AccountJson::Read<LoginAnswer>(R"({"Token":"x"})")->Token, "");
}

TEST(AccountJsonTest, BooleansAndThirtyTwoBitIntegersAreStrict) {
  EXPECT_TRUE(AccountJson::Read<LoginChallenge>(R"({"challenge":"c","enrol":true})")->Enrol);
  EXPECT_FALSE(AccountJson::Read<LoginChallenge>(R"({"enrol":null})"));
  EXPECT_FALSE(AccountJson::Read<LoginChallenge>(R"({"enrol":1})"));
  EXPECT_FALSE(AccountJson::Read<LoginChallenge>(R"({"enrol":"true"})"));
  // The largest 32-bit value is read; one step beyond either end is refused instead of wrapping
  // round.
  EXPECT_EQ(AccountJson::Read<SignupResumed>(R"({"signup_step":2147483647})")->SignupStep, 2147483647);
  EXPECT_FALSE(AccountJson::Read<SignupResumed>(R"({"signup_step":2147483648})"));
  EXPECT_FALSE(AccountJson::Read<SignupResumed>(R"({"signup_step":-2147483649})"));
}

// A missing list and a null list both read as empty, so callers can't tell them apart. One entry
// of the wrong type, null included, refuses the whole answer.
TEST(AccountJsonTest, ListsDefaultToEmptyAndRefuseOtherTypes) {
  EXPECT_TRUE(AccountJson::Read<DeviceList>("{}")->Devices.empty());
  EXPECT_TRUE(AccountJson::Read<DeviceList>(R"({"devices":null})")->Devices.empty());
  EXPECT_FALSE(AccountJson::Read<DeviceList>(R"({"devices":{}})"));
  EXPECT_FALSE(AccountJson::Read<DeviceList>(R"({"devices":[null]})"));
  const auto devices = AccountJson::Read<DeviceList>(
      R"({"devices":[{"session_id":"s","device_name":"d","platform":"macos","created_at":1,"last_used_at":2}]})");
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->Devices, (std::vector<Device>{{"s", "d", "macos", 1, 2}}));

  EXPECT_EQ(AccountJson::Read<RecoveryCodes>(R"({"recovery_codes":["a","b"]})")->Codes,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(AccountJson::Read<RecoveryCodes>(R"({"recovery_codes":[1]})"));
}

// Here, unlike in DeviceList, null entries are allowed and keep their place as empty optionals;
// AccountGrants::From skips them later. A missing list stays unset, which differs from an empty
// one.
TEST(AccountJsonTest, MeAnswerKeepsAbsentAndNullApart) {
  const auto me = AccountJson::Read<MeAnswer>(
      R"({"username":"u","channels":[null,{"id":"live"}],"servers":[{"server_id":"a","channels":["beta",null]}]})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->Username, "u");
  EXPECT_FALSE(me->DefaultChannel);
  ASSERT_TRUE(me->Channels);
  ASSERT_EQ(me->Channels->size(), 2u);
  EXPECT_FALSE((*me->Channels)[0]);
  EXPECT_EQ((*me->Channels)[1]->Id, "live");
  ASSERT_TRUE(me->Servers);
  EXPECT_EQ((*me->Servers)[0]->Channels, (std::vector<std::optional<std::string>>{"beta", std::nullopt}));

  EXPECT_FALSE(AccountJson::Read<MeAnswer>("{}")->Servers);
  // Written back (grants.json keeps this form), it reads the same.
  EXPECT_EQ(AccountJson::Read<MeAnswer>(AccountJson::Write(*me)), me);
}

// Only the outermost type counts; the members are not looked at.
TEST(AccountJsonTest, EmptyAcceptsAnyObjectOnly) {
  EXPECT_TRUE(AccountJson::Read<Empty>("{}"));
  EXPECT_TRUE(AccountJson::Read<Empty>(R"({"anything":[1,2,{"x":null}]})"));
  EXPECT_FALSE(AccountJson::Read<Empty>("null"));
  EXPECT_FALSE(AccountJson::Read<Empty>("[]"));
  EXPECT_FALSE(AccountJson::Read<Empty>("true"));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
