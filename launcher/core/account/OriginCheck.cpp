/*
 * Validates an origin by letting libcurl split the text into parts, then refusing on the first
 * part that breaks a rule.
 */
#include "launcher/core/account/OriginCheck.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "launcher/core/account/AccountClient.h"

namespace velkorand::launcher::core::account {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies the part so libcurl's buffer can be freed here; a part the URL lacks answers none.
std::optional<std::string> Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

bool IsIpAddress(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;  // IPv6 literals come bracketed
  // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string OriginCheck::Check(std::optional<std::string_view> value, std::string_view label) {
  const std::string text(value.value_or(""));
  // Throws on each call, so the code after a refusal may rely on the condition just tested, such
  // as host having a value.
  const auto refuse = [&](std::string_view ending) {
    throw ArgumentError("origin", "the " + std::string(label) + " " + text + std::string(ending));
  };
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // The flag lets unfamiliar schemes parse, so they reach the "isn't https" refusal below.
  if (!value || text.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    refuse(" isn't a URL");
  }
  const auto host = Part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) refuse(" isn't a URL");
  if (Lower(Part(url.get(), CURLUPART_SCHEME).value_or("")) != "https") refuse(" isn't https");
  if (IsIpAddress(*host)) refuse(" is an IP address, not a name");
  const auto path = Part(url.get(), CURLUPART_PATH);
  if ((path && *path != "/" && !path->empty()) || Part(url.get(), CURLUPART_QUERY) ||
      Part(url.get(), CURLUPART_FRAGMENT) || Part(url.get(), CURLUPART_USER) ||
      Part(url.get(), CURLUPART_PASSWORD) || text.find('@') != std::string::npos) {
    refuse(" has more than a scheme, host and port");
  }
  return text;
}

}  // namespace velkorand::launcher::core::account
