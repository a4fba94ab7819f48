#pragma once
// How the game pipe's frame bodies are read and written: read strictly (UTF-8, no repeated
// member, bounded nesting) as one JSON object, written as compact UTF-8 with members in the
// order they were put in. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::launch {

class PipeJson {
 public:
  using Object = nlohmann::ordered_json;

  // The body's object, or none when it is not strict JSON or its root is not an object.
  static std::optional<Object> Read(std::span<const std::uint8_t> body);

  // The member's value when it is a JSON number in plain integer form that fits 64 signed
  // bits ("7", "-3"; not "7.0", "7e0" or "9223372036854775808"); none otherwise.
  static std::optional<std::int64_t> Integer(const Object& object, std::string_view member);
  // The member's value when it is a JSON string; none otherwise.
  static std::optional<std::string> String(const Object& object, std::string_view member);

  // The compact body of an object.
  static std::vector<std::uint8_t> Write(const Object& object);
};

}  // namespace velkorand::launcher::core::launch
