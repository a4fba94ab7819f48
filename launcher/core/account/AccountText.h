#pragma once
// Unicode helpers shared by the account side's text cleaning (refusal details, server display
// names, device names). Texts from outside may hold invalid UTF-8: a broken sequence decodes as
// U+FFFD and never throws. Pure functions, safe from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::account {

class AccountText {
 public:
  // The scalar values of a UTF-8 text, each broken byte sequence as U+FFFD.
  static std::vector<char32_t> Scalars(std::string_view text);
  static void Append(std::string& out, char32_t scalar);
  // U+0000 to U+001F and U+007F to U+009F.
  static bool IsControl(char32_t scalar) noexcept;
  // The categories of Unicode white space: space, line and paragraph separators.
  static bool IsWhiteSpace(char32_t scalar) noexcept;
  // Format characters (category Cf) and line and paragraph separators (Zl, Zp).
  static bool IsFormatOrSeparator(char32_t scalar) noexcept;
};

}  // namespace velkorand::launcher::core::account
