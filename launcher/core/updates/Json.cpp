/*
 * Reduces a member of a JSON tree to a kept JsonValue and then checks that value, so the overloads
 * for a tree and for a kept member share one set of rules and refuse in the same words. MemberOf
 * and ValueOf do the reducing; Long, String, Bool and Hash do the checking, with Hash building on
 * String. Get stands apart: it tests the kind itself and hands back a reference into the tree.
 * Refusals are built by ManifestRules::Invalid and thrown here, and no state is kept between
 * calls.
 */
#include "launcher/core/updates/Json.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "launcher/core/updates/ManifestJson.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

using Type = JsonValue::Type;

bool HasKind(Type type, JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return type == Type::Object;
    case JsonKind::Array: return type == Type::Array;
    // An undecodable string counts as a string here, so it passes the kind check and String can
    // refuse it with its own words instead of calling it missing.
    case JsonKind::String: return type == Type::String || type == Type::Undecodable;
    case JsonKind::Number: return type == Type::Number;
  }
  return false;
}

// The undecodable test has to come before the end, because whatever no test claims is reported as
// Null.
Type TypeOf(const nlohmann::ordered_json& value) {
  if (value.is_object()) return Type::Object;
  if (value.is_array()) return Type::Array;
  if (value.is_string()) return Type::String;
  if (ManifestJson::IsUndecodableString(value)) return Type::Undecodable;
  if (value.is_number()) return Type::Number;
  if (value.is_boolean()) return Type::Bool;
  return Type::Null;
}

// The member `name` of `element` as a reader would have kept it.
JsonValue MemberOf(const nlohmann::ordered_json& element, const std::string& name) {
  // A non-object element and an absent member both give a default JsonValue, whose kind is
  // Missing; the refusal is left to the typed reader that gets it.
  if (!element.is_object()) return {};
  const auto member = element.find(name);
  if (member == element.end()) return {};
  return Json::ValueOf(*member);
}

// Filled at compile time and indexed by unsigned char: a plain char above 0x7F could be negative
// and index before the table.
constexpr std::array<bool, 256> IsLowerHex = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789abcdef")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Characters as the format counts them: UTF-16 code units.
std::size_t CharacterCount(const std::string& text) {
  // Counts lead bytes and skips UTF-8 continuation bytes (10xxxxxx). A lead byte from 0xF0 starts
  // a four-byte sequence, which takes a surrogate pair in UTF-16: a two-byte "é" counts 1, a
  // four-byte emoji counts 2.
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

// Objects, arrays and undecodable strings keep their kind alone, without content.
JsonValue Json::ValueOf(const nlohmann::ordered_json& value) {
  JsonValue kept;
  kept.Kind = TypeOf(value);
  if (kept.Kind == Type::String) kept.Text = value.get<std::string>();
  if (kept.Kind == Type::Bool) kept.Boolean = value.get<bool>();
  // The unsigned test must come first, since nlohmann's is_number_integer also holds for unsigned
  // numbers.
  if (kept.Kind == Type::Number) {
    // The tree keeps numbers as the scanner reads them.
    if (value.is_number_unsigned()) {
      kept.Number.Kind = base::JsonNumberValue::Type::Unsigned;
      kept.Number.Unsigned = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
      kept.Number.Kind = base::JsonNumberValue::Type::Signed;
      kept.Number.Signed = value.get<std::int64_t>();
    } else {
      kept.Number.Kind = base::JsonNumberValue::Type::Double;
      kept.Number.Double = value.get<double>();
    }
  }
  return kept;
}

// The returned reference points into `element`, so the tree must outlive its use.
const nlohmann::ordered_json& Json::Get(const nlohmann::ordered_json& element, const std::string& name, JsonKind kind) {
  if (element.is_object()) {
    const auto member = element.find(name);
    if (member != element.end() && HasKind(TypeOf(*member), kind)) return *member;
  }
  throw ManifestRules::Invalid(name + " is missing or not " + NameOf(kind));
}

std::int64_t Json::Long(const nlohmann::ordered_json& element, const std::string& name) {
  return Long(MemberOf(element, name), name);
}

std::string Json::String(const nlohmann::ordered_json& element, const std::string& name) {
  return String(MemberOf(element, name), name);
}

bool Json::Bool(const nlohmann::ordered_json& element, const std::string& name) {
  return Bool(MemberOf(element, name), name);
}

std::string Json::Hash(const nlohmann::ordered_json& element, const std::string& name) {
  return Hash(MemberOf(element, name), name);
}

void Json::Expect(const JsonValue& value, const std::string& name, JsonKind kind) {
  if (!HasKind(value.Kind, kind)) throw ManifestRules::Invalid(name + " is missing or not " + NameOf(kind));
}

std::int64_t Json::Long(const JsonValue& value, const std::string& name) {
  Expect(value, name, JsonKind::Number);
  // Integers stay integers; a fraction, an exponent or too many digits make a double.
  const base::JsonNumberValue& number = value.Number;
  // The bound keeps the cast from wrapping: 9223372036854775807 passes, 9223372036854775808 falls
  // through to the refusal.
  if (number.Kind == base::JsonNumberValue::Type::Unsigned &&
      number.Unsigned <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(number.Unsigned);
  }
  if (number.Kind == base::JsonNumberValue::Type::Signed && number.Signed >= 0) return number.Signed;
  throw ManifestRules::Invalid(name + " isn't a whole number from 0");
}

std::string Json::String(JsonValue&& value, const std::string& name) {
  Expect(value, name, JsonKind::String);
  if (value.Kind == Type::Undecodable) throw ManifestRules::Invalid(name + " isn't valid text");
  return std::move(value.Text);
}

bool Json::Bool(const JsonValue& value, const std::string& name) {
  // JsonKind has no boolean, so Expect can't serve here; a missing member gets the same message as
  // one of the wrong kind.
  if (value.Kind != Type::Bool) throw ManifestRules::Invalid(name + " isn't true or false");
  return value.Boolean;
}

std::string Json::Hash(JsonValue&& value, const std::string& name) {
  std::string text = String(std::move(value), name);
  // For accepted text bytes and characters are the same, so the byte length is enough here.
  if (text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return IsLowerHex[static_cast<unsigned char>(c)]; })) {
    return text;
  }
  // The text is already refused; the count just picks the message. 63 ASCII characters and one "é"
  // are 65 bytes but 64 characters, so the complaint is about the digits, not the length.
  if (CharacterCount(text) != 64) throw ManifestRules::Invalid(name + " isn't 64 hex digits");
  throw ManifestRules::Invalid(name + " isn't lowercase hex");
}

}  // namespace velkorand::launcher::core::updates
