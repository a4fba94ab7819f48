/*
 * Throws values of several types and checks the type names read from the exception being handled,
 * with and without namespaces.
 */
#include "launcher/core/base/ExceptionType.h"

#include <gtest/gtest.h>

#include <new>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::base {
namespace {

template <typename Thrown>
std::pair<std::string, std::string> NamesOf(Thrown thrown) {
  try {
    // The names come from the exception in flight, not from an argument, so both calls must run
    // inside the handler.
    throw thrown;
  } catch (...) {
    return {CurrentExceptionType(), CurrentExceptionShortType()};
  }
}

TEST(ExceptionTypeTest, NamesTheThrownTypeWithAndWithoutItsNamespaces) {
  EXPECT_EQ(NamesOf(IoError("x")),
            std::make_pair(std::string("velkorand::launcher::core::base::IoError"), std::string("IoError")));
  EXPECT_EQ(NamesOf(std::runtime_error("x")).second, "runtime_error");
  EXPECT_EQ(NamesOf(std::bad_alloc()).second, "bad_alloc");
  EXPECT_EQ(NamesOf(42).second, "int");
  // A failure thrown with its cause is named by the failure's own type.
  try {
    try {
      throw std::logic_error("cause");
    } catch (...) {
      // The object really thrown is of a library type derived from both IoError and
      // std::nested_exception, so its plain dynamic type name would not be IoError.
      std::throw_with_nested(IoError("failure"));
    }
  } catch (...) {
    EXPECT_EQ(CurrentExceptionShortType(), "IoError");
  }
}

TEST(ExceptionTypeTest, ShortNamesKeepTemplateArgumentsWhole) {
  // Cutting after the last "::" of all would leave "Inner>"; only the namespaces before the first
  // "<" go.
  EXPECT_EQ(ShortTypeName("a::b::Outer<c::d::Inner>"), "Outer<c::d::Inner>");
  EXPECT_EQ(ShortTypeName("Plain"), "Plain");
}

}  // namespace
}  // namespace velkorand::launcher::core::base
