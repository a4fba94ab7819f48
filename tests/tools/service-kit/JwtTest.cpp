// Signed tokens: what the account stand-in issues is what the downloads stand-in accepts, and
// nothing else is.
#include "tools/service-kit/Jwt.h"

#include <gtest/gtest.h>

#include "launcher/core/account/AccessTokenClaims.h"
#include "tools/service-kit/Base64Text.h"
#include "tools/service-kit/SharedKey.h"

namespace velkorand::tools {
namespace {

// Each test gets a fresh random key, so no result can rest on one fixed key's bytes.
class JwtTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> key_ = SharedKey::Random(32);
  Jwt::Claims claims_ = {{"sub", "player-1"}, {"jti", "c0ffee"}, {"exp", 1800000000}};
};

// Verify hands back the claims, not just a yes, so the comparison covers every claim. The
// launcher's reader is given no key; it has to find jti in the token's text alone.
TEST_F(JwtTest, VerifiesWhatItSignedAndTheLauncherReadsItsId) {
  const std::string token = Jwt::Sign(claims_, key_);
  EXPECT_EQ(Jwt::Verify(token, key_), claims_);
  EXPECT_EQ(launcher::core::account::AccessTokenClaims::Jti(token), "c0ffee");
}

TEST_F(JwtTest, RefusesAnotherKeyAChangedPartOrAnotherShape) {
  const std::string token = Jwt::Sign(claims_, key_);
  EXPECT_FALSE(Jwt::Verify(token, SharedKey::Random(32)));
  const auto firstDot = token.find('.');
  const auto lastDot = token.rfind('.');
  // The header and signature stay those of the real token; only the middle part is swapped, for
  // claims that name player-2.
  const std::string otherClaims = Base64Text::EncodeUrl(R"({"sub":"player-2","jti":"c0ffee","exp":1800000000})");
  EXPECT_FALSE(Jwt::Verify(token.substr(0, firstDot + 1) + otherClaims + token.substr(lastDot), key_));
  const std::string noneHeader = Base64Text::EncodeUrl(R"({"alg":"none"})");
  // The substring runs from the first dot through the last, so the token ends in a dot with an
  // empty signature after it.
  EXPECT_FALSE(Jwt::Verify(noneHeader + token.substr(firstDot, lastDot - firstDot + 1), key_));
  EXPECT_FALSE(Jwt::Verify(token + ".x", key_));
  EXPECT_FALSE(Jwt::Verify(token.substr(0, lastDot), key_));
  EXPECT_FALSE(Jwt::Verify("", key_));
}

// Lengths 0 to 7 cover each remainder modulo 3 at least twice, which is what decides the padding.
TEST(Base64Text, UrlFormRoundTripsEveryLength) {
  std::string bytes;
  for (int length = 0; length < 8; ++length) {
    EXPECT_EQ(Base64Text::DecodeUrl(Base64Text::EncodeUrl(bytes)), bytes);
    bytes += static_cast<char>(0xF0 + length);
  }
  // The bits of FB FF split into 62, 63 and 60, which reaches both characters that differ from
  // plain base64.
  EXPECT_EQ(Base64Text::EncodeUrl("\xfb\xff"), "-_8");
  EXPECT_EQ(Base64Text::Encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(Base64Text::Encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(Base64Text::Encode(std::string_view("foo")), "Zm9v");
  EXPECT_FALSE(Base64Text::DecodeUrl("a"));
  EXPECT_FALSE(Base64Text::DecodeUrl("ab+/"));
}

}  // namespace
}  // namespace velkorand::tools
