/*
 * Checks that RandomHex takes a count of bytes and returns two digits for each, so 8 gives 16 and
 * 0 gives "".
 */
#include "launcher/core/base/RandomHex.h"

#include <gtest/gtest.h>

namespace velkorand::launcher::core::base {
namespace {

TEST(RandomHexTest, RandomHexHasTwoLowerCaseDigitsPerByte) {
  const std::string first = RandomHex(8);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, RandomHex(8));
  EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
}  // namespace velkorand::launcher::core::base
