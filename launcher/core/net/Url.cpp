/*
 * Reads URLs in two ways that share no code: Split cuts the text by position and returns views
 * into it, while ReadAsCurl has libcurl parse it and copies the parts out. SameAddress builds on
 * Split alone, so a default port isn't filled in before two addresses are compared.
 */
#include "launcher/core/net/Url.h"

#include <curl/curl.h>

#include <memory>

namespace velkorand::launcher::core::net {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text.front())) return false;
  for (const char c : text) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and given back with curl_free. A part the URL lacks
// comes back as an error code and becomes none.
std::optional<std::string> PartOf(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

std::optional<UrlParts> Url::Split(std::string_view text) {
  UrlParts parts;
  const std::size_t colon = text.find(':');
  // "localhost:80/x" passes the scheme test with "localhost" but is refused here, as "80" follows
  // the colon and not "//".
  if (colon == std::string_view::npos || !IsScheme(text.substr(0, colon)) || text.substr(colon + 1, 2) != "//") {
    return std::nullopt;
  }
  parts.Scheme = text.substr(0, colon);
  std::string_view authority = text.substr(colon + 3);
  const std::size_t end = authority.find_first_of("/?#");
  if (end != std::string_view::npos) {
    parts.Rest = authority.substr(end);
    authority = authority.substr(0, end);
  }
  // User info is cut off before the port is looked for, because it may hold a colon itself. With
  // the last "@" as the border, "a@b@host" gives "a@b" and "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.UserInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal is full of colons, so its end is found by the bracket: "[::1]:443" gives host
  // "[::1]" and port "443".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.Host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) parts.Port = after.substr(1);
    return parts;
  }
  const std::size_t portColon = authority.find(':');
  parts.Host = authority.substr(0, portColon);
  // "h:" gives an empty port and "h" gives none, and SameAddress counts the two as different.
  if (portColon != std::string_view::npos) parts.Port = authority.substr(portColon + 1);
  return parts;
}

std::optional<CurlUrlParts> Url::ReadAsCurl(const std::string& text, Schemes schemes) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  // Without this flag libcurl refuses a scheme it can't fetch in the same way as a malformed URL.
  const unsigned int flags = schemes == Schemes::Any ? CURLU_NON_SUPPORT_SCHEME : 0;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return std::nullopt;
  CurlUrlParts parts;
  parts.Scheme = PartOf(url.get(), CURLUPART_SCHEME).value_or("");
  parts.Host = PartOf(url.get(), CURLUPART_HOST).value_or("");
  parts.Port = PartOf(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.Path = PartOf(url.get(), CURLUPART_PATH).value_or("");
  parts.User = PartOf(url.get(), CURLUPART_USER);
  parts.Password = PartOf(url.get(), CURLUPART_PASSWORD);
  return parts;
}

bool Url::SameAddress(std::string_view asked, std::string_view answered) {
  if (asked == answered) return true;
  const std::optional<UrlParts> a = Split(asked);
  const std::optional<UrlParts> b = Split(answered);
  if (!a || !b) return false;
  const auto lower = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  };
  const auto rest = [](std::string_view text) { return text.empty() ? std::string_view("/") : text; };
  return lower(a->Scheme) == lower(b->Scheme) && a->UserInfo == b->UserInfo && lower(a->Host) == lower(b->Host) &&
         a->Port == b->Port && rest(a->Rest) == rest(b->Rest);
}

}  // namespace velkorand::launcher::core::net
