#include "launcher/core/logs/LogRedaction.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/logs/LogText.h"
#include "tests/launcher/core/logs/RedactionBruteForce.h"

namespace velkorand::launcher::core::logs {
namespace {

struct RedactionCase {
  const char* name;
  std::string line;
  std::string shown;
};

TEST(LogRedactionTest, RemovesSecretsAndKeepsOrdinaryText) {
  const std::string key43(43, 'k');
  const RedactionCase cases[] = {
      {"empty line", "", ""},
      {"plain line", "[LAUNCHER] started build 38", "[LAUNCHER] started build 38"},
      {"otpauth link up to the next blank", "[AUTH] scan otpauth://totp/Velkorand:me?secret=JBSWY3DP&issuer=V then",
       "[AUTH] scan [redacted] then"},
      {"otpauth in capitals", "OTPAUTH://TOTP/X?SECRET=Y", "[redacted]"},
      {"jwt", "[NET] got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl-_ ok", "[NET] got [redacted] ok"},
      {"json password keeps name colon and quote", R"({"password":"hunter2","user":"me"})",
       R"({"password":"[redacted]","user":"me"})"},
      {"json refresh_token", R"({"refresh_token": "r.abc", "expires_in": 30})",
       R"({"refresh_token": "[redacted]", "expires_in": 30})"},
      {"form field keeps what follows &", "grant_type=refresh_token&refresh_token=r1x2y3&client=launcher",
       "grant_type=refresh_token&refresh_token=[redacted]&client=launcher"},
      {"quoted password with blanks", R"("password":"correct horse battery")", R"("password":"[redacted]")"},
      {"quoted value with an escaped quote", R"({"secret":"a\"b, c;d}","next":1})",
       R"({"secret":"[redacted]","next":1})"},
      {"quoted value never closed", R"(body {"password":"abc def)", R"(body {"password":"[redacted])"},
      {"empty quoted value stays", R"({"password":""})", R"({"password":""})"},
      {"unquoted value stops at a blank", "token=abc def", "token=[redacted] def"},
      {"name glued to a word is no field", "mytoken=abc", "mytoken=abc"},
      {"bearer with a long value", "[NET] Bearer abcdefghijklmnopq", "[NET] Bearer [redacted]"},
      {"bearer with a digit", "[NET] bearer abc1", "[NET] bearer [redacted]"},
      {"bearer with an ordinary word", "[NET] Bearer token", "[NET] Bearer token"},
      {"bearer with a capitalised word", "[NET] bearer Hello", "[NET] bearer Hello"},
      {"bearer with an inner capital", "[NET] bearer hEllo", "[NET] bearer [redacted]"},
      {"bearer then a no-break space", "[NET] sent Bearer\u00A0abcdef123456", "[NET] sent Bearer\u00A0[redacted]"},
      {"bearer glued to a word", "[NET] xbearer abc1", "[NET] xbearer abc1"},
      {"service value with padding", "service dXNlcjpw==", "service [redacted]"},
      {"authorization basic", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
      {"authorization json", R"("authorization": "Bearer x")", R"("authorization": "Bearer [redacted]")"},
      {"43 characters alone", "key " + key43 + " end", "key [redacted] end"},
      {"42 characters stay", "key " + std::string(42, 'k') + " end", "key " + std::string(42, 'k') + " end"},
      {"44 characters stay", "key " + std::string(44, 'k') + " end", "key " + std::string(44, 'k') + " end"},
      {"download-token path stays", "[NET] POST https://accounts.example/v1/download-token: 200 in 35 ms",
       "[NET] POST https://accounts.example/v1/download-token: 200 in 35 ms"},
      {"hyphenated header is a field", "X-Download-Token: abc", "X-Download-Token: [redacted]"},
      {"invalid bytes become U+FFFD", "bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogRedaction::Redact(c.line), c.shown) << c.name;
  }
}

TEST(LogRedactionTest, TokenLikeTellsCredentialsFromWords) {
  const std::pair<const char*, bool> cases[] = {
      {"token", false},          {"Hello", false},           {"abcdefghijklmnop", true}, {"abcdefghijklmno", false},
      {"abc1", true},            {"a.b", true},              {"a~b", true},              {"a=", true},
      {"hEllo", true},           {"A", false},               {"", false},                {"ab+cd", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(LogRedaction::TokenLike(text), expected) << text;
  }
}

TEST(LogRedactionTest, RepairReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3", "\uFFFD"},
      {"a\xE2\x82" "b", "a\uFFFD" "b"},
      {"\xF0\x9F\x98" "a", "\uFFFD" "a"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [bytes, repaired] : cases) {
    EXPECT_EQ(LogText::Repair(bytes), repaired);
  }
}

// Random lines made of the expressions' own pieces, so that near-matches, look-behind traps and
// overlapping candidates come up often.
std::string RandomLine(std::mt19937& random, const std::vector<std::string>& pieces, std::size_t maxPieces) {
  std::uniform_int_distribution<std::size_t> count(1, maxPieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string line;
  for (std::size_t n = count(random); n > 0; --n) line += pieces[pick(random)];
  return line;
}

const std::vector<std::string> kFieldPieces = {
    "token", "TOKEN", "To\u212Aen", "password", "\u017Fecret", "secret", "access_token", "refresh_token", "\"",
    "\"", ":", "=", " ", "\u00A0", "/", "/", "-", "-", "_", "a", "Z", "7", "&", ",", ";", "}", "\\", "x",
    "\u00E9", "download", "\u4E2D"};
const std::vector<std::string> kSchemePieces = {
    "bearer", "Bearer", "BASIC", "\u017Fervice", "service", " ", " ", "\t", "\u00A0", "\u2003", "abc", "Hello",
    "x", "\u00E9", "_", "7", ".", "=", "==", "abcdefghijklmnopq", "-", "~", "+", "/", "A", "\u0301"};
const std::vector<std::string> kHeaderPieces = {
    "authorization", "Authorization", "AUTHORIZATION", "\"", ":", ":", "=", " ", " ", " ", "\u00A0", "Basic",
    "bearer", "'", ",", ";", "abc", "abc", "\u212A", "\u3000", "otpauth://", "OTPauth://", "Authorization: Basic ",
    "authorization\"=\" bearer\u00A0"};
const std::vector<std::string> kJwtPieces = {"eyJ", "eyJ", "a", "Zm9v", ".", ".", "_", "-", " ", "9", "e", "y", "J"};

struct Stage {
  const char* name;
  std::string (*fast)(std::string_view);
  std::string (*slow)(std::string_view);
  const std::vector<std::string>* pieces;
};

std::string FastRedact(std::string_view s) { return LogRedaction::Redact(s); }

TEST(LogRedactionTest, EveryStepMatchesLeftmostMatchingOnRandomLines) {
  std::vector<std::string> allPieces = kFieldPieces;
  allPieces.insert(allPieces.end(), kSchemePieces.begin(), kSchemePieces.end());
  allPieces.insert(allPieces.end(), kHeaderPieces.begin(), kHeaderPieces.end());
  allPieces.insert(allPieces.end(), kJwtPieces.begin(), kJwtPieces.end());
  const Stage stages[] = {
      {"Otpauth", LogRedaction::Otpauth, bruteforce::Otpauth, &kHeaderPieces},
      {"Jwt", LogRedaction::Jwt, bruteforce::Jwt, &kJwtPieces},
      {"AuthorizationHeader", LogRedaction::AuthorizationHeader, bruteforce::AuthorizationHeader, &kHeaderPieces},
      {"SchemeValue", LogRedaction::SchemeValue, bruteforce::SchemeValue, &kSchemePieces},
      {"SecretField", LogRedaction::SecretField, bruteforce::SecretField, &kFieldPieces},
      {"Redact", FastRedact, bruteforce::Redact, &allPieces},
  };
  std::mt19937 random(20261221);
  for (const auto& stage : stages) {
    int changed = 0;
    for (int round = 0; round < 3000; ++round) {
      const std::string line = RandomLine(random, *stage.pieces, 14);
      const std::string fast = stage.fast(line);
      ASSERT_EQ(fast, stage.slow(line)) << stage.name << " on: " << line;
      changed += fast != line;
    }
    // The comparison only means something if the random lines held matches.
    EXPECT_GT(changed, 50) << stage.name;
  }
}

TEST(LogRedactionTest, KeyRunsMatchTheBoundedDefinition) {
  const std::vector<std::string> pieces = {std::string(40, 'a'), "abc", "a", "1", "-", "_", " ", ".", "\u00E9", "["};
  std::mt19937 random(43);
  int changed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string line = RandomLine(random, pieces, 6);
    const std::string fast = LogRedaction::Key43(line);
    ASSERT_EQ(fast, bruteforce::Key43(line)) << line;
    changed += fast != line;
  }
  EXPECT_GT(changed, 50);
}

}  // namespace
}  // namespace velkorand::launcher::core::logs
