#include "launcher/core/base/OpenSslError.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace velkorand::launcher::core::base {
namespace {

// Leaves a real error of OpenSSL's on this thread's queue: a private key that doesn't decode.
void FailADecode() {
  const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01};
  const unsigned char* cursor = garbage;
  EXPECT_EQ(d2i_AutoPrivateKey(nullptr, &cursor, sizeof garbage), nullptr);
  ASSERT_NE(ERR_peek_last_error(), 0u);
}

TEST(OpenSslErrorTest, TakesTheNewestReasonAndEmptiesTheQueue) {
  ERR_clear_error();
  FailADecode();
  const unsigned long newest = ERR_peek_last_error();
  const char* reason = ERR_reason_error_string(newest);
  const std::string text = OpenSslError::Take("fallback");
  if (reason != nullptr) {
    EXPECT_EQ(text, reason);
  } else {
    EXPECT_NE(text.find("error:"), std::string::npos) << text;
  }
  EXPECT_EQ(ERR_peek_error(), 0u);  // nothing left to surface as the cause of a later failure
  EXPECT_EQ(OpenSslError::Take("nothing went wrong"), "nothing went wrong");
}

TEST(OpenSslErrorTest, AnErrorWithoutAReasonTextGivesItsWholeLine) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 4242);  // a reason code OpenSSL has no text for
  const std::string text = OpenSslError::Take("fallback");
  EXPECT_NE(text.find("error:"), std::string::npos) << text;
  EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
