#pragma once
// Typed reading of one member of a manifest-family document, refusing with the Invalid kind and a
// detail that names the member. The rules apply to a member of a tree or to a JsonValue that a
// reader without a tree kept of it, in the same words. Pure functions, safe from any thread.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/core/base/JsonScanner.h"

namespace velkorand::launcher::core::updates {

enum class JsonKind : std::int32_t { Object = 0, Array = 1, String = 2, Number = 3 };

// What a reader without a tree keeps of one member: its kind and, for a scalar, what it holds.
struct JsonValue {
  enum class Type : std::int32_t { Missing = 0, Null, Bool, Number, String, Undecodable, Object, Array };

  Type Kind = Type::Missing;
  bool Boolean = false;
  base::JsonNumberValue Number;
  std::string Text;  // a decodable string's text
};

class Json {
 public:
  // The member `name` of `element`, when `element` is an object holding it with that kind.
  static const nlohmann::ordered_json& Get(const nlohmann::ordered_json& element, const std::string& name, JsonKind kind);
  // A whole number from 0 that fits 64 bits, written as an integer ("1.0" and "1e3" are not).
  static std::int64_t Long(const nlohmann::ordered_json& element, const std::string& name);
  static std::string String(const nlohmann::ordered_json& element, const std::string& name);
  static bool Bool(const nlohmann::ordered_json& element, const std::string& name);
  // 64 lower-case hexadecimal digits.
  static std::string Hash(const nlohmann::ordered_json& element, const std::string& name);

  // The same rules for a kept member (Missing when the element held none, or was no object).
  static void Expect(const JsonValue& value, const std::string& name, JsonKind kind);
  static std::int64_t Long(const JsonValue& value, const std::string& name);
  static std::string String(JsonValue&& value, const std::string& name);  // takes the text
  static bool Bool(const JsonValue& value, const std::string& name);
  static std::string Hash(JsonValue&& value, const std::string& name);

  // What a reader keeps of a value of a tree.
  static JsonValue ValueOf(const nlohmann::ordered_json& value);

  static const char* NameOf(JsonKind kind) noexcept;
};

}  // namespace velkorand::launcher::core::updates
