#pragma once
// Reads the two embedded notice documents into notices: the launcher's own notices (one JSON
// document whose licence texts are stored once and shared by index) and the game's licence index
// (plain text of entry headings between dash rules, with "License: " and "Text: " lines naming
// each entry's licence and its texts). It never touches the disk: the caller hands it each
// document's text and, for the game's index, a function that answers a named licence file's
// text. Stateless; safe from any thread.
//
// Bad content ends the parse, never a partial list: a refusal of the format throws
// InvalidDataError with a lower-case clause; text that isn't JSON, a missing member or one of
// another kind throws NoticesJsonError.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/legal/Notice.h"

namespace velkorand::launcher::core::legal {

class LicenceNotices {
 public:
  // Answers a licence file's text by the name the index gives it, or none when there is none.
  using ReadFile = std::function<std::optional<std::string>(const std::string& name)>;

  // One notice per component of the launcher's notices document, in document order.
  static std::vector<Notice> ParseLauncher(std::string_view text);

  // One notice per entry heading of the game's licence index, in document order.
  static std::vector<Notice> ParseGame(std::string_view text, const ReadFile& read);

  // The line is at least 20 characters long and every one of them is `character`.
  static bool Rule(std::string_view line, char character);

  // The title without a leading list number ("12. Name" gives "Name").
  static std::string StripNumber(const std::string& title);

  // One entry of the game's index from the lines of its body (trailing white space removed).
  static Notice Entry(const std::string& title, const std::vector<std::string>& body,
                      const std::optional<std::string>& licenceSection, const ReadFile& read);

  // The text without its trailing, or leading and trailing, Unicode white space.
  static std::string TrimEnd(std::string_view text);
  static std::string Trim(std::string_view text);
};

}  // namespace velkorand::launcher::core::legal
