#include "launcher/core/updates/ManifestJson.h"

#include <stdexcept>
#include <unordered_set>

#include "launcher/core/base/StrictJson.h"
#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {
namespace {

using JsonNode = nlohmann::ordered_json;
using base::JsonProblem;

ManifestRefusedException Malformed(const std::string& what, const char* tail) {
  return ManifestRefusedException(ManifestRefusal::Malformed, what + tail);
}

// A name that is no text can't be told apart from another, so it counts as a repeated one.
[[noreturn]] void Refuse(JsonProblem problem, const std::string& what) {
  switch (problem) {
    case JsonProblem::NotUtf8: throw Malformed(what, " isn't UTF-8");
    case JsonProblem::DuplicateKey:
    case JsonProblem::LoneSurrogate: throw Malformed(what, " isn't one JSON object with unique keys");
    default: throw Malformed(what, " isn't JSON");
  }
}

}  // namespace

JsonNode ManifestJson::Parse(std::string_view bytes, const std::string& what) {
  base::JsonReadOptions options;
  options.LoneSurrogatesAsBinary = true;
  base::JsonReading reading = base::StrictJson::Parse(bytes, options);
  if (!reading.Ok()) Refuse(reading.Problem, what);
  // The reader has refused duplicate names already; only the kind of the root is left to check.
  if (!reading.Value.is_object()) throw Malformed(what, " isn't one JSON object with unique keys");
  return std::move(reading.Value);
}

void ManifestJson::Scan(std::string_view bytes, const std::string& what, base::JsonEvents& events) {
  const base::JsonScan scan = base::StrictJson::Scan(bytes, events);
  // A reader that ended the scan would leave the rest of the document unchecked.
  if (scan.Stopped) throw std::logic_error("a reader of " + what + " ended the strict pass early");
  if (!scan.Ok()) Refuse(scan.Problem, what);
  if (scan.LoneSurrogateKey) Refuse(JsonProblem::LoneSurrogate, what);
  if (!scan.RootIsObject) throw Malformed(what, " isn't one JSON object with unique keys");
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
