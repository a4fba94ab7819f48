#pragma once
// Reads the kind of a pipe message: the string member "type" of the JSON object a frame body
// holds. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::instance {

// The message holds text that can't be decoded (bytes that are not UTF-8, a lone surrogate
// escape), so its kind can't be told either.
class UndecodableMessage : public std::runtime_error {
 public:
  explicit UndecodableMessage(const std::string& message) : std::runtime_error(message) {}
  static const char* TypeName() noexcept { return "UndecodableMessage"; }
};

class LaunchMessage {
 public:
  // The text of the body's "type" member, or none when the body's first JSON value is not an
  // object with a string "type". Only the first JSON value is read (what follows it is not
  // looked at), nesting deeper than 64 levels reads as no object, and when "type" occurs more
  // than once the last one counts. Throws UndecodableMessage for text that can't be decoded.
  static std::optional<std::string> TypeOf(std::span<const std::uint8_t> body);
};

}  // namespace velkorand::launcher::core::instance
