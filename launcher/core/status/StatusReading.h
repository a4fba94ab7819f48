#pragma once
// One reading of a game server's public status: up with players and their history, down, or
// unreachable with a user-facing problem text. Readings are made only through the three factories,
// so the members always agree with the kind. Plain values, safe on any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/base/OffsetDateTime.h"

namespace velkorand::launcher::core::status {

enum class StatusKind : std::int32_t {
  Up = 0,           // the platform answered and the game state is up
  Down = 1,         // the platform answered that the game state is down
  Unreachable = 2,  // no usable answer
};

// The player counts over time, the newest last; a missing sample is a gap.
using PlayerSamples = std::vector<std::optional<std::int32_t>>;

struct StatusHistory {
  std::int32_t IntervalS = 1;  // seconds between two samples, always above 0
  std::int64_t End = 0;        // kept as the server sent it; nothing here interprets it
  // Never null, possibly empty. Shared, not copied, by every holder of the history; equality
  // compares the list's identity, as a shown history is replaced whole and never edited.
  std::shared_ptr<const PlayerSamples> Players = std::make_shared<const PlayerSamples>();

  bool operator==(const StatusHistory&) const = default;
};

struct StatusReading {
  StatusKind Kind = StatusKind::Unreachable;
  std::optional<std::int32_t> Players;  // exactly when Up
  std::optional<StatusHistory> History;  // exactly when Up
  // The oldest game build the server accepts, as the digits yyyyMMddHHmmss of its UTC build
  // time; never when unreachable.
  std::optional<std::uint64_t> MinClientVersion;
  std::string News;     // as sent; empty when unreachable
  std::string Problem;  // empty unless unreachable, and may be empty then too
  base::OffsetDateTime At;  // when the outcome was known, by the reader's clock

  bool operator==(const StatusReading&) const = default;

  static StatusReading Answer(std::int32_t players, StatusHistory history, std::optional<std::uint64_t> minClientVersion,
                              std::string news, base::OffsetDateTime at) {
    return {StatusKind::Up, players, std::move(history), minClientVersion, std::move(news), {}, at};
  }
  static StatusReading Down(std::optional<std::uint64_t> minClientVersion, std::string news, base::OffsetDateTime at) {
    return {StatusKind::Down, std::nullopt, std::nullopt, minClientVersion, std::move(news), {}, at};
  }
  static StatusReading Unreachable(base::OffsetDateTime at, std::string problem) {
    return {StatusKind::Unreachable, std::nullopt, std::nullopt, std::nullopt, {}, std::move(problem), at};
  }
};

}  // namespace velkorand::launcher::core::status
