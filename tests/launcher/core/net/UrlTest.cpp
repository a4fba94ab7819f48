#include "launcher/core/net/Url.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::net {
namespace {

using std::nullopt;

TEST(UrlTest, SplitsTheGenericSyntaxWithoutChangingAPart) {
  struct Case {
    const char* text;
    UrlParts parts;
  };
  const Case cases[] = {
      {"https://downloads.example.com", {"https", nullopt, "downloads.example.com", nullopt, ""}},
      {"HTTPS://Auth.Example.COM:0443/v1/x?y=1#z", {"HTTPS", nullopt, "Auth.Example.COM", "0443", "/v1/x?y=1#z"}},
      {"https://host.example:", {"https", nullopt, "host.example", "", ""}},
      {"https://host.example?q", {"https", nullopt, "host.example", nullopt, "?q"}},
      {"https://host.example#f", {"https", nullopt, "host.example", nullopt, "#f"}},
      {"https://user:secret@host.example:8443/", {"https", "user:secret", "host.example", "8443", "/"}},
      {"https://a@b@host.example", {"https", "a@b", "host.example", nullopt, ""}},  // the last "@" ends it
      {"https://[::1]:8443/v1", {"https", nullopt, "[::1]", "8443", "/v1"}},
      {"https://[::1]", {"https", nullopt, "[::1]", nullopt, ""}},
      {"https://[::1]/:80", {"https", nullopt, "[::1]", nullopt, "/:80"}},  // "]" ends the host
      {"https://", {"https", nullopt, "", nullopt, ""}},
      {"https://:443", {"https", nullopt, "", "443", ""}},
      {"svn+ssh.1://x", {"svn+ssh.1", nullopt, "x", nullopt, ""}},
      {"https://H\xC3\x89TE.example", {"https", nullopt, "H\xC3\x89TE.example", nullopt, ""}},
  };
  for (const Case& c : cases) {
    const auto parts = Url::Split(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(*parts, c.parts) << c.text;
  }
}

TEST(UrlTest, RefusesWhatHasNoSchemeAndAuthority) {
  for (const char* text : {"", "downloads.example.com", "/v1/x", "https:x", "https:/x", "://x", "1https://x",
                           "ht tps://x", "a:b://x", "https://[::1", "https://[::1]x"}) {
    EXPECT_FALSE(Url::Split(text)) << text;
  }
}

TEST(UrlTest, ReadsAsLibcurlDialsIt) {
  const auto parts = Url::ReadAsCurl("https://User:Pw@Localhost:8443/v1/x?y", Url::Schemes::Transfer);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->Scheme, "https");
  EXPECT_EQ(parts->Host, "Localhost");
  EXPECT_EQ(parts->Port, "8443");
  EXPECT_EQ(parts->Path, "/v1/x");
  EXPECT_EQ(parts->User, "User");
  EXPECT_EQ(parts->Password, "Pw");

  const auto literal = Url::ReadAsCurl("https://[::1]/", Url::Schemes::Transfer);
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->Host, "[::1]");
  EXPECT_EQ(literal->Port, "443");  // the scheme's default
  EXPECT_EQ(literal->User, nullopt);
  EXPECT_EQ(literal->Password, nullopt);
}

TEST(UrlTest, OnlyAnySchemesReadsSchemesLibcurlCannotFetch) {
  EXPECT_FALSE(Url::ReadAsCurl("velkorand://x/", Url::Schemes::Transfer));
  const auto parts = Url::ReadAsCurl("velkorand://x/", Url::Schemes::Any);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->Scheme, "velkorand");
  EXPECT_EQ(parts->Host, "x");
  EXPECT_FALSE(Url::ReadAsCurl("not a url", Url::Schemes::Any));
}

// libcurl reports the address it fetched with the scheme and host folded and "/" for no path:
// that is the same address; any other difference is another one.
TEST(UrlTest, SameAddressAllowsOnlyWhatLibcurlNormalises) {
  const struct {
    const char* Asked;
    const char* Answered;
    bool Same;
  } cases[] = {
      {"https://localhost:8443/api/v1/status", "https://localhost:8443/api/v1/status", true},
      {"HTTPS://LOCALHOST:8443/api/v1/status", "https://localhost:8443/api/v1/status", true},
      {"https://auth.example", "https://auth.example/", true},
      {"https://localhost:8443/api/v1/status", "https://localhost:8443/API/v1/status", false},
      {"https://localhost:8443/api/v1/status", "https://localhost:8443/api/v1/status?x=1", false},
      {"https://localhost:8443/api/v1/status", "https://localhost:8444/api/v1/status", false},
      {"https://localhost:8443/api/v1/status", "https://127.0.0.1:8443/api/v1/status", false},
      {"https://localhost:8443/api/v1/status", "http://localhost:8443/api/v1/status", false},
      {"https://localhost:8443/a", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Url::SameAddress(c.Asked, c.Answered), c.Same) << c.Asked << " " << c.Answered;
}

}  // namespace
}  // namespace velkorand::launcher::core::net
