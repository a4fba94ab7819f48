/*
 * Builds and checks tokens of three base64url parts: a fixed header, the claims as JSON, and a MAC
 * over the first two with their dot. Sign and Verify both go through Mac, and Verify runs it over
 * the text as received, so the claims never have to be written out again in the same form. JSON is
 * parsed only after the MAC matches.
 */
#include "tools/service-kit/Jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"
#include "tools/service-kit/Base64Text.h"

namespace velkorand::tools {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// Returns the raw digest, 32 bytes for SHA-256, not hex. The buffer fits OpenSSL's largest digest,
// and `length` cuts it to size.
std::string Mac(std::string_view signingInput, std::span<const std::uint8_t> key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac.data(),
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(mac.data()), length);
}

}  // namespace

std::string Jwt::Sign(const Claims& claims, std::span<const std::uint8_t> key) {
  const std::string input =
      Base64Text::EncodeUrl(kHeader) + "." + Base64Text::EncodeUrl(launcher::core::base::JsonWriter::Write(claims));
  return input + "." + Base64Text::EncodeUrl(Mac(input, key));
}

std::optional<Jwt::Claims> Jwt::Verify(std::string_view token, std::span<const std::uint8_t> key) {
  const auto firstDot = token.find('.');
  const auto lastDot = token.rfind('.');
  if (firstDot == std::string_view::npos || firstDot == lastDot) return std::nullopt;
  const std::string_view input = token.substr(0, lastDot);
  // Exactly two dots are allowed. In "a.b.c.d" the input is "a.b.c", whose second dot is found
  // here; in "a.b.c" it is "a.b" and passes.
  if (input.find('.', firstDot + 1) != std::string_view::npos) return std::nullopt;
  const auto header = Base64Text::DecodeUrl(token.substr(0, firstDot));
  const auto payload = Base64Text::DecodeUrl(input.substr(firstDot + 1));
  const auto signature = Base64Text::DecodeUrl(token.substr(lastDot + 1));
  if (!header || !payload || !signature) return std::nullopt;

  const std::string expected = Mac(input, key);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
  // first.
  if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  const auto headerJson = launcher::core::base::StrictJson::Parse(*header);
  // The parsed header is const, and looking up a missing key in a const JSON object is undefined,
  // so contains comes before the lookup.
  if (!headerJson.Ok() || !headerJson.Value.is_object() || !headerJson.Value.contains("alg") ||
      headerJson.Value["alg"] != "HS256") {
    return std::nullopt;
  }
  auto claims = launcher::core::base::StrictJson::Parse(*payload);
  if (!claims.Ok() || !claims.Value.is_object()) return std::nullopt;
  return std::move(claims.Value);
}

}  // namespace velkorand::tools
