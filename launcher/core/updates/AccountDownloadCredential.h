#pragma once
// The launcher's one keeper of download tokens: asks the account service for a token per
// downloads origin with the session's access token, serves a kept token while more than 300 s of
// its life remain, replaces one a downloads server refused, asks an origin nothing for the rest of
// the server's clock hour after "rate_limited", and keeps the last problem so the install panel
// can say why no download is possible. Expected failures are problems, never exceptions.
//
// Any thread may call (never the UI thread: GetAsync waits on the network). One GetAsync at a time
// runs, for all origins together, so that one fetch serves the calls queued behind it; Clear,
// DropAll, Discard and Problem take only the table lock and never wait for a fetch in flight.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/FairGate.h"
#include "launcher/core/updates/DownloadTokenProblem.h"
#include "launcher/core/updates/IDownloadCredential.h"

namespace velkorand::launcher::core::updates {

class AccountDownloadCredential {
 public:
  using Duration = account::TokenLife::Duration;

  // A kept token is served while strictly more than this is left of its life.
  static constexpr std::chrono::seconds FreshThreshold{300};
  // A rate limit holds an origin to the end of the server's current window of this length.
  static constexpr std::chrono::hours RateLimitWindow{1};

  struct Held {
    account::DownloadToken Token;
    account::TokenLife Life;
    bool operator==(const Held&) const = default;
  };

  // This credential bound to one downloads origin: what each downloads client is given.
  class OriginCredential final : public IDownloadCredential {
   public:
    OriginCredential(std::shared_ptr<AccountDownloadCredential> credential, std::string origin)
        : credential_(std::move(credential)), origin_(std::move(origin)) {}
    std::optional<std::string> GetAsync(const std::optional<std::string>& refused, std::stop_token stop) override {
      return credential_->GetAsync(origin_, refused, std::move(stop));
    }
    const std::string& Origin() const noexcept { return origin_; }

   private:
    std::shared_ptr<AccountDownloadCredential> credential_;
    std::string origin_;
  };

  // No monotonic clock: TokenLife::SystemMonotonic.
  AccountDownloadCredential(std::shared_ptr<account::SessionKeeper> keeper,
                            std::shared_ptr<account::AccountClient> client, account::TokenLife::WallClock wallClock,
                            account::TokenLife::MonoClock monoClock = {});
  AccountDownloadCredential(const AccountDownloadCredential&) = delete;
  AccountDownloadCredential& operator=(const AccountDownloadCredential&) = delete;

  // "Bearer " + a token for the origin, or none (Problem() then says why). `refused` is the value
  // the downloads server just refused. A stop surfaces as base::Cancelled.
  std::optional<std::string> GetAsync(const std::string& origin, const std::optional<std::string>& refused,
                                      std::stop_token stop);

  DownloadTokenProblem Problem() const;
  // Forgets everything of the account (at sign-out); a fetch in flight then keeps and serves nothing.
  void Clear();
  // Forgets the kept tokens (after a grant code was redeemed); a fetch in flight serves its caller only.
  void DropAll();
  // Forgets one origin's token after a channel_not_granted; its next fetch says so.
  void Discard(const std::string& origin);

  // "Too many download tokens were asked for this hour. The launcher asks for another in ..."
  static std::string RateLimitedWords(Duration left);

 private:
  struct Ready;
  struct Fetched;

  Ready ReadyLocked(const std::string& origin, const std::optional<std::string>& refused);
  Fetched Fetch(const std::string& origin, const std::string& reason, std::stop_token stop);
  DownloadTokenProblem HoldLocked(const std::string& origin, std::optional<account::TokenLife::WallTime> date,
                                  std::string& logLine);
  Duration Mono() const { return mono_(); }

  std::shared_ptr<account::SessionKeeper> keeper_;
  std::shared_ptr<account::AccountClient> client_;
  account::TokenLife::WallClock wall_;
  account::TokenLife::MonoClock mono_;
  base::FairGate gate_;

  mutable std::mutex mutex_;
  std::map<std::string, Held, std::less<>> tokens_;
  std::map<std::string, std::string, std::less<>> reasons_;
  std::map<std::string, account::TokenLife, std::less<>> holds_;
  DownloadTokenProblem problem_;
  std::int64_t accountGeneration_ = 0;
  std::int64_t tokenGeneration_ = 0;
};

}  // namespace velkorand::launcher::core::updates
