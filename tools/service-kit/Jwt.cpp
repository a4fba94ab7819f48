#include "tools/service-kit/Jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"

namespace velkorand::tools {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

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

std::string Jwt::Base64Url(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (const int shift : {18, 12, 6, 0}) text += kAlphabet[(n >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    if (rest == 2) text += kAlphabet[(n >> 6) & 63];
  }
  return text;
}

std::optional<std::string> Jwt::FromBase64Url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bytes += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
    buffer &= (1u << bits) - 1;
  }
  if (buffer != 0) return std::nullopt;  // only the canonical spelling of the last bits
  return bytes;
}

std::string Jwt::Sign(const Claims& claims, std::span<const std::uint8_t> key) {
  const std::string input = Base64Url(kHeader) + "." + Base64Url(launcher::core::base::JsonWriter::Write(claims));
  return input + "." + Base64Url(Mac(input, key));
}

std::optional<Jwt::Claims> Jwt::Verify(std::string_view token, std::span<const std::uint8_t> key) {
  const auto firstDot = token.find('.');
  const auto lastDot = token.rfind('.');
  if (firstDot == std::string_view::npos || firstDot == lastDot) return std::nullopt;
  const std::string_view input = token.substr(0, lastDot);
  if (input.find('.', firstDot + 1) != std::string_view::npos) return std::nullopt;
  const auto header = FromBase64Url(token.substr(0, firstDot));
  const auto payload = FromBase64Url(input.substr(firstDot + 1));
  const auto signature = FromBase64Url(token.substr(lastDot + 1));
  if (!header || !payload || !signature) return std::nullopt;

  const std::string expected = Mac(input, key);
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  const auto headerJson = launcher::core::base::StrictJson::Parse(*header);
  if (!headerJson.Ok() || !headerJson.Value.is_object() || !headerJson.Value.contains("alg") ||
      headerJson.Value["alg"] != "HS256") {
    return std::nullopt;
  }
  auto claims = launcher::core::base::StrictJson::Parse(*payload);
  if (!claims.Ok() || !claims.Value.is_object()) return std::nullopt;
  return std::move(claims.Value);
}

}  // namespace velkorand::tools
