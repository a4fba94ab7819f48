/*
 * Checks the SHA-256 wrapper against published digests, through its one-call forms for text and
 * bytes and through the piecewise Update and Finish path. The routes must agree with each other
 * whatever the input holds or how it is cut. Hex::Lower, which turns raw digests into text here,
 * has its own test at the end.
 */
#include "launcher/core/base/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/base/Hex.h"

namespace velkorand::launcher::core::base {
namespace {

TEST(Sha256Test, KnownDigestsAsLowerCaseHex) {
  // FIPS 180-2 examples, and the empty input.
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, hex] : cases) {
    EXPECT_EQ(Sha256::Hex(input), hex) << input.size();
    const std::vector<std::uint8_t> bytes(input.begin(), input.end());
    EXPECT_EQ(Sha256::Hex(bytes), hex);
    EXPECT_EQ(Hex::Lower(Sha256::Of(bytes)), hex);
  }
}

TEST(Sha256Test, BinaryInputWithNulBytesIsHashedWhole) {
  // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string would
  // end at the NUL and equal "a".
  const std::string withNul("a\0b", 3);
  EXPECT_NE(Sha256::Hex(withNul), Sha256::Hex("a"));
  EXPECT_EQ(Sha256::Hex(withNul), Sha256::Hex(std::vector<std::uint8_t>{'a', 0, 'b'}));
}

TEST(Sha256Test, PiecesHashLikeTheWhole) {
  const std::string whole = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The text has 56 characters: cuts at 0 and 56 leave one piece empty, and 28 halves it.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{28}, whole.size()}) {
    Sha256 hash;
    hash.Update(std::string_view(whole).substr(0, cut));
    hash.Update(std::vector<std::uint8_t>{});
    hash.Update(std::string_view(whole).substr(cut));
    EXPECT_EQ(hash.FinishHex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") << cut;
  }
}

TEST(Sha256Test, ASpentHashTakesNoMore) {
  Sha256 hash;
  hash.Update("abc");
  EXPECT_EQ(Hex::Lower(hash.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Finish spends the object, so both a further Update and a second Finish throw instead of giving
  // a digest.
  EXPECT_THROW(hash.Update("d"), std::logic_error);
  EXPECT_THROW(hash.Finish(), std::logic_error);
}

TEST(HexTest, TwoLowerCaseDigitsPerByteMostSignificantFirst) {
  EXPECT_EQ(Hex::Lower(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(Hex::Lower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff, 0x5c}), "000fa0ff5c");
}

}  // namespace
}  // namespace velkorand::launcher::core::base
