/*
 * Checks a JSON document member by member and makes a reading only if all the rules hold. Parse
 * turns the bytes into JSON for Read, which picks out the members, passes players and history to
 * Count and History, and then matches what they found against up. Nothing is defaulted: one bad
 * value refuses the whole body.
 */
#include "launcher/core/status/StatusBody.h"

#include <limits>
#include <memory>
#include <type_traits>

#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::status {
namespace {

using Json = StatusBody::Json;

// An integer is written as digits with an optional sign and fits the type: the reader keeps such
// numbers as integers, while a fraction, an exponent or a value beyond 64 bits makes a float.
template <class Int>
std::optional<Int> Integer(const Json& element) {
  // Tested first because is_number_integer is true for unsigned values as well.
  if (element.is_number_unsigned()) {
    const auto value = element.get<std::uint64_t>();
    // For a 32-bit Int, 3000000000 is refused here, before the cast could change its value.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(value);
  }
  if (element.is_number_integer()) {
    const auto value = element.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      return std::nullopt;  // only negative numbers are kept signed
    } else {
      if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) return std::nullopt;
      return static_cast<Int>(value);
    }
  }
  return std::nullopt;
}

// A missing member gives a null pointer, which is distinct from a member that holds JSON null. The
// pointer refers into the object and is valid only while that lives.
const Json* Member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<StatusReading> StatusBody::Parse(std::string_view body, base::OffsetDateTime at) {
  // Which of two equal names counts is of no matter to the launcher, so a repeated name is let
  // through (the later one holds); invalid UTF-8 and broken syntax are not.
  const base::JsonReading reading = base::StrictJson::Parse(body, {.RefuseDuplicateKeys = false});
  if (!reading.Ok()) return std::nullopt;
  return Read(reading.Value, at);
}

std::optional<StatusReading> StatusBody::Read(const Json& root, base::OffsetDateTime at) {
  if (!root.is_object()) return std::nullopt;
  const Json* up = Member(root, "up");
  if (up == nullptr || !up->is_boolean()) return std::nullopt;
  const Json* news = Member(root, "news");
  if (news == nullptr || !news->is_string()) return std::nullopt;
  const Json* minimum = Member(root, "min_client_version");
  if (minimum == nullptr) return std::nullopt;
  std::optional<std::uint64_t> minClientVersion;
  // JSON null means no minimum; a present value must be a non-negative integer, so -1 or 1.5
  // refuses the body.
  if (!minimum->is_null()) {
    minClientVersion = Integer<std::uint64_t>(*minimum);
    if (!minClientVersion) return std::nullopt;
  }
  const Json* players = Member(root, "players");
  const Json* history = Member(root, "history");
  if (players == nullptr || history == nullptr) return std::nullopt;
  const Counted count = Count(*players);
  Historied samples = History(*history);
  // Checked before up is used, so that a malformed count isn't taken for null in a Down document.
  if (!count.Ok || !samples.Ok) return std::nullopt;

  if (!up->get<bool>()) {
    // A count of 0 is still a count, so players 0 with up false is refused.
    if (count.Count || samples.History) return std::nullopt;
    return StatusReading::Down(minClientVersion, news->get<std::string>(), at);
  }
  if (!count.Count || !samples.History) return std::nullopt;
  return StatusReading::Answer(*count.Count, std::move(*samples.History), minClientVersion, news->get<std::string>(),
                               at);
}

StatusBody::Counted StatusBody::Count(const Json& element) {
  // Ok tells null apart from a bad value, as both carry no count.
  if (element.is_null()) return {std::nullopt, true};
  const auto count = Integer<std::int32_t>(element);
  if (!count || *count < 0) return {std::nullopt, false};
  return {count, true};
}

StatusBody::Historied StatusBody::History(const Json& element) {
  if (element.is_null()) return {std::nullopt, true};
  if (!element.is_object()) return {std::nullopt, false};
  const Json* interval = Member(element, "interval_s");
  const Json* end = Member(element, "end");
  const Json* players = Member(element, "players");
  if (interval == nullptr || end == nullptr || players == nullptr) return {std::nullopt, false};
  const auto intervalS = Integer<std::int32_t>(*interval);
  const auto endValue = Integer<std::int64_t>(*end);
  // The interval must be above 0, while end may be any 64-bit signed value, negative too.
  if (!intervalS || *intervalS <= 0 || !endValue || !players->is_array()) return {std::nullopt, false};
  auto samples = std::make_shared<PlayerSamples>();
  samples->reserve(players->size());
  for (const Json& item : *players) {
    // A null item keeps its place as a missing sample, so the time steps stay even: [5, null, 7]
    // gives three entries. [5, -1] refuses the history and with it the body; an empty array gives
    // a history with no samples.
    const Counted sample = Count(item);
    if (!sample.Ok) return {std::nullopt, false};
    samples->push_back(sample.Count);
  }
  return {StatusHistory{*intervalS, *endValue, std::move(samples)}, true};
}

}  // namespace velkorand::launcher::core::status
