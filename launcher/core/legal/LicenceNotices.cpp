/*
 * Turns two kinds of notices document into the same list of Notice values: strict JSON for the
 * launcher and a plain-text index for the game. ParseLauncher checks the schema, loads the shared
 * texts and lets Component resolve indexes into them. ParseGame first splits the index into titled
 * entries and looks for the shared licence section, and only then interprets the entries, because
 * one may refer to a section further down. Malformed JSON throws NoticesJsonError; a reference
 * that can't be resolved throws InvalidDataError.
 */
#include "launcher/core/legal/LicenceNotices.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cstdint>
#include <limits>

#include "launcher/core/base/StrictJson.h"
#include "launcher/core/legal/InvalidDataError.h"
#include "launcher/core/legal/NoticesJsonError.h"
#include "launcher/core/logs/LogText.h"

namespace velkorand::launcher::core::legal {
namespace {

using Json = nlohmann::ordered_json;
using logs::LogText;

constexpr std::string_view kLicencePrefix = "License: ";
constexpr std::string_view kTextPrefix = "Text: ";
constexpr std::string_view kTextBelow = "Text: below";
constexpr std::string_view kLicenceSection = "SIL OPEN FONT LICENSE";

// A member that is present but null passes here; only an absent one throws. Whether null is
// acceptable is left to the reader of the value.
const Json& Member(const Json& object, const char* name) {
  if (!object.is_object()) throw NoticesJsonError(fmt::format("\"{}\" is asked of something that isn't an object", name));
  const auto found = object.find(name);
  if (found == object.end()) throw NoticesJsonError(fmt::format("the member \"{}\" is missing", name));
  return *found;
}

std::optional<std::string> StringOrNull(const Json& value, const char* name) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw NoticesJsonError(fmt::format("the member \"{}\" isn't a string", name));
  return value.get<std::string>();
}

std::int32_t Int32(const Json& value, const char* name) {
  // The unsigned case goes first because is_number_integer is true for unsigned values too, and a
  // very large one read as int64 would wrap. A number written as 1.0 is neither and throws.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return static_cast<std::int32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(number);
  }
  throw NoticesJsonError(fmt::format("the member \"{}\" isn't a 32-bit integer", name));
}

const Json& Array(const Json& value, const char* name) {
  if (!value.is_array()) throw NoticesJsonError(fmt::format("the member \"{}\" isn't an array", name));
  return value;
}

Notice Component(const Json& component, const std::vector<std::string>& texts) {
  static constexpr const char* kMembers[] = {"title", "package", "version", "licence", "copyright", "url", "texts"};
  // The members are required up front, even those whose value may be null: "package": null is
  // accepted, leaving "package" out is not.
  for (const char* name : kMembers) Member(component, name);

  Notice notice;
  // Read before the texts, since the error for a bad index names the title.
  notice.Title = StringOrNull(Member(component, "title"), "title").value_or("");
  for (const Json& index : Array(Member(component, "texts"), "texts")) {
    const std::int32_t at = Int32(index, "texts");
    // With three texts the indexes 0 to 2 are valid; 3 and -1 both throw.
    if (at < 0 || static_cast<std::size_t>(at) >= texts.size())
      throw InvalidDataError(fmt::format("{} names text {}, and there are {}", notice.Title, at, texts.size()));
    notice.Texts.push_back(texts[static_cast<std::size_t>(at)]);
  }
  for (const char* name : {"copyright", "url"}) {
    const auto line = StringOrNull(Member(component, name), name);
    if (!line || line->empty()) continue;
    if (!notice.Detail.empty()) notice.Detail += '\n';
    notice.Detail += *line;
  }
  notice.Package = StringOrNull(Member(component, "package"), "package");
  notice.Version = StringOrNull(Member(component, "version"), "version").value_or("");
  notice.Licence = StringOrNull(Member(component, "licence"), "licence").value_or("");
  return notice;
}

// An ASCII capital, any ASCII letters, a colon and a blank: a line that opens a field of its own
// and so ends a licence value that runs on over several lines.
bool FieldLine(std::string_view line) {
  // "Text: below" matches; "Version 2: x" doesn't, because a blank and a digit stand before the
  // colon. The pattern is compiled once and shared by later calls.
  static const RE2 field("^[A-Z][A-Za-z]*: ");
  return RE2::PartialMatch(line, field);
}

std::vector<std::string> Lines(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped; one standing alone stays part of its line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unified += text[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = unified.find('\n', start);
    if (end == std::string::npos) {
      // The rest after the last line break is a line even when empty: "a\nb\n" gives "a", "b" and
      // "", and an empty text gives one empty line.
      lines.push_back(unified.substr(start));
      return lines;
    }
    lines.push_back(unified.substr(start, end - start));
    start = end + 1;
  }
}

// A heading's title with the lines gathered under it up to the next heading, kept until the whole
// index has been scanned.
struct OpenEntry {
  std::string Title;
  std::vector<std::string> Body;
};

}  // namespace

std::vector<Notice> LicenceNotices::ParseLauncher(std::string_view text) {
  const base::JsonReading reading = base::StrictJson::Parse(text);
  if (!reading.Ok()) throw NoticesJsonError(reading.Message);
  const Json& root = reading.Value;

  // Comes before the other members, so a document of another schema is reported as that and not as
  // malformed.
  const std::int32_t schema = Int32(Member(root, "schema"), "schema");
  if (schema != 1)
    throw InvalidDataError(fmt::format("the launcher's notices are schema {}; this launcher reads schema 1", schema));

  std::vector<std::string> texts;
  // A null text becomes an empty one instead of being skipped, which would shift the indexes the
  // components use.
  for (const Json& element : Array(Member(root, "texts"), "texts"))
    texts.push_back(StringOrNull(element, "texts").value_or(""));

  std::vector<Notice> notices;
  for (const Json& component : Array(Member(root, "components"), "components"))
    notices.push_back(Component(component, texts));
  return notices;
}

std::vector<Notice> LicenceNotices::ParseGame(std::string_view text, const ReadFile& read) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<OpenEntry> entries;
  OpenEntry* open = nullptr;
  std::optional<std::string> licenceSection;

  for (std::size_t i = 0; i < lines.size();) {
    const std::string line = TrimEnd(lines[i]);
    const char first = line.empty() ? ' ' : line.front();
    // A heading is three lines: a rule, the title, and a rule of the same character. A blank line
    // can't start one, since a trimmed line is never a row of blanks.
    const bool closedTwoBelow = i + 2 < lines.size() && Rule(TrimEnd(lines[i + 2]), first);
    if (closedTwoBelow && Rule(line, '-')) {
      entries.push_back({StripNumber(Trim(lines[i + 1])), {}});
      // Adding an entry may move the vector's elements, so the pointer is taken anew after each
      // push.
      open = &entries.back();
      i += 3;
      continue;
    }
    if (closedTwoBelow && Rule(line, '=')) {
      // A heading ruled with '=' ends the open entry; lines below it would otherwise land in that
      // entry's body.
      open = nullptr;
      if (Trim(lines[i + 1]).starts_with(kLicenceSection)) {
        std::string section;
        // The section runs from its upper rule to the end of the document and takes the lines
        // untrimmed, so indentation and inner blank lines survive.
        for (std::size_t at = i; at < lines.size(); ++at) {
          if (at > i) section += '\n';
          section += lines[at];
        }
        licenceSection = TrimEnd(section);
      }
      i += 3;
      continue;
    }
    // Lines before the first entry heading belong to nothing and are dropped.
    if (open) open->Body.push_back(line);
    ++i;
  }

  std::vector<Notice> notices;
  notices.reserve(entries.size());
  for (const OpenEntry& entry : entries) notices.push_back(Entry(entry.Title, entry.Body, licenceSection, read));
  return notices;
}

bool LicenceNotices::Rule(std::string_view line, char character) {
  // A shorter row of dashes counts as ordinary text, and so does an empty line.
  if (line.size() < 20) return false;
  for (const char c : line)
    if (c != character) return false;
  return true;
}

std::string LicenceNotices::StripNumber(const std::string& title) {
  const std::size_t stop = title.find(". ");
  if (stop == std::string::npos || stop < 1) return title;
  for (std::size_t i = 0; i < stop; ++i)
    if (title[i] < '0' || title[i] > '9') return title;
  // "12. Name" has its stop at 2 and gives "Name"; "v1. Name" and ". Name" come back whole.
  return title.substr(stop + 2);
}

Notice LicenceNotices::Entry(const std::string& title, const std::vector<std::string>& body,
                             const std::optional<std::string>& licenceSection, const ReadFile& read) {
  std::string licence;
  bool continues = false;
  std::vector<std::string> texts;
  std::vector<std::string> detail;
  for (const std::string& raw : body) {
    const std::string t = Trim(raw);
    // A licence value runs on until a blank line or a new field: "License: One" followed by "or
    // Two" gives "One or Two". Without the field test a "Text: " line would be swallowed into the
    // licence.
    if (continues && !t.empty() && !FieldLine(t)) {
      licence += ' ';
      licence += t;
      continue;
    }
    continues = t.starts_with(kLicencePrefix);
    if (continues) {
      licence = t.substr(kLicencePrefix.size());
      continue;
    }
    // Must come before the general prefix test, which also matches this line and would ask for a
    // file named "below".
    if (t == kTextBelow) {
      if (!licenceSection) throw InvalidDataError(title + " names the licence below, and the index has none");
      texts.push_back(*licenceSection);
    } else if (t.starts_with(kTextPrefix)) {
      const std::string name = t.substr(kTextPrefix.size());
      // Without a reader the text counts as absent and the entry is refused; calling an empty
      // function would throw std::bad_function_call instead.
      std::optional<std::string> file = read ? read(name) : std::nullopt;
      if (!file) throw InvalidDataError(title + " names " + name + ", which isn't there");
      texts.push_back(std::move(*file));
    } else if (t.starts_with("Package: ") || t.starts_with("Folder: ") || t.empty()) {
      continue;
    } else {
      detail.push_back(t);
    }
  }
  std::string joined;
  for (const std::string& line : detail) {
    // Compares addresses, not contents, so a later line equal to the first still gets its line
    // break.
    if (&line != &detail.front()) joined += '\n';
    joined += line;
  }
  return Notice{title, std::nullopt, "", licence, joined, texts};
}

std::string LicenceNotices::TrimEnd(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Scans forward by code point, since white space may take several bytes, and remembers the
    // byte just after the last visible character: "a b  " ends at 3, a blank text at 0.
    std::size_t length = 1;
    const char32_t c = LogText::At(text, at, &length);
    // A length of zero would keep the loop in place for good.
    if (length == 0) length = 1;
    at += length;
    if (!LogText::IsWhiteSpace(c)) end = at;
  }
  return std::string(text.substr(0, end));
}

std::string LicenceNotices::Trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 1;
    const char32_t c = LogText::At(text, start, &length);
    if (length == 0) length = 1;
    if (!LogText::IsWhiteSpace(c)) break;
    start += length;
  }
  // For a text of white space only, start equals the size; substr allows that and gives an empty
  // result.
  return TrimEnd(text.substr(start));
}

}  // namespace velkorand::launcher::core::legal
