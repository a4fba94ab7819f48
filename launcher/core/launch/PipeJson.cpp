/*
 * Converts between frame bytes and JSON objects, and picks typed members out of an object.
 * Unusable input gives none throughout, so callers can't tell a missing member from one of the
 * wrong type.
 */
#include "launcher/core/launch/PipeJson.h"

#include <limits>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::launch {
namespace {

// Null when the member is absent. The pointer leads into the object, so it holds only while the
// object lives unchanged; a member that is JSON null still gives a pointer, and the callers' type
// tests reject it.
const PipeJson::Object* Member(const PipeJson::Object& object, std::string_view member) {
  const auto found = object.find(member);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<PipeJson::Object> PipeJson::Read(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  base::JsonReading reading = base::StrictJson::Parse(text);
  // A valid body such as [1] is refused here, because the member lookups need an object at the
  // root.
  if (!reading.Ok() || !reading.Value.is_object()) return std::nullopt;
  return std::move(reading.Value);
}

std::optional<std::int64_t> PipeJson::Integer(const Object& object, std::string_view member) {
  const Object* value = Member(object, member);
  // The reader keeps a number with a fraction or an exponent as floating point, whatever its
  // value, so only plain integers arrive here as integers.
  if (value == nullptr) return std::nullopt;
  // Must come before the is_number_integer test, which is true for unsigned values as well.
  // Without the range check, 9223372036854775808 would turn negative in the conversion;
  // 9223372036854775807 still passes.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> PipeJson::String(const Object& object, std::string_view member) {
  const Object* value = Member(object, member);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::vector<std::uint8_t> PipeJson::Write(const Object& object) {
  const std::string text = base::JsonWriter::Write(object);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace velkorand::launcher::core::launch
