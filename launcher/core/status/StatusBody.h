#pragma once
// The reader of the platform service's status document. Exactly two shapes are answers: "up"
// true with a player count and a history (an Up reading), and "up" false with "players" and
// "history" both null (a Down reading); everything else is unreadable and gives none. Every member
// must be present, even where it may be null; other members are ignored. Pure functions, safe on
// any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/status/StatusReading.h"

namespace velkorand::launcher::core::status {

class StatusBody {
 public:
  using Json = nlohmann::ordered_json;

  struct Counted {
    std::optional<std::int32_t> Count;
    bool Ok = false;
  };
  struct Historied {
    std::optional<StatusHistory> History;
    bool Ok = false;
  };

  // The body bytes as one JSON document; none when they are not well-formed JSON or break a rule.
  static std::optional<StatusReading> Parse(std::string_view body, base::OffsetDateTime at);
  static std::optional<StatusReading> Read(const Json& root, base::OffsetDateTime at);
  // null: ok with no count; an integer from 0 that fits 32 bits: ok with it; anything else: not ok.
  static Counted Count(const Json& element);
  // null: ok with no history; an object with a valid interval_s, end and players: ok with it.
  static Historied History(const Json& element);
};

}  // namespace velkorand::launcher::core::status
