#pragma once
// Whether the private Secret Service that tests/support/run-with-session starts is up
// (it sets VELKORAND_TEST_SECRET_SERVICE=1), and the guard every test that needs it opens with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velkorand::launcher::core::account {

inline bool SecretServiceUnderTest() {
  const char* flag = std::getenv("VELKORAND_TEST_SECRET_SERVICE");
  return flag != nullptr && std::string_view(flag) == "1";
}

// A CI run must test the keyring, not skip it: there a missing service fails the test.
inline bool SkippingIsAFailureHere() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace velkorand::launcher::core::account

// Skips the test without the private Secret Service, or fails it under CI=true. Use at the top of
// a test body or SetUp (a fatal failure in SetUp keeps the body from running).
#define VELKORAND_NEED_SECRET_SERVICE()                                                                   \
  do {                                                                                                    \
    if (!::velkorand::launcher::core::account::SecretServiceUnderTest()) {                                \
      if (::velkorand::launcher::core::account::SkippingIsAFailureHere())                                 \
        GTEST_FAIL() << "no private Secret Service under CI=true: run the tests through scripts/test, "   \
                        "whose tests/support/run-with-session starts one";                                \
      GTEST_SKIP() << "no private Secret Service (run through scripts/test)";                             \
    }                                                                                                     \
  } while (false)
