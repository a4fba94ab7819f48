// The origin check of every service client (kept with the transport's tests, label "trust").
#include "launcher/core/net/ServiceOrigin.h"

#include <gtest/gtest.h>

#include "launcher/core/account/AuthOrigin.h"

namespace velkorand::launcher::core::net {
namespace {

struct OriginCase {
  std::string text;
  std::string ending;  // "" when accepted
};

TEST(ServiceOriginTest, CheckOriginTable) {
  const std::vector<OriginCase> cases = {
      {"https://auth.velkorand.test", ""},
      {"https://auth.velkorand.test:8443", ""},
      {"https://auth.velkorand.test/", ""},
      {"https://Auth.Velkorand.TEST:1/", ""},
      {"HTTPS://auth.velkorand.test", ""},
      {"https://localhost:0", ""},
      {"https://auth.velkorand.test/api", " has more than a scheme, host and port"},
      {"https://auth.velkorand.test//", " has more than a scheme, host and port"},
      {"https://auth.velkorand.test/?q=1", " has more than a scheme, host and port"},
      {"https://auth.velkorand.test?", " has more than a scheme, host and port"},
      {"https://user@auth.velkorand.test", " has more than a scheme, host and port"},
      {"https://user:pw@auth.velkorand.test", " has more than a scheme, host and port"},
      {"https://auth.velkorand.test/#top", " has more than a scheme, host and port"},
      {"https://auth.velkorand.test#", " has more than a scheme, host and port"},
      {"http://auth.velkorand.test", " isn't https"},
      {"ftp://auth.velkorand.test", " isn't https"},
      {"file:///etc/hosts", " isn't https"},  // an absolute URL without a host is still not https
      {"https://127.0.0.1", " is an IP address, not a name"},
      {"https://127.0.0.1:8443/", " is an IP address, not a name"},
      {"https://2130706433", " is an IP address, not a name"},
      {"https://[::1]", " is an IP address, not a name"},
      {"https://[::1]:8443/", " is an IP address, not a name"},
      {"auth.velkorand.test", " isn't a URL"},
      {"auth.velkorand.test:8443", " isn't a URL"},
      {"https:/auth.velkorand.test", " isn't a URL"},
      {"https://", " isn't a URL"},
      {"https://auth.velkorand.test:99999", " isn't a URL"},
      {"https://auth velkorand.test", " isn't a URL"},
      {"", " isn't a URL"},
  };
  for (const OriginCase& c : cases) {
    if (c.ending.empty()) {
      EXPECT_EQ(ServiceOrigin::CheckOrigin(c.text, "auth origin"), c.text);
      EXPECT_TRUE(ServiceOrigin::IsOrigin(c.text)) << c.text;
      continue;
    }
    try {
      ServiceOrigin::CheckOrigin(c.text, "downloads origin");
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const OriginRefused& refused) {
      EXPECT_EQ(std::string(refused.what()), "the downloads origin " + c.text + c.ending);
      EXPECT_EQ(refused.ParamName(), "origin");
    }
    EXPECT_FALSE(ServiceOrigin::IsOrigin(c.text)) << c.text;
  }
}

TEST(ServiceOriginTest, NoValueIsNoUrl) {
  EXPECT_THROW(ServiceOrigin::CheckOrigin(std::nullopt, "platform origin"), OriginRefused);
  try {
    ServiceOrigin::CheckOrigin(std::nullopt, "platform origin");
  } catch (const OriginRefused& refused) {
    EXPECT_EQ(std::string(refused.what()), "the platform origin  isn't a URL");
  }
  EXPECT_FALSE(ServiceOrigin::IsOrigin(std::nullopt));
  EXPECT_FALSE(ServiceOrigin::IsOrigin(""));
}

TEST(ServiceOriginTest, PickOriginUsesAValidValueAndWarnsAboutAnInvalidOne) {
  const std::string fallback = "https://platform.velkorand.test";
  const std::string variable = "VELKORAND_LAUNCHER_PLATFORM_URL";
  EXPECT_EQ(ServiceOrigin::PickOrigin(std::nullopt, fallback, variable, "platform origin"),
            (PickedOrigin{fallback, ""}));
  EXPECT_EQ(ServiceOrigin::PickOrigin("", fallback, variable, "platform origin"), (PickedOrigin{fallback, ""}));
  EXPECT_EQ(ServiceOrigin::PickOrigin("https://Other.test:9/", fallback, variable, "platform origin"),
            (PickedOrigin{"https://Other.test:9/", ""}));
  EXPECT_EQ(ServiceOrigin::PickOrigin("http://other.test", fallback, variable, "platform origin"),
            (PickedOrigin{fallback,
                          "VELKORAND_LAUNCHER_PLATFORM_URL isn't used: the platform origin http://other.test isn't "
                          "https. Using https://platform.velkorand.test."}));
  // The fallback is the caller's and is not checked.
  EXPECT_EQ(ServiceOrigin::PickOrigin("x", "not checked", variable, "platform origin").Origin, "not checked");
}

TEST(AuthOriginTest, PicksTheVariableOverTheBuiltInOrigin) {
  EXPECT_TRUE(ServiceOrigin::IsOrigin(account::AuthOrigin::kBuiltIn));
  EXPECT_EQ(account::AuthOrigin::Pick(std::nullopt), (PickedOrigin{std::string(account::AuthOrigin::kBuiltIn), ""}));
  EXPECT_EQ(account::AuthOrigin::Pick("https://localhost:8443"), (PickedOrigin{"https://localhost:8443", ""}));
  EXPECT_EQ(account::AuthOrigin::Pick("https://127.0.0.1:8443"),
            (PickedOrigin{std::string(account::AuthOrigin::kBuiltIn),
                          "VELKORAND_LAUNCHER_AUTH_URL isn't used: the auth origin https://127.0.0.1:8443 is an IP "
                          "address, not a name. Using " +
                              std::string(account::AuthOrigin::kBuiltIn) + "."}));
}

}  // namespace
}  // namespace velkorand::launcher::core::net
