/*
 * Turns passwords into storable hashes and checks them, and shapes random bytes into tokens, codes
 * and ids. A stored hash carries its own scheme, iteration count and salt, so checking it needs
 * nothing but the typed password. The functions share no state; making and checking a hash both
 * run through one derivation, which keeps their results comparable.
 */
#include "tools/account-service/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/RandomHex.h"
#include "launcher/core/base/Sha256.h"
#include "tools/service-kit/Base64Text.h"
#include "tools/service-kit/SharedKey.h"

namespace velkorand::tools {
namespace {

// The salt goes in as the bytes of its hexadecimal text, not decoded. Decoding it here would stop
// every stored password from matching.
std::vector<std::uint8_t> Pbkdf2(std::string_view password, const std::string& saltHex, int iterations) {
  std::vector<std::uint8_t> hash(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(saltHex.data()), static_cast<int>(saltHex.size()),
                        iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return hash;
}

}  // namespace

std::string Secrets::HashPassword(std::string_view password) {
  const std::string salt = Hex(16);
  return fmt::format("pbkdf2-sha256${}${}${}", PasswordIterations, salt,
                     launcher::core::base::Hex::Lower(Pbkdf2(password, salt, PasswordIterations)));
}

bool Secrets::PasswordMatches(std::string_view password, std::string_view stored) {
  // When a separator is missing, npos + 1 wraps to 0 and the next search starts over, so the
  // positions mean something only once all three are known to be found.
  const auto first = stored.find('$');
  const auto second = stored.find('$', first + 1);
  const auto third = stored.find('$', second + 1);
  if (first == std::string_view::npos || second == std::string_view::npos || third == std::string_view::npos ||
      stored.substr(0, first) != "pbkdf2-sha256") {
    return false;
  }
  // The count comes from the stored text, not from PasswordIterations, so hashes made with another
  // count still match after the constant changes.
  int iterations = 0;
  const std::string_view count = stored.substr(first + 1, second - first - 1);
  if (std::from_chars(count.data(), count.data() + count.size(), iterations).ec != std::errc() || iterations < 1) {
    return false;
  }
  const std::string expected(stored.substr(third + 1));
  const std::string actual = launcher::core::base::Hex::Lower(
      Pbkdf2(password, std::string(stored.substr(second + 1, third - second - 1)), iterations));
  // CRYPTO_memcmp reads the same length from both sides, so the sizes must agree first. Its time
  // doesn't show where the texts differ.
  return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

std::string Secrets::Digest(std::string_view secret) { return launcher::core::base::Sha256::Hex(secret); }

std::string Secrets::Token(std::size_t bytes) {
  const auto random = SharedKey::Random(bytes);
  return Base64Text::EncodeUrl(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

std::string Secrets::Digits(int digits) {
  std::string code;
  while (static_cast<int>(code.size()) < digits) {
    // Bytes of 250 and above are skipped, so that every digit is equally likely.
    for (const std::uint8_t byte : SharedKey::Random(static_cast<std::size_t>(digits))) {
      // A byte of 137 gives '7'. Skipped bytes leave the code short, and the outer loop then draws
      // another batch.
      if (byte < 250 && static_cast<int>(code.size()) < digits) code += static_cast<char>('0' + byte % 10);
    }
  }
  return code;
}

std::string Secrets::GroupedCode(int groups) {
  // No 0, 1, l or o: nothing a person could misread when copying a code from paper.
  static constexpr std::string_view alphabet = "23456789abcdefghijkmnpqrstuvwxyz";
  std::string code;
  const auto random = SharedKey::Random(static_cast<std::size_t>(groups) * 4);
  for (std::size_t i = 0; i < random.size(); ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    // The alphabet has 32 characters, which divides 256 evenly, so the remainder favours none of
    // them. Changing its length to one that doesn't divide 256 would skew the codes.
    code += alphabet[random[i] % alphabet.size()];
  }
  return code;
}

std::string Secrets::Compact(std::string_view code) {
  std::string compact;
  for (const char c : code) {
    if (c == ' ' || c == '-') continue;
    compact += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return compact;
}

std::string Secrets::Uuid() {
  auto bytes = SharedKey::Random(16);
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant: 0xAB turns into 0x4B, and 0xFF into 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = launcher::core::base::Hex::Lower(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string Secrets::Hex(std::size_t bytes) { return launcher::core::base::RandomHex(bytes); }

}  // namespace velkorand::tools
