#pragma once
// The platform stand-in of one game server: answers GET /api/v1/status with the server's status
// document (up or down, players now, a day of player counts, a news line, the oldest game build it
// takes). Player counts follow the time of day with some noise and change every few seconds; the
// news changes every few minutes; both are computed from the clock, so every reader at one moment
// sees the same document. Handle may run on several connection threads at once.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/service-kit/AnswerSwitch.h"
#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tools {

struct ServerProfile {
  std::string Name;                               // for the console only
  int BasePlayers = 600;                          // the quiet hours' count
  int PeakPlayers = 1200;                         // the evening's count
  std::uint32_t Seed = 1;                         // the noise's seed: two servers never move in step
  std::optional<std::uint64_t> MinClientVersion;  // yyyyMMddHHmmss, or none
  std::vector<std::string> News;
  std::int64_t NewsSeconds = 300;  // how long each news line stays
  int IntervalSeconds = 900;       // between two samples of the history
  int Samples = 96;
  bool Up = true;
};

class PlatformService {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Log = std::function<void(std::string_view line)>;

  PlatformService(ServerProfile profile, Log log, Clock clock = {});

  AnswerSwitch& Answers() { return answers_; }
  // Takes the game state down (players and history become null) or brings it back.
  void SetUp(bool up);

  void Handle(const ServerRequest& request, HttpExchange& exchange);

  // The status document at a moment.
  nlohmann::ordered_json Document(std::chrono::system_clock::time_point now) const;
  // The player count at a moment (Unix seconds).
  int PlayersAt(std::int64_t unixSeconds) const;

 private:
  ServerProfile profile_;
  Log log_;
  Clock clock_;
  AnswerSwitch answers_;
  std::atomic<bool> up_;
};

}  // namespace velkorand::tools
