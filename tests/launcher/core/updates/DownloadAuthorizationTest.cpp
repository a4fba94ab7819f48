/*
 * Checks that a credential becomes an Authorization value only if it is at least one character
 * long and made of visible ASCII, and that a refusal throws with a message that names the reason.
 */
#include "launcher/core/updates/DownloadAuthorization.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkorand::launcher::core::updates {
namespace {

TEST(DownloadAuthorizationTest, SendsOnlyOneHeaderSafeWord) {
  EXPECT_EQ(DownloadAuthorization::Bearer("abc.DEF-123_~!"), "Bearer abc.DEF-123_~!");
  EXPECT_EQ(DownloadAuthorization::Token("!~"), "!~");
  // The explicit length of 4 keeps the NUL in the string; a plain literal would end before it.
  const std::pair<std::string, const char*> refused[] = {
      {"", "an empty credential"},
      {"a b", "a credential holds a space, a control or a non-ASCII character"},
      {"a\r\nX-Other: 1", "a credential holds a space, a control or a non-ASCII character"},
      {"tab\t", "a credential holds a space, a control or a non-ASCII character"},
      {"del\x7f", "a credential holds a space, a control or a non-ASCII character"},
      {"caf\xc3\xa9", "a credential holds a space, a control or a non-ASCII character"},
      {std::string("nul\0", 4), "a credential holds a space, a control or a non-ASCII character"},
  };
  for (const auto& [token, message] : refused) {
    try {
      DownloadAuthorization::Bearer(token);
      // Records the failure without leaving the loop, so the remaining credentials are still
      // tried.
      ADD_FAILURE() << "accepted " << token;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
