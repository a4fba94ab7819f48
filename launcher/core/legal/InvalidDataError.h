#pragma once
// A notices document whose content can't be what it claims: a newer schema, a text index out of
// range, a licence text the game's index names but nobody embedded. The message is a lower-case
// clause that the legal page sets into its own sentence.
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::legal {

class InvalidDataError : public std::runtime_error {
 public:
  explicit InvalidDataError(const std::string& message);
};

}  // namespace velkorand::launcher::core::legal
