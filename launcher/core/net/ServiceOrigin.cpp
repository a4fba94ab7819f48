/*
 * Decides which service address is used and joins paths to it. CheckOrigin holds the rules and
 * throws on the first one broken; IsOrigin turns that into a yes or no, and PickOrigin into a
 * fallback with a message.
 */
#include "launcher/core/net/ServiceOrigin.h"

#include "client/core/networking/VelkorandTrust.h"
#include "launcher/core/base/Ascii.h"
#include "launcher/core/net/Url.h"

namespace velkorand::launcher::core::net {
namespace {

bool HasControlOrBlank(std::string_view text) {
  for (const char c : text) {
    // Without the cast, a signed char would make UTF-8 bytes negative and count them as control
    // characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string ServiceOrigin::CheckOrigin(std::optional<std::string_view> value, std::string_view label) {
  const std::string text(value.value_or(""));
  const auto refuse = [&](std::string_view ending) {
    throw OriginRefused("the " + std::string(label) + " " + text + std::string(ending));
  };
  const auto schemeEnd = text.find("://");
  std::optional<CurlUrlParts> url;
  if (value && schemeEnd != std::string::npos && schemeEnd != 0 && !HasControlOrBlank(text)) {
    url = Url::ReadAsCurl(text, Url::Schemes::Any);
  }
  // A missing value ends here too. Since refuse always throws, url holds a value from here on.
  if (!url) refuse(" isn't a URL");
  // The scheme comes first: file:///x is a URL, only not an https one.
  if (base::Ascii::Lower(url->Scheme) != "https") refuse(" isn't https");
  if (url->Host.empty()) refuse(" isn't a URL");
  if (url->Host.front() == '[' || client::core::networking::VelkorandTrust::IsIpAddress(url->Host)) {
    refuse(" is an IP address, not a name");
  }
  const std::string_view rest = std::string_view(text).substr(schemeEnd + 3);
  if ((url->Path != "/" && !url->Path.empty()) || rest.find_first_of("?#@") != std::string_view::npos || url->User ||
      url->Password) {
    refuse(" has more than a scheme, host and port");
  }
  return text;
}

std::string ServiceOrigin::Address(std::string_view origin, std::string_view path) {
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + std::string(path);
}

bool ServiceOrigin::IsOrigin(std::optional<std::string_view> text) {
  if (!text || text->empty()) return false;
  try {
    CheckOrigin(text, "origin");
    return true;
  } catch (const OriginRefused&) {
    return false;
  }
}

PickedOrigin ServiceOrigin::PickOrigin(std::optional<std::string_view> value, std::string_view fallback,
                                       std::string_view variableName, std::string_view label) {
  // Unset or empty counts as no choice, so the fallback comes without a message. The fallback
  // itself isn't checked.
  if (!value || value->empty()) return {std::string(fallback), ""};
  try {
    return {CheckOrigin(value, label), ""};
  } catch (const OriginRefused& refused) {
    return {std::string(fallback), std::string(variableName) + " isn't used: " + refused.what() + ". Using " +
                                       std::string(fallback) + "."};
  }
}

}  // namespace velkorand::launcher::core::net
