#pragma once
// Outside input as a message or a log line quotes it: control characters are written as \u
// escapes, so that a NUL can't cut the text short and a line break can't forge a log line. Pure
// functions, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

class ShownText {
 public:
  // The text with every character below U+0020 and U+007F as "\u" + four upper-case hex digits.
  static std::string Escaped(std::string_view text);
  // The escaped text in double quotes.
  static std::string Quoted(std::string_view text);
};

}  // namespace velkorand::launcher::core::base
