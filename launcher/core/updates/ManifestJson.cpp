#include "launcher/core/updates/ManifestJson.h"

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

// Passes every event on, noting what the tree builder would: the root's kind and names that
// are no text.
class Checked : public base::JsonEvents {
 public:
  explicit Checked(base::JsonEvents& events) : events_(events) {}

  bool Null() override { return Root(false) && events_.Null(); }
  bool Bool(bool value) override { return Root(false) && events_.Bool(value); }
  bool Number(const base::JsonNumber& number) override { return Root(false) && events_.Number(number); }
  bool String(const base::JsonText& text) override { return Root(false) && events_.String(text); }
  bool Key(const base::JsonText& name) override {
    undecodableName_ |= name.LoneSurrogate;
    return events_.Key(name);
  }
  bool StartObject() override { return Root(true) && events_.StartObject(); }
  bool EndObject() override { return events_.EndObject(); }
  bool StartArray() override { return Root(false) && events_.StartArray(); }
  bool EndArray() override { return events_.EndArray(); }

  bool RootIsObject() const noexcept { return rootIsObject_; }
  bool UndecodableName() const noexcept { return undecodableName_; }

 private:
  bool Root(bool isObject) {
    if (!seenRoot_) rootIsObject_ = isObject;
    seenRoot_ = true;
    return true;
  }

  base::JsonEvents& events_;
  bool seenRoot_ = false;
  bool rootIsObject_ = false;
  bool undecodableName_ = false;
};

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
  Checked checked(events);
  const base::JsonScan scan = base::StrictJson::Scan(bytes, checked);
  if (!scan.Ok()) Refuse(scan.Problem, what);
  if (checked.UndecodableName()) Refuse(JsonProblem::LoneSurrogate, what);
  if (!checked.RootIsObject()) throw Malformed(what, " isn't one JSON object with unique keys");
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
