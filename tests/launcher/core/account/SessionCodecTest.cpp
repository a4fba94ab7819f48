/*
 * Pins down the JSON form of a remembered session in both directions. Encoding is compared
 * character by character, while decoding accepts any member order and extra members but turns
 * unusable content into an empty result instead of an exception. The tests share one sample
 * session whose name needs care in JSON.
 */
#include "launcher/core/account/SessionCodec.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::account {
namespace {

using tests::Bytes;
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The name mixes a letter outside ASCII, which is written as it is, with quotes, which must be
// escaped.
const RememberedSession Session{"https://auth.velkorand.com", "0f8fad5b-d9cb-469f-a165-70867728950e",
                                "rt-secret", "Ærwyn \"the\" Bold"};

TEST(SessionCodecTest, EncodesOneCompactObjectInFixedOrder) {
  EXPECT_EQ(Text(SessionCodec::Encode(Session)),
            "{\"schema\":1,\"origin\":\"https://auth.velkorand.com\","
            "\"session_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"refresh_token\":\"rt-secret\","
            "\"username\":\"Ærwyn \\\"the\\\" Bold\"}");
}

TEST(SessionCodecTest, DecodingAnEncodedSessionGivesItBack) {
  EXPECT_EQ(SessionCodec::Decode(SessionCodec::Encode(Session)), Session);
}

TEST(SessionCodecTest, UnknownMembersAreIgnored) {
  // The members come in reverse order, with a nested object and a null among the unknown ones.
  const auto decoded = SessionCodec::Decode(Bytes(
      R"({"extra":{"a":[1,2]},"username":"u","refresh_token":"r","session_id":"s","origin":"o","schema":1,"z":null})"));
  EXPECT_EQ(decoded, (RememberedSession{"o", "s", "r", "u"}));
}

TEST(SessionCodecTest, UnusableContentDecodesToNone) {
  // These four members are good in themselves, so a case that uses them fails only through what is
  // put around them.
  const std::string valid = R"("origin":"o","session_id":"s","refresh_token":"r","username":"u")";
  // 4294967297 is 2^32 + 1, which would become a valid 1 if it were cut to 32 bits. The repeated
  // "extra" key is refused although a single unknown member is ignored. The lone \xff byte makes
  // the origin invalid UTF-8.
  const std::string cases[] = {
      "",
      "   ",
      "null",
      "[]",
      "\"text\"",
      "{\"schema\":1," + valid,                  // cut off
      "{\"schema\":2," + valid + "}",            // another schema
      "{\"schema\":0," + valid + "}",
      "{" + valid + "}",                         // no schema
      "{\"schema\":null," + valid + "}",
      "{\"schema\":\"1\"," + valid + "}",        // a quoted number
      "{\"schema\":1.0," + valid + "}",          // a fraction
      "{\"schema\":4294967297," + valid + "}",   // beyond 32 bits
      "{\"schema\":1,\"origin\":\"o\",\"session_id\":\"s\",\"refresh_token\":\"\",\"username\":\"u\"}",
      "{\"schema\":1,\"origin\":\"o\",\"session_id\":\"s\",\"refresh_token\":null,\"username\":\"u\"}",
      "{\"schema\":1,\"origin\":\"o\",\"session_id\":\"s\",\"username\":\"u\"}",
      "{\"schema\":1,\"origin\":7,\"session_id\":\"s\",\"refresh_token\":\"r\",\"username\":\"u\"}",
      "{\"schema\":1,\"origin\":\"o\",\"session_id\":\"s\",\"refresh_token\":\"r\",\"username\":\"\"}",
      "{\"schema\":1," + valid + ",\"extra\":true,\"extra\":false}",  // a repeated key
      "{\"schema\":1,\"origin\":\"\xff\",\"session_id\":\"s\",\"refresh_token\":\"r\",\"username\":\"u\"}",
      "\xEF\xBB\xBF{\"schema\":1," + valid + "}",  // byte-order mark
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SessionCodec::Decode(Bytes(text)), std::nullopt);
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::account
