#pragma once
// Typed reading of one member of a manifest-family document, refusing with the Invalid kind and a
// detail that names the member. Pure functions, safe from any thread.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::updates {

enum class JsonKind : std::int32_t { Object = 0, Array = 1, String = 2, Number = 3 };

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

  static const char* NameOf(JsonKind kind) noexcept;
};

}  // namespace velkorand::launcher::core::updates
