/*
 * Bearer passes its input through Token, so a refused token throws before a header value exists.
 */
#include "launcher/core/updates/DownloadAuthorization.h"

#include <algorithm>
#include <stdexcept>

namespace velkorand::launcher::core::updates {

std::string DownloadAuthorization::Token(std::string_view token) {
  if (token.empty()) throw std::invalid_argument("an empty credential");
  // Space is 0x20 and DEL 0x7F, both just outside; non-ASCII bytes fail whether char is signed or
  // not.
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7e; })) {
    throw std::invalid_argument("a credential holds a space, a control or a non-ASCII character");
  }
  return std::string(token);
}

std::string DownloadAuthorization::Bearer(std::string_view token) { return "Bearer " + Token(token); }

}  // namespace velkorand::launcher::core::updates
