#include "launcher/core/net/ServiceOrigin.h"

#include <curl/curl.h>

#include <memory>

#include "client/core/networking/VelkorandTrust.h"

namespace velkorand::launcher::core::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool HasControlOrBlank(std::string_view text) {
  for (const char c : text) {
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
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const auto schemeEnd = text.find("://");
  if (!value || !url || schemeEnd == std::string::npos || schemeEnd == 0 || HasControlOrBlank(text) ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    refuse(" isn't a URL");
  }
  // The scheme comes first: file:///x is a URL, only not an https one.
  if (Lower(Part(url.get(), CURLUPART_SCHEME).value_or("")) != "https") refuse(" isn't https");
  std::string host = Part(url.get(), CURLUPART_HOST).value_or("");
  if (host.empty()) refuse(" isn't a URL");
  if (host.front() == '[' || client::core::networking::VelkorandTrust::IsIpAddress(host)) {
    refuse(" is an IP address, not a name");
  }
  const std::string path = Part(url.get(), CURLUPART_PATH).value_or("/");
  const std::string_view rest = std::string_view(text).substr(schemeEnd + 3);
  if ((path != "/" && !path.empty()) || rest.find_first_of("?#@") != std::string_view::npos ||
      Part(url.get(), CURLUPART_USER) || Part(url.get(), CURLUPART_PASSWORD)) {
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
  if (!value || value->empty()) return {std::string(fallback), ""};
  try {
    return {CheckOrigin(value, label), ""};
  } catch (const OriginRefused& refused) {
    return {std::string(fallback), std::string(variableName) + " isn't used: " + refused.what() + ". Using " +
                                       std::string(fallback) + "."};
  }
}

}  // namespace velkorand::launcher::core::net
