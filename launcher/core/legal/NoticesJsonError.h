#pragma once
// The launcher's notices document is not JSON the strict reader takes, or a member is missing or
// of another kind than its format says. The message is the reader's own description.
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::legal {

class NoticesJsonError : public std::runtime_error {
 public:
  explicit NoticesJsonError(const std::string& message);
};

}  // namespace velkorand::launcher::core::legal
