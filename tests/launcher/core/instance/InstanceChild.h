#pragma once
// The instance test child (InstanceTestChild.cpp) as a running process: its standard input and
// output are pipes of the test, read line by line with a time-out. Killed when it goes away.
#include <string>
#include <vector>

#include "tests/support/TestChild.h"

namespace velkorand::tests {

class InstanceChild : public TestChild {
 public:
  explicit InstanceChild(const std::vector<std::string>& args) : TestChild(INSTANCE_TEST_CHILD, args) {}
};

}  // namespace velkorand::tests
