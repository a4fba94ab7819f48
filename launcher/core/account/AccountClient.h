#pragma once
// The launcher's only way to the account service: one blocking operation per endpoint, each
// sending one request through the handler it owns and answering an AccountResult. Expected
// failures (a refusal, no answer, an unreadable answer) are results; only a stop requested
// through the caller's token comes back as an exception (base::Cancelled). Each request logs
// one line "[ACCOUNT] METHOD label: outcome" (never a token, password or code), and the answer's
// Date header feeds the clock-offset log.
//
// Built once when the account side is composed and shared for the life of the process. Every
// operation may run on any worker thread, several at once; never on the UI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/AccountJson.h"
#include "launcher/core/account/AccountResult.h"
#include "launcher/core/account/ClockOffsetLog.h"
#include "launcher/core/account/DeviceIdentity.h"
#include "launcher/core/net/ServiceOrigin.h"
#include "launcher/core/net/HttpHandler.h"

namespace velkorand::launcher::core::account {

// The origin checks live with the transport, where every service client finds them.
using net::OriginRefused;
using net::PickedOrigin;
using net::ServiceOrigin;

// A refused handler; ParamName() is "handler". (A refused origin is ServiceOrigin's OriginRefused;
// both are std::invalid_argument.)
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string paramName, const std::string& message)
      : std::invalid_argument(message), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

 private:
  std::string paramName_;
};

class AccountClient {
 public:
  using LogFunction = std::function<void(std::string_view line)>;  // one whole line, no line break
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(30);
  static constexpr std::size_t kMaxAnswerBytes = 65536;

  // Throws OriginRefused for an origin CheckOrigin refuses (label "auth origin") and
  // ArgumentError for a handler that follows redirects. No clock: the system's UTC time. No time-out: 30 seconds, covering
  // connection, sending, the headers and the whole body.
  AccountClient(std::unique_ptr<net::IHttpHandler> handler, std::string_view origin, std::int32_t launcherBuild,
                LogFunction log, Clock clock = {}, std::optional<std::chrono::milliseconds> timeout = {});
  ~AccountClient();
  AccountClient(const AccountClient&) = delete;
  AccountClient& operator=(const AccountClient&) = delete;

  // The account origin as it was given (and accepted by CheckOrigin).
  const std::string& Origin() const noexcept { return origin_; }
  // Writes one whole line to the client's log function; the session keeper logs through it.
  void WriteLog(std::string_view line) const {
    if (log_) log_(line);
  }

  // ---- checks shared with the other service clients ----

  // The origin checks of ServiceOrigin, where every service client finds them.
  static std::string CheckOrigin(std::optional<std::string_view> value, std::string_view label);
  static bool IsOrigin(std::optional<std::string_view> text);
  static PickedOrigin PickOrigin(std::optional<std::string_view> value, std::string_view fallback,
                                 std::string_view variableName, std::string_view label);
  // Throws ArgumentError (parameter "handler") for a handler that follows redirects.
  static void CheckHandler(const net::IHttpHandler* handler);
  // Of a raw refusal word, only 0-9, a-z and '_' are kept, at most 64 of them.
  static std::string Word(std::optional<std::string_view> text);
  // Control characters dropped, at most 300 characters kept.
  static std::string Clean(std::optional<std::string_view> text);
  // The lower-case text form of a UUID.
  static bool IsSessionId(std::string_view text);
  static bool Usable(const LoginAnswer& answer);
  // Whether any WWW-Authenticate challenge has the scheme Bearer (ASCII case ignored).
  static bool BearerChallenge(const net::HttpResponseHead& head);

  // ---- sign-in ----
  AccountResult<LoginChallenge> PasswordAsync(const std::string& username, const std::string& password,
                                              std::stop_token stop);
  AccountResult<LoginAnswer> SecondFactorAsync(const std::string& challenge, const std::string& code,
                                               const DeviceIdentity& device, bool remember, std::stop_token stop);
  AccountResult<LoginAnswer> RecoveryCodeAsync(const std::string& challenge, const std::string& recoveryCode,
                                               const DeviceIdentity& device, bool remember, std::stop_token stop);
  AccountResult<EnrolToken> EnrolmentCodeAsync(const std::string& challenge, const std::string& enrolmentCode,
                                               std::stop_token stop);
  AccountResult<TotpSecret> EnrolTotpAsync(const std::string& enrolToken, std::stop_token stop);
  AccountResult<RecoveryCodes> EnrolTotpConfirmAsync(const std::string& enrolToken, const std::string& code,
                                                     std::stop_token stop);
  AccountResult<RecoveryCodes> EnrolRecoveryCodesAsync(const std::string& enrolToken, std::stop_token stop);
  AccountResult<LoginAnswer> EnrolCompleteAsync(const std::string& enrolToken, const DeviceIdentity& device,
                                                bool remember, std::stop_token stop);

  // ---- sign-up ----
  AccountResult<SignupStarted> SignupAsync(const std::string& invite, const std::string& username,
                                           const std::string& email, const std::string& password,
                                           std::stop_token stop);
  AccountResult<Empty> VerifyEmailAsync(const std::string& signupToken, const std::string& code,
                                        std::stop_token stop);
  AccountResult<Empty> ResendAsync(const std::string& signupToken, std::stop_token stop);
  AccountResult<TotpSecret> SignupTotpAsync(const std::string& signupToken, std::stop_token stop);
  AccountResult<RecoveryCodes> SignupTotpConfirmAsync(const std::string& signupToken, const std::string& code,
                                                      std::stop_token stop);
  AccountResult<RecoveryCodes> SignupRecoveryCodesAsync(const std::string& signupToken, std::stop_token stop);
  AccountResult<LoginAnswer> SignupCompleteAsync(const std::string& signupToken, const DeviceIdentity& device,
                                                 bool remember, std::stop_token stop);
  AccountResult<ResumeAnswer> ResumeAsync(const std::string& username, const std::string& password,
                                          std::stop_token stop);
  AccountResult<SignupResumed> ResumeConfirmAsync(const std::string& resumeChallenge, const std::string& code,
                                                  std::stop_token stop);

  // ---- password reset ----
  AccountResult<Empty> ResetRequestAsync(const std::string& email, std::stop_token stop);
  AccountResult<Empty> ResetConfirmAsync(const std::string& email, const std::string& code,
                                         const std::optional<std::string>& totpCode,
                                         const std::optional<std::string>& recoveryCode,
                                         const std::string& newPassword, std::stop_token stop);

  // ---- session ----
  // `reason` (may be empty) is added to the log line as " (reason)"; it must hold no secret.
  AccountResult<LoginAnswer> RefreshAsync(const std::string& refreshToken, std::stop_token stop,
                                          std::string_view reason = {});

  // ---- bearer calls: the first argument is the access token ----
  AccountResult<DeviceList> DevicesAsync(const std::string& bearer, std::stop_token stop);
  // An id that is not a lower-case UUID sends nothing: Refused 404 "device_not_found" at once.
  AccountResult<Empty> SignOutAsync(const std::string& bearer, const std::string& sessionId, std::stop_token stop);
  AccountResult<DownloadToken> DownloadTokenAsync(const std::string& bearer, const std::string& downloadsOrigin,
                                                  std::stop_token stop, std::string_view reason = {});
  AccountResult<ServerToken> ServerTokenAsync(const std::string& bearer, const std::string& serverId,
                                              std::stop_token stop, std::string_view reason = {});
  AccountResult<RecoveryCodes> NewRecoveryCodesAsync(const std::string& bearer, const std::string& code,
                                                     std::stop_token stop);
  AccountResult<Empty> SignOutEverywhereAsync(const std::string& bearer, std::stop_token stop);
  AccountResult<AccountGrants> MeAsync(const std::string& bearer, std::stop_token stop);
  AccountResult<Empty> RedeemGrantCodeAsync(const std::string& bearer, const std::string& code, std::stop_token stop);
  // Sends the caller's bytes as they are, as application/json.
  AccountResult<Empty> InstallReportAsync(const std::string& bearer, std::span<const std::uint8_t> body,
                                          std::stop_token stop);

 private:
  struct Call;
  struct Exchange;

  template <class T>
  AccountResult<T> Run(const Call& call, std::stop_token stop);
  Exchange Send(const Call& call, std::stop_token stop);
  AccountResult<Empty> Refusal(const Exchange& exchange) const;
  void Log(const std::string& line) const;

  std::unique_ptr<net::IHttpHandler> handler_;
  std::string origin_;
  std::string build_;
  LogFunction log_;
  Clock clock_;
  std::unique_ptr<ClockOffsetLog> clockLog_;
  std::chrono::milliseconds timeout_;
};

}  // namespace velkorand::launcher::core::account
