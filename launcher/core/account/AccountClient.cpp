/*
 * Talks to the account service: an operation describes its request as a Call, Run has Send do the
 * transfer and then reads the body into the answer type. Send turns transport trouble, redirects,
 * cut-off bodies and statuses outside 2xx into the Failure of an Exchange, with Refusal sorting
 * the last kind, so Run judges only the bodies that remain. The calls block and return their
 * result directly, whatever the Async in their names says, and a stop requested during a failing
 * transfer leaves as a Cancelled exception.
 */
#include "launcher/core/account/AccountClient.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "launcher/core/account/AccountText.h"
#include "launcher/core/account/AuthChallenges.h"
#include "launcher/core/account/HttpDate.h"
#include "launcher/core/net/Url.h"
#include "launcher/core/net/ServiceOrigin.h"
#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/net/CappedSink.h"

namespace velkorand::launcher::core::account {

// One request as an operation describes it.
struct AccountClient::Call {
  // Operations fill this by position. The first three members are all strings, so swapping two of
  // them would still compile and send the wrong thing.
  std::string Method;
  std::string Path;   // absolute, from the origin
  std::string Label;  // what the log line names: the path, a route, or the path and a reason
  std::optional<std::string> Body;  // JSON; none sends no body
  // Sent as the Authorization header; none leaves the header out.
  std::optional<std::string> Bearer;
};

// What came back, before the answer type is known.
struct AccountClient::Exchange {
  std::string Prefix;                // "[ACCOUNT] POST /api/..."
  std::optional<AccountResult<Empty>> Failure;  // set when there is no readable 2xx body
  // Stays 0 when no response head arrived.
  std::int32_t Status = 0;
  // Filled for refusals too, since the refusal word is read from it; left empty when the transfer
  // failed or was redirected.
  std::string Body;
  net::HttpResponseHead Head;
  // None when the answer has no Date header or an unreadable one.
  std::optional<std::chrono::system_clock::time_point> Date;
};

namespace {

constexpr const char* kNoAnswer = "The server didn't answer. Check your connection and try again.";
constexpr const char* kCertificateRefused =
    "The server's certificate isn't one the launcher trusts, so nothing was sent. Check the launcher is up to date.";
constexpr const char* kUnreadable = "The server's answer couldn't be read.";
constexpr const char* kRedirected = "The server sent the launcher elsewhere, which it doesn't follow.";

// Decides whether an answer that parsed is also complete enough to use. Types without an overload
// of their own pass; an overload for the exact type is preferred to this template.
template <class T>
bool Acceptable(const T&) {
  return true;
}
bool Acceptable(const LoginAnswer& answer) { return AccountClient::Usable(answer); }
// A token without a positive expiry is turned down, as a caller couldn't tell how long to keep it.
bool Acceptable(const DownloadToken& token) { return !token.Token.empty() && token.ExpiresAt > 0; }
bool Acceptable(const ServerToken& token) { return !token.Token.empty() && token.ExpiresAt > 0; }
// MeAsync converts this answer further, so the three members are required before it gets that far.
bool Acceptable(const MeAnswer& me) { return me.Username && me.Channels && me.Servers; }

// An empty body is good only for an operation that expects nothing, and only with status 204: an
// empty 200 is unreadable, and so is a 204 where a login answer was expected.
template <class T>
std::optional<T> Parse(const std::string& body, bool is204) {
  if (body.empty()) {
    if constexpr (std::is_same_v<T, Empty>) {
      if (is204) return Empty{};
    }
    return std::nullopt;
  }
  return AccountJson::Read<T>(body);
}

// Does nothing for most answers; the login answer has a place for the server's time, filled by the
// overload below.
template <class T>
void StampDate(T&, std::optional<std::chrono::system_clock::time_point>) {}
void StampDate(LoginAnswer& answer, std::optional<std::chrono::system_clock::time_point> date) {
  answer.ServerDate = date;
}

// Send doesn't know the answer type, so its failures are made for Empty and copied here member by
// member into the type the operation returns. A member added to AccountResult that failures use
// must be copied here too.
template <class T>
AccountResult<T> Recast(const AccountResult<Empty>& failure) {
  AccountResult<T> result;
  result.Kind = failure.Kind;
  result.Status = failure.Status;
  result.Word = failure.Word;
  result.Detail = failure.Detail;
  result.Message = failure.Message;
  result.ServerDate = failure.ServerDate;
  return result;
}

// Adds the reason to the log label only, never to the path that is requested: "refresh" with the
// reason "expired" gives "refresh (expired)".
std::string WithReason(std::string path, std::string_view reason) {
  if (reason.empty()) return path;
  return path + " (" + std::string(reason) + ")";
}

std::string Json(const auto& message) { return AccountJson::Write(message); }

}  // namespace

AccountClient::AccountClient(std::unique_ptr<net::IHttpHandler> handler, std::string_view origin,
                             std::int32_t launcherBuild, LogFunction log, Clock clock,
                             std::optional<std::chrono::milliseconds> timeout) {
  // An empty clock function means the system clock.
  clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
  // Has to come before log is moved into log_ below; afterwards there would be nothing left to
  // copy.
  clockLog_ = std::make_unique<ClockOffsetLog>(log);
  timeout_ = timeout.value_or(kDefaultTimeout);
  origin_ = CheckOrigin(origin, "auth origin");
  // Checked through the raw pointer while the parameter still owns the handler, so a refused one
  // never becomes part of the client.
  CheckHandler(handler.get());
  build_ = fmt::format("{}", launcherBuild);
  log_ = std::move(log);
  handler_ = std::move(handler);
}

AccountClient::~AccountClient() = default;

// ---- static checks ----

std::string AccountClient::CheckOrigin(std::optional<std::string_view> value, std::string_view label) {
  return ServiceOrigin::CheckOrigin(value, label);
}

bool AccountClient::IsOrigin(std::optional<std::string_view> text) { return ServiceOrigin::IsOrigin(text); }

PickedOrigin AccountClient::PickOrigin(std::optional<std::string_view> value, std::string_view fallback,
                                       std::string_view variableName, std::string_view label) {
  return ServiceOrigin::PickOrigin(value, fallback, variableName, label);
}

// Throws for a missing handler and for one that follows redirects, since that would carry
// passwords and bearer tokens to wherever an answer points. Send compares the addresses again
// after each transfer.
void AccountClient::CheckHandler(const net::IHttpHandler* handler) {
  if (handler == nullptr) throw ArgumentError("handler", "the account client needs a handler");
  if (handler->FollowsRedirects()) throw ArgumentError("handler", "the account client's handler follows redirects");
}

// Reduces the service's error to lower-case letters, digits and underscores, 64 at most, so it can
// go into a log line and be compared. Other characters are dropped, not replaced: "bad code"
// becomes "badcode", and "!?" becomes empty, which Refusal treats as no word at all.
std::string AccountClient::Word(std::optional<std::string_view> text) {
  std::string word;
  if (!text) return word;
  for (const char c : *text) {
    if (word.size() == 64) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_') word += c;
  }
  return word;
}

// Makes the service's detail text fit to show: control characters go, line breaks among them, and
// the length is limited.
std::string AccountClient::Clean(std::optional<std::string_view> text) {
  // Counted in UTF-16 units, as the service counts its 300, but a character is never split.
  constexpr std::size_t kMaxUnits = 300;
  std::string cleaned;
  if (!text) return cleaned;
  std::size_t units = 0;
  for (const char32_t scalar : AccountText::Scalars(*text)) {
    if (AccountText::IsControl(scalar)) continue;
    // Characters from 0x10000 up take two UTF-16 units. With 299 units used, such a character
    // would make 301, so the text ends at 299 instead of holding half of it.
    const std::size_t width = scalar >= 0x10000 ? 2 : 1;
    if (units + width > kMaxUnits) break;
    units += width;
    AccountText::Append(cleaned, scalar);
  }
  return cleaned;
}

// Accepts only the lower-case form in groups of 8, 4, 4, 4 and 12: 32 hex digits and 4 dashes make
// the 36 characters. Upper-case digits are refused, which matters because the id is put into a
// request path.
bool AccountClient::IsSessionId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The dashes stand after 8, 12, 16 and 20 digits, which with the earlier dashes counted gives
    // these indexes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A login is kept only when it can be used, renewed and signed out: SignOutAsync would refuse a
// session id of another form.
bool AccountClient::Usable(const LoginAnswer& answer) {
  return !answer.Token.empty() && !answer.RefreshToken.empty() && IsSessionId(answer.SessionId);
}

// Tells whether the answer asks for a bearer token. The header may be repeated and one value may
// list several schemes, so all of them are looked through, in any letter case.
bool AccountClient::BearerChallenge(const net::HttpResponseHead& head) {
  for (const std::string& value : head.AllHeaders("WWW-Authenticate")) {
    for (const std::string& scheme : AuthChallenges::Schemes(value)) {
      if (base::Ascii::EqualsIgnoringCase(scheme, "bearer")) return true;
    }
  }
  return false;
}

// ---- sending ----

void AccountClient::Log(const std::string& line) const {
  if (log_) log_(line);
}

// Does one transfer and sorts how it ended. The checks run in a fixed order: the caller's stop, no
// head at all, another address, a broken body, and the status last. An Exchange without a Failure
// therefore has a complete 2xx body from the address that was asked.
AccountClient::Exchange AccountClient::Send(const Call& call, std::stop_token stop) {
  Exchange exchange;
  // Built from the label, not the path, so what an operation hides behind its label stays out of
  // every line below.
  exchange.Prefix = "[ACCOUNT] " + call.Method + " " + call.Label;

  net::HttpRequest request;
  request.Method = call.Method;
  request.Url = ServiceOrigin::Address(origin_, call.Path);
  request.Headers.push_back({"X-Launcher-Build", build_});
  if (call.Bearer) request.Headers.push_back({"Authorization", "Bearer " + *call.Bearer});
  // Tied to the presence of a body, so a request without one doesn't claim a content type.
  if (call.Body) request.Headers.push_back({"Content-Type", "application/json"});
  request.Body = call.Body;
  request.Timeout = timeout_;
  request.Version = net::HttpVersion::Http1_1;

  // Limits how much of an answer is held in memory, whatever length the server sends.
  net::CappedSink sink(kMaxAnswerBytes);
  net::HttpResult sent;
  try {
    sent = handler_->Send(request, sink, stop);
  } catch (const base::Cancelled&) {
    // Only the caller's own stop goes on as an exception. A cancellation from elsewhere is treated
    // as a timeout, so the caller gets an ordinary result.
    if (stop.stop_requested()) throw;
    sent = net::HttpResult{};
    sent.Failure = net::HttpFailure::TimedOut;
    sent.Message = "cancelled";
  } catch (const base::IoError&) {
    // A read or write error caused by stopping counts as the stop; any other becomes a network
    // failure.
    if (stop.stop_requested()) throw base::Cancelled();
    sent = net::HttpResult{};
    sent.Failure = net::HttpFailure::Network;
  }
  // The caller's stop always wins over whatever the transfer ended with.
  if (sent.Failure != net::HttpFailure::None && stop.stop_requested()) throw base::Cancelled();

  // Looked at only without a head: once one has arrived, the connection was accepted and the
  // failure is of another kind.
  const bool certificateRefused = !sent.HeadArrived && sent.CertificateRefused();
  if (!sent.HeadArrived) {
    if (certificateRefused) {
      Log(exchange.Prefix + ": no answer (certificate refused)");
      // Gets its own message, because trying again won't help here as it may with a lost
      // connection. Status 0 stands for no answer.
      exchange.Failure = AccountResult<Empty>::Unreachable(0, kCertificateRefused);
    } else {
      Log(exchange.Prefix + ": no answer (" + sent.FailureName() + ")");
      exchange.Failure = AccountResult<Empty>::Unreachable(0, kNoAnswer);
    }
    // Leaves before the date is handled, as there are no headers to read it from.
    return exchange;
  }

  exchange.Status = sent.Head.Status;
  exchange.Head = std::move(sent.Head);
  if (const auto header = exchange.Head.Header("Date")) exchange.Date = HttpDate::Parse(*header);
  // Every dated answer is compared with the local clock, refusals included.
  if (exchange.Date) clockLog_->Saw(*exchange.Date, clock_());

  // Our handlers follow no redirects; one that did would have sent the request's secrets to
  // wherever the server pointed, and its answer is not the account service's.
  if (!sent.Url.empty() && !net::Url::SameAddress(request.Url, sent.Url)) {
    Log(exchange.Prefix + ": refused, redirected");
    // Keeps the status that came, but the body is neither read nor searched for a refusal word.
    exchange.Failure = AccountResult<Empty>::Unreachable(exchange.Status, kRedirected);
  } else if (sent.Failure != net::HttpFailure::None) {
    // Too long, cut off, or out of time while the body came: looked at before the status, so
    // it holds for refusals too.
    Log(fmt::format("{}: {}, answer too long or cut off", exchange.Prefix, exchange.Status));
    exchange.Failure = AccountResult<Empty>::Unreachable(exchange.Status, kUnreadable);
  } else {
    // Taken only now that the transfer is known to be complete, so half a body is never parsed.
    exchange.Body = sink.Take();
    // Both ends belong to success: 200 and 299 pass, 199 and 300 are refusals.
    if (exchange.Status < 200 || exchange.Status > 299) exchange.Failure = Refusal(exchange);
  }
  // Gives failures the server's time as well; Recast carries it on to the caller.
  if (exchange.Failure) exchange.Failure->ServerDate = exchange.Date;
  return exchange;
}

// Separates a refusal by the service, which has a word callers can act on, from an error status
// without one, which is reported as Unreachable.
AccountResult<Empty> AccountClient::Refusal(const Exchange& exchange) const {
  std::optional<RefusalBody> body;
  if (!exchange.Body.empty()) body = AccountJson::Read<RefusalBody>(exchange.Body);
  // A body that is empty or no readable JSON gives no word, the same as one without an error
  // member.
  const std::string word = Word(body ? body->Error : std::nullopt);
  // A 401 may come with only a bearer challenge in its headers. It gets a word made here, so
  // callers can tell a refused access token from a server in trouble; a word sent by the service
  // has precedence.
  if (word.empty() && exchange.Status == 401 && BearerChallenge(exchange.Head)) {
    Log(exchange.Prefix + ": 401 access_token_refused");
    return AccountResult<Empty>::Refused(401, "access_token_refused", "");
  }
  if (word.empty()) {
    Log(fmt::format("{}: {}, no refusal word", exchange.Prefix, exchange.Status));
    // An error page from something in between, say a 502 with HTML, ends here: it says nothing
    // about the account, so it must not look like a refusal.
    return AccountResult<Empty>::Unreachable(exchange.Status,
                                             fmt::format("The server answered {}. Try again later.", exchange.Status));
  }
  Log(fmt::format("{}: {} {}", exchange.Prefix, exchange.Status, word));
  // body is set here, since a word that isn't empty can only have come from it.
  return AccountResult<Empty>::Refused(exchange.Status, word, Clean(body->Detail));
}

// Runs one operation to its typed result. Failures from Send pass through unchanged except for
// their type, and each path writes one outcome line to the log: Send and Refusal for failures,
// this method for the rest.
template <class T>
AccountResult<T> AccountClient::Run(const Call& call, std::stop_token stop) {
  Exchange exchange = Send(call, stop);
  if (exchange.Failure) return Recast<T>(*exchange.Failure);

  std::optional<T> value = Parse<T>(exchange.Body, exchange.Status == 204);
  // An answer that parsed but lacks what its type needs is treated just like unreadable JSON.
  if (value && !Acceptable(*value)) value.reset();
  AccountResult<T> result;
  if (!value) {
    Log(fmt::format("{}: {}, unreadable answer", exchange.Prefix, exchange.Status));
    result = AccountResult<T>::Unreachable(exchange.Status, kUnreadable);
  } else {
    Log(fmt::format("{}: {}", exchange.Prefix, exchange.Status));
    // Must come before the value is moved into the result.
    StampDate(*value, exchange.Date);
    result = AccountResult<T>::Ok(std::move(*value), exchange.Status);
  }
  // Set for good and unreadable answers alike; failures from Send have theirs already.
  result.ServerDate = exchange.Date;
  return result;
}

// ---- operations ----

namespace {

constexpr const char* kPassword = "/api/v1/auth/account/password";
constexpr const char* kSecondFactor = "/api/v1/auth/account/second-factor";
constexpr const char* kEnrolTotp = "/api/v1/auth/account/enrol/totp";
constexpr const char* kEnrolTotpConfirm = "/api/v1/auth/account/enrol/totp/confirm";
constexpr const char* kEnrolRecoveryCodes = "/api/v1/auth/account/enrol/recovery-codes";
constexpr const char* kEnrolComplete = "/api/v1/auth/account/enrol/complete";
constexpr const char* kSignup = "/api/v1/account/signup";
constexpr const char* kVerifyEmail = "/api/v1/account/signup/verify-email";
constexpr const char* kResend = "/api/v1/account/signup/resend";
constexpr const char* kSignupTotp = "/api/v1/account/signup/totp";
constexpr const char* kSignupTotpConfirm = "/api/v1/account/signup/totp/confirm";
constexpr const char* kSignupRecoveryCodes = "/api/v1/account/signup/recovery-codes";
constexpr const char* kSignupComplete = "/api/v1/account/signup/complete";
constexpr const char* kResume = "/api/v1/account/signup/resume";
constexpr const char* kResumeConfirm = "/api/v1/account/signup/resume/confirm";
constexpr const char* kResetRequest = "/api/v1/account/reset/request";
constexpr const char* kResetConfirm = "/api/v1/account/reset/confirm";
constexpr const char* kRefresh = "/api/v1/auth/account/refresh";
constexpr const char* kDevices = "/api/v1/account/devices";
// Ends in a slash, as the session id is appended directly.
constexpr const char* kDevicePrefix = "/api/v1/account/devices/";
// Only a log label: it stands in for the real path, so session ids don't reach the log.
constexpr const char* kDeviceRoute = "/api/v1/account/devices/{session_id}";
constexpr const char* kDownloadToken = "/api/v1/auth/account/download-token";
constexpr const char* kServerToken = "/api/v1/auth/account/server-token";
constexpr const char* kRecoveryCodes = "/api/v1/account/recovery-codes";
constexpr const char* kSignOutEverywhere = "/api/v1/account/devices/sign-out-everywhere";
constexpr const char* kMe = "/api/v1/account/me";
constexpr const char* kRedeem = "/api/v1/account/grant-codes/redeem";
constexpr const char* kInstallReport = "/api/v1/auth/account/install-report";

// Body of the signup steps, which have no session yet and name themselves by the signup token.
// Steps that need no code leave it unset.
TokenRequest SignupStep(const std::string& signupToken, std::optional<std::string> code = std::nullopt) {
  TokenRequest request;
  request.SignupToken = signupToken;
  request.Code = std::move(code);
  return request;
}

// The same for enrolment, under its own member: the two tokens aren't interchangeable.
TokenRequest EnrolStep(const std::string& enrolToken, std::optional<std::string> code = std::nullopt) {
  TokenRequest request;
  request.EnrolToken = enrolToken;
  request.Code = std::move(code);
  return request;
}

// For operations where the bearer already says whose account it is.
TokenRequest CodeOnly(const std::string& code) {
  TokenRequest request;
  request.Code = code;
  return request;
}

// Fills what both ways of finishing a login share. The caller must add either Code or
// RecoveryCode; neither is set here.
SecondFactorRequest Login(const std::string& challenge, const DeviceIdentity& device, bool remember) {
  SecondFactorRequest request;
  request.Challenge = challenge;
  request.Remember = remember;
  request.DeviceName = device.Name;
  request.Platform = device.Platform;
  return request;
}

// Fills what signup and enrolment share in their last step; the caller must add the token of its
// own flow.
CompleteRequest Complete(const DeviceIdentity& device, bool remember) {
  CompleteRequest request;
  request.Remember = remember;
  request.DeviceName = device.Name;
  request.Platform = device.Platform;
  return request;
}

}  // namespace

// First step of signing in. It yields a challenge and no session; the second factor methods take
// the challenge from there.
AccountResult<LoginChallenge> AccountClient::PasswordAsync(const std::string& username, const std::string& password,
                                                           std::stop_token stop) {
  return Run<LoginChallenge>({"POST", kPassword, kPassword, Json(PasswordRequest{username, password}), {}}, stop);
}

AccountResult<LoginAnswer> AccountClient::SecondFactorAsync(const std::string& challenge, const std::string& code,
                                                            const DeviceIdentity& device, bool remember,
                                                            std::stop_token stop) {
  SecondFactorRequest request = Login(challenge, device, remember);
  // This and the next two methods post to the same path, and the member that is set tells the
  // service which kind of code it gets.
  request.Code = code;
  return Run<LoginAnswer>({"POST", kSecondFactor, kSecondFactor, Json(request), {}}, stop);
}

AccountResult<LoginAnswer> AccountClient::RecoveryCodeAsync(const std::string& challenge,
                                                            const std::string& recoveryCode,
                                                            const DeviceIdentity& device, bool remember,
                                                            std::stop_token stop) {
  SecondFactorRequest request = Login(challenge, device, remember);
  request.RecoveryCode = recoveryCode;
  return Run<LoginAnswer>({"POST", kSecondFactor, kSecondFactor, Json(request), {}}, stop);
}

AccountResult<EnrolToken> AccountClient::EnrolmentCodeAsync(const std::string& challenge,
                                                            const std::string& enrolmentCode, std::stop_token stop) {
  // Not built with Login: this yields an enrol token instead of a session, so the device and the
  // remember choice are sent later, by EnrolCompleteAsync.
  SecondFactorRequest request;
  request.Challenge = challenge;
  request.EnrolmentCode = enrolmentCode;
  return Run<EnrolToken>({"POST", kSecondFactor, kSecondFactor, Json(request), {}}, stop);
}

AccountResult<TotpSecret> AccountClient::EnrolTotpAsync(const std::string& enrolToken, std::stop_token stop) {
  return Run<TotpSecret>({"POST", kEnrolTotp, kEnrolTotp, Json(EnrolStep(enrolToken)), {}}, stop);
}

// Sends the code along with the enrol token, and a good answer already brings recovery codes.
AccountResult<RecoveryCodes> AccountClient::EnrolTotpConfirmAsync(const std::string& enrolToken,
                                                                  const std::string& code, std::stop_token stop) {
  return Run<RecoveryCodes>({"POST", kEnrolTotpConfirm, kEnrolTotpConfirm, Json(EnrolStep(enrolToken, code)), {}},
                            stop);
}

AccountResult<RecoveryCodes> AccountClient::EnrolRecoveryCodesAsync(const std::string& enrolToken,
                                                                    std::stop_token stop) {
  return Run<RecoveryCodes>({"POST", kEnrolRecoveryCodes, kEnrolRecoveryCodes, Json(EnrolStep(enrolToken)), {}},
                            stop);
}

AccountResult<LoginAnswer> AccountClient::EnrolCompleteAsync(const std::string& enrolToken,
                                                             const DeviceIdentity& device, bool remember,
                                                             std::stop_token stop) {
  // The device details go with this step because its answer is a full login, held to the same
  // checks as one from the second factor.
  CompleteRequest request = Complete(device, remember);
  request.EnrolToken = enrolToken;
  return Run<LoginAnswer>({"POST", kEnrolComplete, kEnrolComplete, Json(request), {}}, stop);
}

AccountResult<SignupStarted> AccountClient::SignupAsync(const std::string& invite, const std::string& username,
                                                        const std::string& email, const std::string& password,
                                                        std::stop_token stop) {
  return Run<SignupStarted>({"POST", kSignup, kSignup, Json(SignupRequest{invite, username, email, password}), {}},
                            stop);
}

// Succeeds on an empty 204, as do the other operations that return Empty; an empty 200 would be
// reported as unreadable.
AccountResult<Empty> AccountClient::VerifyEmailAsync(const std::string& signupToken, const std::string& code,
                                                     std::stop_token stop) {
  return Run<Empty>({"POST", kVerifyEmail, kVerifyEmail, Json(SignupStep(signupToken, code)), {}}, stop);
}

AccountResult<Empty> AccountClient::ResendAsync(const std::string& signupToken, std::stop_token stop) {
  return Run<Empty>({"POST", kResend, kResend, Json(SignupStep(signupToken)), {}}, stop);
}

AccountResult<TotpSecret> AccountClient::SignupTotpAsync(const std::string& signupToken, std::stop_token stop) {
  return Run<TotpSecret>({"POST", kSignupTotp, kSignupTotp, Json(SignupStep(signupToken)), {}}, stop);
}

AccountResult<RecoveryCodes> AccountClient::SignupTotpConfirmAsync(const std::string& signupToken,
                                                                   const std::string& code, std::stop_token stop) {
  return Run<RecoveryCodes>(
      {"POST", kSignupTotpConfirm, kSignupTotpConfirm, Json(SignupStep(signupToken, code)), {}}, stop);
}

AccountResult<RecoveryCodes> AccountClient::SignupRecoveryCodesAsync(const std::string& signupToken,
                                                                     std::stop_token stop) {
  return Run<RecoveryCodes>({"POST", kSignupRecoveryCodes, kSignupRecoveryCodes, Json(SignupStep(signupToken)), {}},
                            stop);
}

AccountResult<LoginAnswer> AccountClient::SignupCompleteAsync(const std::string& signupToken,
                                                              const DeviceIdentity& device, bool remember,
                                                              std::stop_token stop) {
  CompleteRequest request = Complete(device, remember);
  request.SignupToken = signupToken;
  return Run<LoginAnswer>({"POST", kSignupComplete, kSignupComplete, Json(request), {}}, stop);
}

AccountResult<ResumeAnswer> AccountClient::ResumeAsync(const std::string& username, const std::string& password,
                                                       std::stop_token stop) {
  return Run<ResumeAnswer>({"POST", kResume, kResume, Json(PasswordRequest{username, password}), {}}, stop);
}

AccountResult<SignupResumed> AccountClient::ResumeConfirmAsync(const std::string& resumeChallenge,
                                                               const std::string& code, std::stop_token stop) {
  // Filled by hand, since neither the signup nor the enrol token exists yet at this point; the
  // resume challenge takes their place.
  TokenRequest request;
  request.ResumeChallenge = resumeChallenge;
  request.Code = code;
  return Run<SignupResumed>({"POST", kResumeConfirm, kResumeConfirm, Json(request), {}}, stop);
}

AccountResult<Empty> AccountClient::ResetRequestAsync(const std::string& email, std::stop_token stop) {
  return Run<Empty>({"POST", kResetRequest, kResetRequest, Json(ResetRequest{email}), {}}, stop);
}

AccountResult<Empty> AccountClient::ResetConfirmAsync(const std::string& email, const std::string& code,
                                                      const std::optional<std::string>& totpCode,
                                                      const std::optional<std::string>& recoveryCode,
                                                      const std::string& newPassword, std::stop_token stop) {
  // Both optional codes are passed on as given. Whether one of them is needed is left to the
  // service, which answers with a refusal.
  const ResetConfirmRequest request{email, code, totpCode, recoveryCode, newPassword};
  return Run<Empty>({"POST", kResetConfirm, kResetConfirm, Json(request), {}}, stop);
}

// Trades the refresh token for a new login. The token travels in the body and no bearer is sent,
// so this works after the access token has expired. An answer without a new refresh token is
// turned down by Usable.
AccountResult<LoginAnswer> AccountClient::RefreshAsync(const std::string& refreshToken, std::stop_token stop,
                                                       std::string_view reason) {
  TokenRequest request;
  request.RefreshToken = refreshToken;
  return Run<LoginAnswer>({"POST", kRefresh, WithReason(kRefresh, reason), Json(request), {}}, stop);
}

AccountResult<DeviceList> AccountClient::DevicesAsync(const std::string& bearer, std::stop_token stop) {
  return Run<DeviceList>({"GET", kDevices, kDevices, std::nullopt, bearer}, stop);
}

AccountResult<Empty> AccountClient::SignOutAsync(const std::string& bearer, const std::string& sessionId,
                                                 std::stop_token stop) {
  // Only the service's own id form goes into the path, so nothing from elsewhere can reshape it.
  if (!IsSessionId(sessionId)) return AccountResult<Empty>::Refused(404, "device_not_found", "");
  // The real path carries the id, the log label only the route. An id of another form was answered
  // above with a 404 refusal, without sending anything.
  return Run<Empty>({"DELETE", kDevicePrefix + sessionId, kDeviceRoute, std::nullopt, bearer}, stop);
}

AccountResult<DownloadToken> AccountClient::DownloadTokenAsync(const std::string& bearer,
                                                               const std::string& downloadsOrigin,
                                                               std::stop_token stop, std::string_view reason) {
  // The origin goes into the body as given, and the reason only into the log label.
  return Run<DownloadToken>(
      {"POST", kDownloadToken, WithReason(kDownloadToken, reason), Json(DownloadTokenRequest{downloadsOrigin}), bearer},
      stop);
}

AccountResult<ServerToken> AccountClient::ServerTokenAsync(const std::string& bearer, const std::string& serverId,
                                                           std::stop_token stop, std::string_view reason) {
  // The token is asked for one server, named by the id in the body.
  return Run<ServerToken>(
      {"POST", kServerToken, WithReason(kServerToken, reason), Json(ServerTokenRequest{serverId}), bearer}, stop);
}

AccountResult<RecoveryCodes> AccountClient::NewRecoveryCodesAsync(const std::string& bearer, const std::string& code,
                                                                  std::stop_token stop) {
  return Run<RecoveryCodes>({"POST", kRecoveryCodes, kRecoveryCodes, Json(CodeOnly(code)), bearer}, stop);
}

AccountResult<Empty> AccountClient::SignOutEverywhereAsync(const std::string& bearer, std::stop_token stop) {
  // A POST without a body, so no content type is sent either; the bearer alone says whose sessions
  // end.
  return Run<Empty>({"POST", kSignOutEverywhere, kSignOutEverywhere, std::nullopt, bearer}, stop);
}

AccountResult<AccountGrants> AccountClient::MeAsync(const std::string& bearer, std::stop_token stop) {
  // Read as the raw answer first, so the check for its three members runs before From converts it.
  return Run<MeAnswer>({"GET", kMe, kMe, std::nullopt, bearer}, stop).Map(AccountGrants::From);
}

AccountResult<Empty> AccountClient::RedeemGrantCodeAsync(const std::string& bearer, const std::string& code,
                                                         std::stop_token stop) {
  return Run<Empty>({"POST", kRedeem, kRedeem, Json(CodeOnly(code)), bearer}, stop);
}

AccountResult<Empty> AccountClient::InstallReportAsync(const std::string& bearer, std::span<const std::uint8_t> body,
                                                       std::stop_token stop) {
  // The report is already serialised, so its bytes are copied as they are and don't pass through
  // Json. It is still sent as application/json, and the caller must supply a body that fits.
  std::string bytes(reinterpret_cast<const char*>(body.data()), body.size());
  return Run<Empty>({"POST", kInstallReport, kInstallReport, std::move(bytes), bearer}, stop);
}

}  // namespace velkorand::launcher::core::account
