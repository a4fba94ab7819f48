#pragma once
// A text without the white space at both of its ends, by Unicode's white-space categories (the
// blanks, tabs and line breaks a paste may bring). Pure, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

class TrimmedText {
 public:
  static std::string Of(std::string_view text);
};

}  // namespace velkorand::launcher::core::account
