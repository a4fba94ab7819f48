/*
 * Computes a game server's status from its profile, an up flag and a moment, and answers requests
 * with it. Handle gives the answer switch the first say, then reads the clock once and passes that
 * moment to Document, which asks PlayersAt for the current count and the history. No counts are
 * stored, so the same second and flag give the same document. The flag is atomic because SetUp may
 * run while other threads answer.
 */
#include "tools/platform-service/PlatformService.h"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "tools/service-kit/WireAnswers.h"

namespace velkorand::tools {
namespace {

constexpr std::int64_t kCountSeconds = 5;  // the current count moves this often

// Scrambles slot and seed so that neighbouring slots give unrelated-looking values, yet the same
// pair gives the same result. The multiplications wrap, which is well defined for unsigned
// numbers.
std::uint32_t Mixed(std::uint32_t seed, std::int64_t slot) {
  std::uint64_t x = (static_cast<std::uint64_t>(slot) * 0x9E3779B97F4A7C15ull) ^ seed;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return static_cast<std::uint32_t>(x);
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 by 5 gives -1, not
// 0, so slots keep their length across 1970. The divisor must be positive.
std::int64_t FloorDiv(std::int64_t value, std::int64_t by) {
  return value >= 0 ? value / by : -((-value + by - 1) / by);
}

}  // namespace

PlatformService::PlatformService(ServerProfile profile, Log log, Clock clock)
    : profile_(std::move(profile)), log_(std::move(log)), clock_(std::move(clock)), up_(profile_.Up) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  // Document takes a remainder by the number of news lines, so the list must not be empty.
  if (profile_.News.empty()) profile_.News.push_back("");
}

void PlatformService::SetUp(bool up) { up_ = up; }

int PlatformService::PlayersAt(std::int64_t unixSeconds) const {
  // Quietest at 06:00 UTC, busiest at 18:00, and a little noise on top.
  const double hour = static_cast<double>(((unixSeconds % 86400) + 86400) % 86400) / 3600.0;
  // The cosine is 1 at 06:00, -1 at 18:00 and 0 at noon, so day is 0, 1 and 0.5 at those hours.
  const double day = 0.5 - 0.5 * std::cos((hour - 6.0) / 24.0 * 2.0 * std::numbers::pi);
  const double noise = static_cast<double>(Mixed(profile_.Seed, FloorDiv(unixSeconds, kCountSeconds)) % 1000) / 1000.0;
  const double span = profile_.PeakPlayers - profile_.BasePlayers;
  // Noise moves the count by at most 4% of the span either way. With 600 and 1200 that is 24
  // players, so a quiet hour can dip to 576.
  return static_cast<int>(profile_.BasePlayers + span * day + (noise - 0.5) * 0.08 * span);
}

nlohmann::ordered_json PlatformService::Document(std::chrono::system_clock::time_point now) const {
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const auto newsCount = static_cast<std::int64_t>(profile_.News.size());
  const std::int64_t newsSlot = FloorDiv(seconds, profile_.NewsSeconds);
  const auto& news = profile_.News[static_cast<std::size_t>(((newsSlot % newsCount) + newsCount) % newsCount)];
  const bool up = up_.load();
  nlohmann::ordered_json document = {{"up", up}, {"news", news}};
  document["min_client_version"] =
      profile_.MinClientVersion ? nlohmann::ordered_json(*profile_.MinClientVersion) : nlohmann::ordered_json();
  // A server that is down still gives its news and minimum version; only the player figures become
  // null.
  if (!up) {
    document["players"] = nullptr;
    document["history"] = nullptr;
    return document;
  }
  // History lies on whole intervals: with 900 seconds, second 1000 gives end 900, and the loop
  // fills the samples before it.
  const std::int64_t end = FloorDiv(seconds, profile_.IntervalSeconds) * profile_.IntervalSeconds;
  nlohmann::ordered_json samples = nlohmann::ordered_json::array();
  for (int i = profile_.Samples - 1; i >= 1; --i)
    samples.push_back(PlayersAt(end - static_cast<std::int64_t>(i) * profile_.IntervalSeconds));
  const int players = PlayersAt(seconds);
  samples.push_back(players);  // the newest sample is the count now
  document["players"] = players;
  document["history"] = {{"interval_s", profile_.IntervalSeconds}, {"end", end}, {"players", samples}};
  return document;
}

void PlatformService::Handle(const ServerRequest& request, HttpExchange& exchange) {
  if (answers_.HandleControl(request, exchange)) return;
  const auto armed = answers_.Take(request);
  const auto now = clock_();
  // The path is judged before the method, so a POST to an unknown path gets 404, not 405.
  ServerAnswer answer = request.Path != "/api/v1/status" ? WireAnswers::Refusal(404, "not_found")
                        : request.Method != "GET" && request.Method != "HEAD"
                            ? WireAnswers::Refusal(405, "method_not_allowed")
                            : WireAnswers::Message(200, Document(now));
  answer.With("Date", WireAnswers::HttpDate(now)).With("Cache-Control", "no-store");
  // An armed status of 0 leaves the computed status in the log line.
  const int status = armed && armed->Status != 0 ? armed->Status : answer.Status;
  if (log_) log_(fmt::format("[PLATFORM] {}: {} {}: {}", profile_.Name, request.Method, request.Path, status));
  AnswerSwitch::Deliver(exchange, std::move(answer), armed);
}

}  // namespace velkorand::tools
