// Authenticator codes against the published vectors, and the base32 secrets they come from.
#include "tools/service-kit/Totp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/service-kit/Base32.h"

namespace velkorand::tools {
namespace {

// Turns text into the byte vector that the key and base32 functions work on, one byte for each
// character.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 6238 appendix B (SHA-1), cut to the 6 digits authenticator apps show.
TEST(Totp, GivesTheCodesOfTheStandardsVectors) {
  const auto secret = Bytes("12345678901234567890");
  const struct {
    std::int64_t at;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  // Codes are compared as text because a leading zero counts: 081804 as a number would lose a
  // digit.
  for (const auto& c : cases) EXPECT_EQ(Totp::Code(secret, c.at), c.code) << c.at;
}

TEST(Totp, StepsAreThirtySecondsFromTheEpoch) {
  EXPECT_EQ(Totp::StepOf(0), 0);
  EXPECT_EQ(Totp::StepOf(29), 0);
  EXPECT_EQ(Totp::StepOf(30), 1);
  // Steps round down, also before the epoch; plain integer division would give 0 for -1.
  EXPECT_EQ(Totp::StepOf(-1), -1);
  EXPECT_EQ(Totp::SecondsLeft(30), 30);
  EXPECT_EQ(Totp::SecondsLeft(59), 1);
}

TEST(Base32, RoundTripsAndReadsWhatPeopleType) {
  const auto secret = Bytes("12345678901234567890");
  // Twenty bytes are 160 bits, exactly 32 characters of five bits, so no padding question arises
  // here.
  EXPECT_EQ(Base32::Encode(secret), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  EXPECT_EQ(Base32::Decode("gezd gnbv gy3t qojq gezd gnbv gy3t qojq"), secret);
  EXPECT_EQ(Base32::Encode(Bytes("f")), "MY");
  EXPECT_EQ(Base32::Decode("MY======"), Bytes("f"));
  EXPECT_EQ(Base32::Decode("MZXW6YQ"), Bytes("foob"));
}

TEST(Base32, RefusesWhatIsNotBase32) {
  // The digit 1 isn't in the alphabet, and a hyphen isn't skipped as a space is. MZ holds ten
  // bits: eight make the letter f and the two left over are 01, not zero.
  for (const char* text : {"GEZD1", "MZ", "GEZ-DGNBV", "M!"}) EXPECT_FALSE(Base32::Decode(text)) << text;
}

}  // namespace
}  // namespace velkorand::tools
