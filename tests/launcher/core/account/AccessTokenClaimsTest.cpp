#include "launcher/core/account/AccessTokenClaims.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::account {
namespace {

TEST(AccessTokenClaimsTest, ReadsTheTokenIdOfTheMiddlePart) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      // {"jti":"abc"} in base64url without padding
      {"h.eyJqdGkiOiJhYmMifQ.s", "abc"},
      {"h.eyJqdGkiOiJhYmMifQ==.s", "abc"},         // padded already
      {".eyJqdGkiOiJhYmMifQ.", "abc"},             // empty outer parts are still parts
      {"h.eyJqdGkiOiI-IMO_In0.s", "> ÿ"},  // uses '-' and '_'
      {"h.eyJzdWIiOiJwIn0.s", std::nullopt},       // {"sub":"p"}: no jti
      {"h.eyJqdGkiOjV9.s", std::nullopt},          // {"jti":5}: not a string
      {"h.WyJqdGkiXQ.s", std::nullopt},            // ["jti"]: not an object
      {"h.bm90IGpzb24.s", std::nullopt},           // "not json"
      {"h.e30!.s", std::nullopt},                  // not base64
      {"h.eyJqd.s", std::nullopt},                 // a length that padding can't mend
      {"eyJqdGkiOiJhYmMifQ", std::nullopt},        // one part
      {"h.eyJqdGkiOiJhYmMifQ", std::nullopt},      // two parts
      {"h.eyJqdGkiOiJhYmMifQ.s.x", std::nullopt},  // four parts
      {"", std::nullopt},
  };
  for (const auto& [token, jti] : cases) EXPECT_EQ(AccessTokenClaims::Jti(token), jti) << token;
}

}  // namespace
}  // namespace velkorand::launcher::core::account
