#include "launcher/core/updates/Json.h"

#include <limits>

#include "launcher/core/updates/ManifestJson.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

bool HasKind(const nlohmann::ordered_json& value, JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return value.is_object();
    case JsonKind::Array: return value.is_array();
    case JsonKind::String: return value.is_string() || ManifestJson::IsUndecodableString(value);
    case JsonKind::Number: return value.is_number();
  }
  return false;
}

// Characters as the format counts them: UTF-16 code units.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) count += byte >= 0xF0 ? 2 : 1;
  }
  return count;
}

}  // namespace

const char* Json::NameOf(JsonKind kind) noexcept {
  switch (kind) {
    case JsonKind::Object: return "Object";
    case JsonKind::Array: return "Array";
    case JsonKind::String: return "String";
    case JsonKind::Number: return "Number";
  }
  return "?";
}

const nlohmann::ordered_json& Json::Get(const nlohmann::ordered_json& element, const std::string& name, JsonKind kind) {
  if (element.is_object()) {
    const auto member = element.find(name);
    if (member != element.end() && HasKind(*member, kind)) return *member;
  }
  throw ManifestRules::Invalid(name + " is missing or not " + NameOf(kind));
}

std::int64_t Json::Long(const nlohmann::ordered_json& element, const std::string& name) {
  const nlohmann::ordered_json& value = Get(element, name, JsonKind::Number);
  // The reader keeps integers as integers; a fraction or an exponent makes a floating value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return number;
  }
  throw ManifestRules::Invalid(name + " isn't a whole number from 0");
}

std::string Json::String(const nlohmann::ordered_json& element, const std::string& name) {
  const nlohmann::ordered_json& value = Get(element, name, JsonKind::String);
  if (ManifestJson::IsUndecodableString(value)) throw ManifestRules::Invalid(name + " isn't valid text");
  return value.get<std::string>();
}

bool Json::Bool(const nlohmann::ordered_json& element, const std::string& name) {
  if (element.is_object()) {
    const auto member = element.find(name);
    if (member != element.end() && member->is_boolean()) return member->get<bool>();
  }
  throw ManifestRules::Invalid(name + " isn't true or false");
}

std::string Json::Hash(const nlohmann::ordered_json& element, const std::string& name) {
  std::string text = String(element, name);
  bool lowercaseHex = true;
  for (const char c : text) lowercaseHex &= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  if (text.size() == 64 && lowercaseHex) return text;
  if (CharacterCount(text) != 64) throw ManifestRules::Invalid(name + " isn't 64 hex digits");
  throw ManifestRules::Invalid(name + " isn't lowercase hex");
}

}  // namespace velkorand::launcher::core::updates
