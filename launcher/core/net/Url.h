#pragma once
// Splitting URLs into their parts, in the two readings the launcher needs: the generic syntax
// (scheme "://" authority, then the rest), which keys and origins are built from without any
// library's opinion on schemes or host names; and libcurl's reading, which is exactly what a
// transfer of that URL dials and so what a certificate check must match. Pure functions, safe
// from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::net {

// The parts of "scheme://userinfo@host:port/rest" as written: views into the split text, with
// no case folding, decoding or default port.
struct UrlParts {
  std::string_view Scheme;                 // letters, digits, "+", "-", ".", a letter first
  std::optional<std::string_view> UserInfo;  // before the authority's last "@"
  std::string_view Host;                   // may be empty; an IP literal keeps its brackets
  std::optional<std::string_view> Port;    // after the host's ":", possibly empty
  std::string_view Rest;                   // from the authority's end: path, query, fragment

  bool operator==(const UrlParts&) const = default;
};

// The parts of a URL as libcurl reads it (host names as it dials them, the port with the
// scheme's default filled in).
struct CurlUrlParts {
  std::string Scheme;
  std::string Host;  // an IPv6 literal in brackets
  std::string Port;  // "" when the scheme has no default and none is given
  std::string Path;
  std::optional<std::string> User;
  std::optional<std::string> Password;

  bool operator==(const CurlUrlParts&) const = default;
};

class Url {
 public:
  // The generic syntax of `text`; none when it doesn't start with a scheme and "://", or an IP
  // literal's "]" is missing or followed by anything but ":" and a port. The parts themselves are
  // not checked.
  static std::optional<UrlParts> Split(std::string_view text);

  enum class Schemes : std::int32_t {
    Transfer = 0,  // only schemes this libcurl can fetch
    Any = 1,       // any scheme, so that a caller can tell "not https" from "not a URL"
  };
  // libcurl's reading of an absolute URL; none when libcurl refuses it.
  static std::optional<CurlUrlParts> ReadAsCurl(const std::string& text, Schemes schemes);

  // Whether an answer's address is the one asked for: libcurl reports the scheme and host in lower
  // case and an empty path as "/", so those are compared that way; everything else exactly.
  static bool SameAddress(std::string_view asked, std::string_view answered);
};

}  // namespace velkorand::launcher::core::net
