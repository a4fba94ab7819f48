#include "launcher/core/account/TypedText.h"

#include <algorithm>
#include <utf8proc.h>

#include "launcher/core/account/AccountText.h"

namespace velkorand::launcher::core::account {
namespace {

// The byte length of the scalar at the front of `text` and whether it is white space; a broken
// sequence counts as one byte of no white space.
std::pair<std::size_t, bool> Front(std::string_view text) {
  utf8proc_int32_t scalar = 0;
  const utf8proc_ssize_t used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                 static_cast<utf8proc_ssize_t>(text.size()), &scalar);
  if (used <= 0) return {1, false};
  return {static_cast<std::size_t>(used), AccountText::IsWhiteSpace(static_cast<char32_t>(scalar))};
}

}  // namespace

std::string TypedText::Trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [length, white] = Front(text.substr(begin));
    if (!white) break;
    begin += length;
  }
  // The end of the last scalar that is not white space.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const auto [length, white] = Front(text.substr(at));
    at += length;
    if (!white) end = at;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string TypedText::Compact(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '-') compact.push_back(c);
  return compact;
}

bool TypedText::IsDigits(std::string_view text, std::size_t count) noexcept {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace velkorand::launcher::core::account
