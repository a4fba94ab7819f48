/*
 * Writes a session as JSON and reads it back in two stages: Read checks the JSON types and fills a
 * struct whose fields may be absent, then Decode demands the right schema and four non-empty
 * texts. Every failure on the way in gives none, without saying which check failed. Members with
 * other names are ignored.
 */
#include "launcher/core/account/SessionCodec.h"

#include <limits>
#include <string_view>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::account {

namespace {

using Json = nlohmann::ordered_json;

// A member of the wrong JSON type makes the whole body unreadable, as in every account message;
// a null text reads as none.
struct Unreadable {};

std::optional<std::string> Text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw Unreadable{};
  return found->get<std::string>();
}

// An absent member gives none, but a null is unreadable here, unlike in Text.
std::optional<std::int32_t> Integer(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // The library's is_number_integer is also true for unsigned values, so the unsigned case must be
  // tested first. The range is checked before narrowing: 2147483648 is one above the largest
  // 32-bit value and is refused instead of wrapping to a negative number.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) throw Unreadable{};
    return static_cast<std::int32_t>(value);
  }
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min()) throw Unreadable{};
    return static_cast<std::int32_t>(value);
  }
  throw Unreadable{};  // null, a string, a fraction
}

std::optional<RememberedSessionFile> Read(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const base::JsonReading reading = base::StrictJson::Parse(text);
  if (!reading.Ok() || !reading.Value.is_object()) return std::nullopt;
  try {
    RememberedSessionFile file;
    file.Schema = Integer(reading.Value, "schema");
    file.Origin = Text(reading.Value, "origin");
    file.SessionId = Text(reading.Value, "session_id");
    file.RefreshToken = Text(reading.Value, "refresh_token");
    file.Username = Text(reading.Value, "username");
    return file;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

bool Present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::vector<std::uint8_t> SessionCodec::Encode(const RememberedSession& session) {
  Json object = Json::object();
  object["schema"] = Schema;
  object["origin"] = session.Origin;
  object["session_id"] = session.SessionId;
  object["refresh_token"] = session.RefreshToken;
  object["username"] = session.Username;
  const std::string text = base::JsonWriter::Write(object);
  return {text.begin(), text.end()};
}

std::optional<RememberedSession> SessionCodec::Decode(std::span<const std::uint8_t> bytes) {
  const auto file = Read(bytes);
  // An absent schema compares unequal to 1 as well, so it needs no test of its own.
  if (!file || file->Schema != Schema) return std::nullopt;
  if (!Present(file->Origin) || !Present(file->SessionId) || !Present(file->RefreshToken) ||
      !Present(file->Username))
    return std::nullopt;
  return RememberedSession{*file->Origin, *file->SessionId, *file->RefreshToken, *file->Username};
}

}  // namespace velkorand::launcher::core::account
