#pragma once
// The user's own launch options (the "launchOptions" setting): checked character by character,
// split into arguments the way a shell splits words without running one, and refused when they
// try to set what the launcher sets itself; and the quoted form of an argument list for the log.
// Lengths and positions count UTF-16 code units, as the user's text box does. Pure functions,
// safe from any thread.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::launch {

class LaunchOptions {
 public:
  // The most UTF-16 code units the options may have.
  static constexpr std::size_t Limit = 1024;

  // Options the launcher sets itself, in the order they are looked for.
  static constexpr std::array<std::string_view, 4> LauncherSet = {"--launcher-pipe", "--platform-url", "--combat-host",
                                                                  "--combat-port"};

  struct Result {
    std::vector<std::string> Arguments;  // empty when there is a problem
    std::optional<std::string> Problem;  // a user sentence

    bool operator==(const Result&) const = default;
  };

  // The arguments of UTF-8 options, or the first problem with them. No text, or only blanks,
  // gives no arguments and no problem.
  static Result Split(const std::optional<std::string>& options);
  // The same for UTF-16 text as a text box holds it.
  static Result Split(std::u16string_view options);

  // The arguments joined by single spaces; an empty argument, or one holding a space, tab or
  // double quote, in double quotes with its backslashes doubled and its quotes escaped. Split
  // gives the same list back while that form itself is accepted: the quoting makes it longer than
  // the options it came from, so a form over Limit is refused for its length (1023 accepted code
  // units can be shown as 1151), and so is one naming an option the launcher sets. It is written
  // for the log, which has no limit; nothing reads it back.
  static std::string Shown(const std::vector<std::string>& arguments);

  // The first problem of the whole text's length or of one of its characters, or none.
  static std::optional<std::string> CharacterProblem(std::u16string_view text);
  // The words of `text`; none when a double quote is left open, with the position of the last
  // opening quote (from 1) and the partial argument.
  static std::optional<std::vector<std::u16string>> Arguments(std::u16string_view text, std::size_t& quotePosition,
                                                              std::u16string& partial);
  // The problem of a double quote that isn't closed.
  static std::string UnclosedQuote(std::size_t position, std::string_view partial);
  // What a launcher-set option chooses, as the refusal says it.
  static std::string_view Chooses(std::string_view option);
  // Whether a code point is one of Unicode's default-ignorable (invisible) characters.
  static bool DefaultIgnorable(char32_t codePoint);
};

}  // namespace velkorand::launcher::core::launch
