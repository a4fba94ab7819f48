#pragma once
// The presentation state of one server's status card, as ready texts: the player count, the
// samples of the players-over-time line, the news line, the minimum game build and the answer or
// retry line. Starts empty (the card shows its loading state) and keeps the time of the last
// answer across readings. Touched only on the UI thread.
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/status/StatusReading.h"

namespace velkorand::launcher::core::status {

class ServerPanel {
 public:
  // The status refresh interval that the retry sentence names.
  static constexpr int kRefreshSeconds = 30;

  // Sets every member from the reading.
  void Apply(const StatusReading& reading);

  const std::string& Players() const noexcept { return players_; }
  const PlayerSamples& History() const noexcept { return *history_; }
  // The samples as the reading shared them, for views that notice a replaced list.
  const std::shared_ptr<const PlayerSamples>& SharedHistory() const noexcept { return history_; }
  const std::string& Detail() const noexcept { return detail_; }
  const std::string& News() const noexcept { return news_; }
  const std::string& MinClientVersion() const noexcept { return minClientVersion_; }
  StatusKind Kind() const noexcept { return kind_; }
  bool HasReading() const noexcept { return hasReading_; }
  const std::optional<base::OffsetDateTime>& LastAnswer() const noexcept { return lastAnswer_; }
  bool HasNews() const noexcept { return !news_.empty(); }

  // Every control character but the line feed removed (U+0000-U+0009, U+000B-U+001F, U+007F-U+009F).
  static std::string CleanNews(const std::string& news);
  // The moment a yyyyMMddHHmmss build number names, as "yyyy-MM-dd HH:mm:ss UTC"; a number that
  // names no moment is shown as its digits.
  static std::string BuildTime(std::uint64_t version);

 private:
  std::string players_;
  std::shared_ptr<const PlayerSamples> history_ = std::make_shared<const PlayerSamples>();
  std::string detail_;
  std::string news_;
  std::string minClientVersion_;
  StatusKind kind_ = StatusKind::Up;
  bool hasReading_ = false;
  std::optional<base::OffsetDateTime> lastAnswer_;
};

}  // namespace velkorand::launcher::core::status
