/*
 * Turns the user's option text into an argument list in stages that rely on their order. The whole
 * text is first checked for length and characters, then cut into words, and only the finished
 * words are searched for the launcher's own options. The first problem ends the work and is
 * returned alone, as a sentence. Shown goes the other way, quoting a list by the same rules the
 * word splitter reads. No state is kept between calls.
 */
#include "launcher/core/launch/LaunchOptions.h"

#include <fmt/format.h>

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::launch {
namespace {

// Both ends are included, so a single character has First equal to Last.
struct Range {
  char32_t First;
  char32_t Last;
};

// Default_Ignorable_Code_Point: characters that show as nothing, so a flag could hide among them.
constexpr Range Invisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsSeparator(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Arguments stay empty, so a caller never gets part of a list along with a problem.
LaunchOptions::Result Refusal(std::string problem) { return {{}, std::move(problem)}; }

}  // namespace

LaunchOptions::Result LaunchOptions::Split(const std::optional<std::string>& options) {
  if (!options) return {};
  return Split(base::Utf16OfUtf8(*options));
}

LaunchOptions::Result LaunchOptions::Split(std::u16string_view options) {
  if (options.empty()) return {};
  if (std::optional<std::string> problem = CharacterProblem(options)) return Refusal(std::move(*problem));
  std::size_t quote = 0;
  std::u16string partial;
  const std::optional<std::vector<std::u16string>> words = Arguments(options, quote, partial);
  // CharacterProblem has already ruled out lone surrogates, and words break only at ASCII units,
  // so each word and the partial one hold whole surrogate pairs when converted to UTF-8.
  if (!words) return Refusal(UnclosedQuote(quote, base::Utf8OfUtf16(partial)));
  Result result;
  for (const std::u16string& word : *words) result.Arguments.push_back(base::Utf8OfUtf16(word));
  for (const std::string& argument : result.Arguments) {
    for (const std::string_view option : LauncherSet) {
      // Searches the word after its quotes are gone, so --plat"form-url"=x is caught as
      // --platform-url=x. A match anywhere counts, not just at the start: "x--combat-port" and
      // "--combat-ports" are refused too.
      if (argument.find(option) == std::string::npos) continue;
      return Refusal(fmt::format("The launch option \"{}\" is refused: {} is the launcher's to set, since it chooses {}.",
                                 argument, option, Chooses(option)));
    }
  }
  return result;
}

std::optional<std::string> LaunchOptions::CharacterProblem(std::u16string_view text) {
  // Exactly 1024 units pass; 1025 are refused before any character is looked at.
  if (text.size() > Limit) {
    return fmt::format("Launch options are {} characters long; at most {} are allowed.", text.size(), Limit);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const std::size_t position = i + 1;
    // Tab is let through because it separates words; a line break is refused.
    if ((unit < 0x20 && unit != u'\t') || unit == 0x7F) {
      return fmt::format("Launch options can't hold the control character U+{:04X} (character {}).",
                         static_cast<unsigned>(unit), position);
    }
    char32_t codePoint = unit;
    // Joins a surrogate pair before the range test, since the ranges above U+FFFF can't match
    // either half. 0xDB40 0xDC01 gives 0x340 * 1024 + 1 + 0x10000 = U+E0001, which is refused. The
    // extra step skips the low half, which would otherwise be reported as lone; position was taken
    // earlier and still names the high half.
    if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
      codePoint = (static_cast<char32_t>(unit) - 0xD800) * 1024 + (text[i + 1] - 0xDC00) + 0x10000;
      ++i;
    } else if (IsHigh(unit) || IsLow(unit)) {
      return fmt::format("Launch options can't hold a lone surrogate (character {}).", position);
    }
    if (DefaultIgnorable(codePoint)) {
      return fmt::format(
          "Launch options can't hold the invisible character U+{:04X} (character {}), which could hide a flag from "
          "this check.",
          static_cast<std::uint32_t>(codePoint), position);
    }
  }
  return std::nullopt;
}

// Quotes group text but don't end a word, so a"b c"d is the one word "ab cd". quotePosition and
// partial are written only when a quote stays open: for a x"b they become 4 and "xb".
std::optional<std::vector<std::u16string>> LaunchOptions::Arguments(std::u16string_view text,
                                                                    std::size_t& quotePosition,
                                                                    std::u16string& partial) {
  std::vector<std::u16string> words;
  std::u16string buffer;
  // Tells an empty quoted argument from no argument: "" sets it with the buffer still empty, while
  // a run of blanks leaves it false and adds no word.
  bool begun = false;
  bool quoted = false;
  std::size_t openedAt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (quoted) {
      // Inside quotes a backslash escapes only a quote or another backslash, and is otherwise
      // kept: "C:\dir" gives C:\dir. Hence "a\" stays open. Outside quotes it is an ordinary
      // character.
      if (unit == u'\\' && i + 1 < text.size() && (text[i + 1] == u'"' || text[i + 1] == u'\\')) {
        buffer += text[++i];
      } else if (unit == u'"') {
        quoted = false;
      } else {
        buffer += unit;
      }
    } else if (IsSeparator(unit)) {
      if (begun) words.push_back(std::move(buffer));
      // The move leaves the buffer's content unspecified, so it is cleared before the next word.
      buffer.clear();
      begun = false;
    } else if (unit == u'"') {
      quoted = true;
      begun = true;
      openedAt = i + 1;
    } else {
      buffer += unit;
      begun = true;
    }
  }
  if (quoted) {
    quotePosition = openedAt;
    partial = std::move(buffer);
    return std::nullopt;
  }
  // The last word has no separator after it to push it.
  if (begun) words.push_back(std::move(buffer));
  return words;
}

std::string LaunchOptions::UnclosedQuote(std::size_t position, std::string_view partial) {
  return fmt::format("Launch options have a double quote that isn't closed (character {}, in \"{}\").", position,
                     partial);
}

std::string_view LaunchOptions::Chooses(std::string_view option) {
  if (option == "--launcher-pipe") return "the pipe the game asks for its tokens";
  if (option == "--platform-url") return "the server the game and its token go to";
  // Covers both --combat-host and --combat-port; an option added to LauncherSet needs its own case
  // unless this text fits it.
  return "where the game's battles and their token go";
}

bool LaunchOptions::DefaultIgnorable(char32_t codePoint) {
  for (const Range& range : Invisible) {
    if (codePoint >= range.First && codePoint <= range.Last) return true;
  }
  return false;
}

std::string LaunchOptions::Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  bool first = true;
  for (const std::string& argument : arguments) {
    if (!first) shown += ' ';
    first = false;
    // An empty argument needs quotes or Split would lose it. Backslashes alone don't, since Split
    // keeps them outside quotes: C:\dir is shown unchanged, but C:\my dir becomes "C:\\my dir".
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      shown += argument;
      continue;
    }
    std::string escaped;
    // Going byte by byte is sound because every byte of a multi-byte UTF-8 character is above 0x7F
    // and can't equal a backslash or quote.
    for (const char c : argument) {
      if (c == '\\') escaped += "\\\\";
      else if (c == '"') escaped += "\\\"";
      else escaped += c;
    }
    shown += '"' + escaped + '"';
  }
  return shown;
}

}  // namespace velkorand::launcher::core::launch
