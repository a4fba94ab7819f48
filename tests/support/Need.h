#pragma once
// The guard of a test that needs something this machine may lack (root, a user namespace, a
// tool): without it the test skips, but under CI=true, where everything must be tested, it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velkorand::tests {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace velkorand::tests

// Use at the top of a test body or SetUp; `why` says what is missing.
#define VELKORAND_NEED(condition, why)                                          \
  do {                                                                          \
    if (!(condition)) {                                                         \
      if (::velkorand::tests::UnderCi()) GTEST_FAIL() << "under CI=true: " << why; \
      GTEST_SKIP() << why;                                                      \
    }                                                                           \
  } while (false)
