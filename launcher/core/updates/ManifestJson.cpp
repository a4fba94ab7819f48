#include "launcher/core/updates/ManifestJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "launcher/core/base/StrictJson.h"
#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {
namespace {

using JsonNode = nlohmann::ordered_json;
using base::JsonProblem;

ManifestRefusedException Malformed(const std::string& what, const char* tail) {
  return ManifestRefusedException(ManifestRefusal::Malformed, what + tail);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or none.
std::optional<std::uint32_t> EscapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  return unit;
}

// Where the "\uXXXX" escapes of unpaired surrogates start, inside string literals.
std::vector<std::size_t> LoneSurrogateEscapes(std::string_view text) {
  std::vector<std::size_t> found;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    const std::optional<std::uint32_t> unit = EscapeAt(text, i);
    if (!unit) {
      ++i;  // a two-character escape such as \" or \\ (or a broken one the parser refuses)
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::optional<std::uint32_t> next = EscapeAt(text, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;
        continue;
      }
      found.push_back(i);
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      found.push_back(i);
    }
    i += 5;
  }
  return found;
}

std::string Utf8Of(std::uint32_t scalar) {
  // Only the noncharacters below are encoded here, all in the three-byte range.
  return {static_cast<char>(0xE0 | (scalar >> 12)), static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)),
          static_cast<char>(0x80 | (scalar & 0x3F))};
}

bool ContainsEscapeOf(std::string_view text, std::uint32_t scalar) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (EscapeAt(text, at) == scalar) return true;
  }
  return false;
}

// A noncharacter that the document holds nowhere, neither raw nor escaped, to stand in for its
// lone surrogates while the tree is built.
std::optional<std::uint32_t> UnusedMarker(std::string_view text) {
  std::vector<std::uint32_t> candidates = {0xFFFE, 0xFFFF};
  for (std::uint32_t c = 0xFDD0; c <= 0xFDEF; ++c) candidates.push_back(c);
  for (const std::uint32_t candidate : candidates) {
    if (text.find(Utf8Of(candidate)) == std::string_view::npos && !ContainsEscapeOf(text, candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Turns every string that holds the marker into a binary value; false when a member name holds it.
bool MarkUndecodable(JsonNode& node, const std::string& marker) {
  if (node.is_string()) {
    if (node.get_ref<const std::string&>().find(marker) != std::string::npos) node = JsonNode::binary({});
    return true;
  }
  if (node.is_array()) {
    for (JsonNode& element : node) {
      if (!MarkUndecodable(element, marker)) return false;
    }
    return true;
  }
  if (node.is_object()) {
    for (auto& [name, member] : node.get_ref<JsonNode::object_t&>()) {
      if (name.find(marker) != std::string::npos) return false;
      if (!MarkUndecodable(member, marker)) return false;
    }
  }
  return true;
}

JsonNode Refuse(const base::JsonReading& reading, const std::string& what) {
  switch (reading.Problem) {
    case JsonProblem::NotUtf8: throw Malformed(what, " isn't UTF-8");
    case JsonProblem::DuplicateKey: throw Malformed(what, " isn't one JSON object with unique keys");
    default: throw Malformed(what, " isn't JSON");
  }
}

// The document is JSON, but some string escapes an unpaired surrogate, which is no text. The
// document still counts; only reading such a string as text fails, with its member named. Such
// escapes are read as a noncharacter the document holds nowhere, `marker` on return, which the
// tree then turns into undecodable strings.
base::JsonReading ReadStandingIn(std::string_view bytes, const base::JsonReadOptions& options, std::string& marker) {
  base::JsonReading reading = base::StrictJson::Parse(bytes, options);
  if (reading.Problem != JsonProblem::LoneSurrogate) return reading;
  const std::optional<std::uint32_t> unused = UnusedMarker(bytes);
  if (!unused) return reading;
  static constexpr char hex[] = "0123456789ABCDEF";
  const std::uint32_t scalar = *unused;
  const std::array<char, 4> escape = {hex[scalar >> 12], hex[(scalar >> 8) & 0xF], hex[(scalar >> 4) & 0xF],
                                      hex[scalar & 0xF]};
  std::string text(bytes);
  for (const std::size_t at : LoneSurrogateEscapes(bytes)) text.replace(at + 2, 4, escape.data(), 4);
  marker = Utf8Of(scalar);
  return base::StrictJson::Parse(text, options);
}

}  // namespace

JsonNode ManifestJson::Parse(std::string_view bytes, const std::string& what) {
  std::string marker;
  base::JsonReading reading = ReadStandingIn(bytes, {}, marker);
  if (reading.Problem == JsonProblem::DuplicateKey) {
    // The reader stops at the first repeated name; a syntax fault or too deep a nesting further
    // on still makes the document no JSON at all, which is the refusal to give.
    base::JsonReadOptions lenient;
    lenient.RefuseDuplicateKeys = false;
    std::string unused;
    const base::JsonReading rest = ReadStandingIn(bytes, lenient, unused);
    if (!rest.Ok()) return Refuse(rest, what);
  }
  if (!reading.Ok()) return Refuse(reading, what);
  JsonNode value = std::move(reading.Value);
  if (!marker.empty() && !MarkUndecodable(value, marker)) throw Malformed(what, " isn't one JSON object with unique keys");
  // The reader has refused duplicate names already; only the kind of the root is left to check.
  if (!value.is_object()) throw Malformed(what, " isn't one JSON object with unique keys");
  return value;
}

bool ManifestJson::HasDuplicateKey(const JsonNode& element) {
  if (element.is_array()) {
    for (const JsonNode& item : element) {
      if (HasDuplicateKey(item)) return true;
    }
    return false;
  }
  if (!element.is_object()) return false;
  std::unordered_set<std::string_view> seen;
  for (const auto& [name, member] : element.get_ref<const JsonNode::object_t&>()) {
    if (!seen.insert(name).second || HasDuplicateKey(member)) return true;
  }
  return false;
}

bool ManifestJson::IsUndecodableString(const JsonNode& element) noexcept { return element.is_binary(); }

}  // namespace velkorand::launcher::core::updates
