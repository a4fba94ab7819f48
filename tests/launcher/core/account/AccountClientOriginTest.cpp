/*
 * Runs one table of origin strings through both CheckOrigin, which returns the text or throws
 * ArgumentError, and IsOrigin, which answers true or false, so the two can't drift apart on any
 * row. Absent input is checked after the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/account/AccountClient.h"

namespace velkorand::launcher::core::account {
namespace {

TEST(AccountClientOriginTest, CheckOriginTable) {
  struct Case {
    const char* text;
    // Starts with a space because it is joined straight onto the text to form the expected
    // message.
    const char* ending;  // nullptr: accepted
  };
  // Near misses sit beside accepted forms: one trailing slash passes but two don't, and port 99999
  // is above the 65535 limit.
  const Case cases[] = {
      {"https://auth.example", nullptr},
      {"https://auth.example:8443", nullptr},
      {"https://auth.example/", nullptr},
      {"HTTPS://Auth.Example:1", nullptr},
      {"https://localhost:4443", nullptr},
      {"https://auth.example/api", " has more than a scheme, host and port"},
      {"https://auth.example//", " has more than a scheme, host and port"},
      {"https://auth.example?x=1", " has more than a scheme, host and port"},
      {"https://auth.example#top", " has more than a scheme, host and port"},
      {"https://user@auth.example", " has more than a scheme, host and port"},
      {"https://user:pw@auth.example", " has more than a scheme, host and port"},
      {"http://auth.example", " isn't https"},
      {"ftp://auth.example", " isn't https"},
      {"https://127.0.0.1", " is an IP address, not a name"},
      {"https://10.0.0.1:8443", " is an IP address, not a name"},
      {"https://[::1]:8443", " is an IP address, not a name"},
      {"auth.example", " isn't a URL"},
      {"", " isn't a URL"},
      {"https://", " isn't a URL"},
      {"https://auth.example:99999", " isn't a URL"},
      {"https://auth example", " isn't a URL"},
  };
  for (const Case& c : cases) {
    if (c.ending == nullptr) {
      EXPECT_EQ(AccountClient::CheckOrigin(std::string_view(c.text), "auth origin"), c.text);
      EXPECT_TRUE(AccountClient::IsOrigin(std::string_view(c.text))) << c.text;
      continue;
    }
    try {
      AccountClient::CheckOrigin(std::string_view(c.text), "downloads origin");
      // Without this, a call that returned normally would skip the message checks unnoticed.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const ArgumentError& error) {
      // The caller's label and the text both appear, so the empty row expects two spaces before
      // "isn't a URL".
      EXPECT_EQ(error.what(), "the downloads origin " + std::string(c.text) + c.ending);
      EXPECT_EQ(error.ParamName(), "origin");
    }
    EXPECT_FALSE(AccountClient::IsOrigin(std::string_view(c.text))) << c.text;
  }
  // Kept out of the table, since a null text can't be made into a string_view.
  EXPECT_FALSE(AccountClient::IsOrigin(std::nullopt));
  EXPECT_THROW(AccountClient::CheckOrigin(std::nullopt, "auth origin"), ArgumentError);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
