/*
 * Answers the account API from one in-memory book: sign-in, sign-up, enrolment, password reset,
 * devices and signed tokens. Handle lets control requests and armed answers go first, then holds
 * the lock while Route drops expired entries, parses the body, resolves the bearer token and runs
 * one handler. Sign-in goes from a password to a challenge to a session; sign-up and enrolment
 * move step by step under a token of their own. Handlers and shared steps rely on the lock being
 * held already. Random tokens leave in the answer and stay in the book only as digests.
 */
#include "tools/account-service/AccountService.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "launcher/core/account/AccountJson.h"
#include "launcher/core/base/Ascii.h"
#include "tools/account-service/Secrets.h"
#include "tools/service-kit/Base32.h"
#include "tools/service-kit/Jwt.h"
#include "tools/service-kit/SharedKey.h"
#include "tools/service-kit/Totp.h"
#include "tools/service-kit/WireAnswers.h"

namespace velkorand::tools {

namespace account = launcher::core::account;
using launcher::core::base::Ascii;

// One request on its way through the routes: its body and, on bearer routes, whose it is.
struct AccountService::Call {
  const ServerRequest& Request;
  Json Body = Json::object();
  // Both stay null on routes without a bearer check; on the others Route sets both before the
  // handler runs. They point into the book's vectors, so adding a session or an account can leave
  // them dangling.
  Session* Holder = nullptr;
  Account* Owner = nullptr;

  // A missing key and a value that isn't a string both read as empty text. Handlers that must tell
  // absent from empty ask Has first.
  std::string Text(const char* key) const {
    return Body.contains(key) && Body[key].is_string() ? Body[key].get<std::string>() : std::string();
  }
  bool Has(const char* key) const { return Body.contains(key) && Body[key].is_string(); }
  bool Flag(const char* key) const { return Body.contains(key) && Body[key].is_boolean() && Body[key].get<bool>(); }
};

namespace {

constexpr int kRecoveryCodes = 10;
// The fifth wrong password in a row locks the account for kLockSeconds, which is 15 minutes.
constexpr int kFailedPasswordsBeforeLock = 5;
constexpr std::int64_t kLockSeconds = 900;
constexpr int kFailedCodesPerChallenge = 5;
constexpr int kResetRequestsPerWindow = 3;
constexpr std::int64_t kResetWindowSeconds = 900;

ServerAnswer Empty() { return ServerAnswer::Text(204); }
ServerAnswer Refuse(int status, std::string_view word, std::string_view detail = {}) {
  return WireAnswers::Refusal(status, word, detail);
}

// Takes 3 to 20 ASCII letters, digits, underscores or hyphens, with a letter first. An at sign can
// never pass, and Password and Resume rely on that to tell a username from an email address.
bool IsUsername(const std::string& name) {
  if (name.size() < 3 || name.size() > 20) return false;
  if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Compares whole names only: Admin is refused, admin2 isn't.
bool IsReserved(const std::string& name) {
  static const char* reserved[] = {"admin", "administrator", "velkorand", "support", "moderator", "system", "root"};
  return std::any_of(std::begin(reserved), std::end(reserved),
                     [&](const char* word) { return Ascii::EqualsIgnoringCase(name, word); });
}

bool IsEmail(const std::string& email) {
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  return dot != std::string::npos && dot > 0 && domain.back() != '.' &&
         email.find_first_of(" \t\r\n") == std::string::npos;
}

// The detail of a password the service refuses; empty for one it takes.
std::string PasswordProblem(const std::string& password, const std::string& username, const std::string& email) {
  if (password.size() < 8) return "Use at least 8 characters.";
  // Case is ignored here as it is in the account lookups, so changing the case of the username
  // doesn't make it an acceptable password.
  if (Ascii::EqualsIgnoringCase(password, username) || Ascii::EqualsIgnoringCase(password, email)) {
    return "Don't use your username or email address as the password.";
  }
  return {};
}

// Keeps the characters a URI may carry as they are and writes each other byte as a percent sign
// and two hex digits, so a space becomes %20. The loop variable is unsigned because a negative
// char would be formatted with a minus sign.
std::string UriEscaped(const std::string& text) {
  std::string escaped;
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      escaped += fmt::format("%{:02X}", c);
    }
  }
  return escaped;
}

// Works on any map whose values have ExpiresAt. An entry whose time equals now is already gone,
// and erase returns the next iterator, so the loop never advances from an erased one.
template <class Map>
void DropExpired(Map& map, std::int64_t now) {
  for (auto it = map.begin(); it != map.end();) {
    it = it->second.ExpiresAt <= now ? map.erase(it) : std::next(it);
  }
}

}  // namespace

AccountService::AccountService(AccountServiceOptions options) : options_(std::move(options)) {
  if (!options_.Clock) options_.Clock = [] { return std::chrono::system_clock::now(); };
  // With a random key, only someone who is given this very key can verify the signed tokens; a
  // downloads service has to be started with the same one.
  if (options_.TokenKey.empty()) options_.TokenKey = SharedKey::Random(SharedKey::Bytes);
  if (options_.StatePath) {
    // A missing file leaves the book empty, while a file that can't be read as a book throws and
    // so stops the construction.
    if (auto saved = AccountBook::LoadFrom(*options_.StatePath)) book_ = std::move(*saved);
  }
}

// Called once the server is up, since a port picked by the system isn't known before then. Signed
// tokens carry this value as their issuer, so it has to be set before the first one is handed out.
void AccountService::SetOrigin(const std::string& origin) {
  std::lock_guard lock(mutex_);
  origin_ = origin;
}

// All times in the book are whole seconds from this clock, so replacing the clock in the options
// moves every expiry, lock and authenticator step together.
std::int64_t AccountService::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(options_.Clock().time_since_epoch()).count();
}

void AccountService::Say(const std::string& line) const {
  if (options_.Log) options_.Log(line);
}

// Returns a copy made under the lock, so the caller can go through it while requests add more.
std::vector<Mail> AccountService::Mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

std::vector<nlohmann::ordered_json> AccountService::InstallReports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// The change runs under the lock and is saved right after it. The reference is good only during
// the call, because the account may move when the book grows. An unknown address gives false and
// the function isn't called.
bool AccountService::Change(const std::string& email, const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  Account* account = book_.ByEmail(email);
  if (account == nullptr) return false;
  change(*account);
  Save();
  return true;
}

// The caller holds the lock. Without a state path this does nothing and the book lasts as long as
// the process.
void AccountService::Save() {
  if (options_.StatePath) book_.SaveTo(*options_.StatePath);
}

// Control requests come first, so they can't use up an armed answer and don't reach the log below.
void AccountService::Handle(const ServerRequest& request, HttpExchange& exchange) {
  if (answers_.HandleControl(request, exchange)) return;
  const auto armed = answers_.Take(request);
  ServerAnswer answer;
  // An armed answer with a status replaces the request completely: no handler runs and the book
  // doesn't change. With status 0 the request is routed as usual, and the armed entry is still
  // passed on to Deliver.
  if (armed && armed->Status != 0) {
    answer = ServerAnswer::Text(armed->Status);  // the armed refusal stands in for the whole request
  } else {
    // The lock covers routing and saving but is released before delivery, so a slow client doesn't
    // hold up other requests.
    std::lock_guard lock(mutex_);
    answer = Route(request);
    // Refused requests are saved too, because a refusal can change the book: Refresh revokes a
    // session when it answers a spent token with 401. A GET changes only the time of last use,
    // which goes out with the next save.
    if (request.Method != "GET") Save();
  }
  // The date comes from the same clock as the expiry times, so a client that compares the two sees
  // one consistent time, even when a test sets the clock.
  answer.With("Date", WireAnswers::HttpDate(options_.Clock()));
  answer.With("Cache-Control", "no-store");
  const int status = armed && armed->Status != 0 ? armed->Status : answer.Status;
  // The path only: bodies carry passwords, codes and tokens.
  Say(fmt::format("[ACCOUNT] {} {}: {}", request.Method, request.Path, status));
  AnswerSwitch::Deliver(exchange, std::move(answer), armed);
}

ServerAnswer AccountService::Route(const ServerRequest& request) {
  using Handler = ServerAnswer (AccountService::*)(Call&);
  struct Endpoint {
    Handler Run;
    bool Bearer;
  };
  // The table is built on the first call and matches method and path exactly, so a known path with
  // another method gets 404. The flag decides whether Route resolves the access token before the
  // handler runs.
  static const std::map<std::pair<std::string, std::string>, Endpoint> endpoints = {
      {{"POST", "/api/v1/auth/account/password"}, {&AccountService::Password, false}},
      {{"POST", "/api/v1/auth/account/second-factor"}, {&AccountService::SecondFactor, false}},
      {{"POST", "/api/v1/auth/account/enrol/totp"}, {&AccountService::EnrolTotp, false}},
      {{"POST", "/api/v1/auth/account/enrol/totp/confirm"}, {&AccountService::EnrolTotpConfirm, false}},
      {{"POST", "/api/v1/auth/account/enrol/recovery-codes"}, {&AccountService::EnrolRecoveryCodes, false}},
      {{"POST", "/api/v1/auth/account/enrol/complete"}, {&AccountService::EnrolComplete, false}},
      {{"POST", "/api/v1/account/signup"}, {&AccountService::Signup, false}},
      {{"POST", "/api/v1/account/signup/verify-email"}, {&AccountService::VerifyEmail, false}},
      {{"POST", "/api/v1/account/signup/resend"}, {&AccountService::Resend, false}},
      {{"POST", "/api/v1/account/signup/totp"}, {&AccountService::SignupTotp, false}},
      {{"POST", "/api/v1/account/signup/totp/confirm"}, {&AccountService::SignupTotpConfirm, false}},
      {{"POST", "/api/v1/account/signup/recovery-codes"}, {&AccountService::SignupRecoveryCodes, false}},
      {{"POST", "/api/v1/account/signup/complete"}, {&AccountService::SignupComplete, false}},
      {{"POST", "/api/v1/account/signup/resume"}, {&AccountService::Resume, false}},
      {{"POST", "/api/v1/account/signup/resume/confirm"}, {&AccountService::ResumeConfirm, false}},
      {{"POST", "/api/v1/account/reset/request"}, {&AccountService::ResetRequest, false}},
      {{"POST", "/api/v1/account/reset/confirm"}, {&AccountService::ResetConfirm, false}},
      {{"POST", "/api/v1/auth/account/refresh"}, {&AccountService::Refresh, false}},
      {{"GET", "/api/v1/account/me"}, {&AccountService::Me, true}},
      {{"GET", "/api/v1/account/devices"}, {&AccountService::Devices, true}},
      {{"POST", "/api/v1/account/devices/sign-out-everywhere"}, {&AccountService::SignOutEverywhere, true}},
      {{"POST", "/api/v1/account/recovery-codes"}, {&AccountService::NewRecoveryCodes, true}},
      {{"POST", "/api/v1/auth/account/download-token"}, {&AccountService::DownloadToken, true}},
      {{"POST", "/api/v1/auth/account/server-token"}, {&AccountService::ServerToken, true}},
      {{"POST", "/api/v1/account/grant-codes/redeem"}, {&AccountService::RedeemGrantCode, true}},
      {{"POST", "/api/v1/auth/account/install-report"}, {&AccountService::InstallReport, true}},
  };
  constexpr std::string_view devicePrefix = "/api/v1/account/devices/";
  const auto found = endpoints.find({request.Method, request.Path});
  // The session id is part of the path, so this route can't stand in the exact-match table.
  // Searching backwards from position 0 tests for the prefix at the start only.
  const bool deviceSignOut = request.Method == "DELETE" && request.Path.rfind(devicePrefix, 0) == 0;
  if (found == endpoints.end() && !deviceSignOut) return Refuse(404, "not_found");

  const std::int64_t now = Now();
  // Sweeping before the handler runs means a lookup that finds an entry has found a live one.
  // Reset codes aren't swept: their entries also hold the request times for the rate limit, and
  // ResetConfirm checks the expiry itself.
  DropExpired(book_.AccessTokens, now);
  DropExpired(book_.Challenges, now);
  DropExpired(book_.SignUps, now);
  DropExpired(book_.ResumeChallenges, now);
  DropExpired(book_.Enrolments, now);

  Call call{request};
  // An empty body counts as an empty object, so handlers can read keys without checking for a body
  // first.
  if (!request.Body.empty()) {
    const auto body = account::AccountJson::ParseBody(request.Body);
    if (!body || !body->is_object()) return Refuse(400, "bad_request", "The body isn't one JSON object.");
    call.Body = *body;
  }
  // The device test has to come first: for that route found may be the end of the table and must
  // not be dereferenced.
  if (deviceSignOut || found->second.Bearer) {
    const auto token = book_.AccessTokens.find(Secrets::Digest(WireAnswers::BearerOf(request)));
    if (token != book_.AccessTokens.end()) call.Holder = book_.SessionById(token->second.SessionId);
    // A live access token isn't enough: its session must be neither revoked nor past its own end.
    // In each of these cases Owner stays null and the same refusal follows.
    if (call.Holder != nullptr && !call.Holder->Revoked && call.Holder->ExpiresAt > now) {
      call.Owner = book_.ByPlayer(call.Holder->PlayerId);
    }
    if (call.Owner == nullptr) return WireAnswers::TokenRefused("velkorand-account");
    // Set only after the token was accepted, so a refused request doesn't make a device look
    // recently used.
    call.Holder->LastUsedAt = now;
  }
  if (deviceSignOut) return SignOutDevice(call, request.Path.substr(devicePrefix.size()));
  return (this->*(found->second.Run))(call);
}

// ---- shared steps ----

AccountService::Json AccountService::OpenSession(Account& account, const std::string& deviceName,
                                                 const std::string& platform) {
  const std::int64_t now = Now();
  Session session;
  session.Id = Secrets::Uuid();
  session.PlayerId = account.PlayerId;
  session.DeviceName = deviceName;
  session.Platform = platform;
  session.CreatedAt = now;
  session.LastUsedAt = now;
  // The end is fixed here. Refresh renews the tokens but never moves it, so a session ends at this
  // time however often it is used.
  session.ExpiresAt = now + options_.Lives.Session;
  // The plain tokens exist only in these locals and in the answer, so a lost one can't be looked
  // up and has to be replaced.
  const std::string refresh = Secrets::Token();
  session.RefreshDigest = Secrets::Digest(refresh);
  const std::string access = Secrets::Token();
  book_.AccessTokens[Secrets::Digest(access)] = {session.Id, now + options_.Lives.AccessToken};
  // Growing the vector can move every session, so pointers and references to sessions taken before
  // this line must not be used after it. The answer below reads the local copy.
  book_.Sessions.push_back(session);
  return {{"player_id", account.PlayerId}, {"token", access},          {"expires_at", now + options_.Lives.AccessToken},
          {"refresh_token", refresh},      {"session_id", session.Id}, {"session_expires_at", session.ExpiresAt}};
}

// The record stays in the book with its flag set, so that Refresh can still say session_revoked.
// Its access tokens are erased, which cuts off bearer requests at once instead of at their expiry.
void AccountService::Revoke(Session& session) {
  session.Revoked = true;
  for (auto it = book_.AccessTokens.begin(); it != book_.AccessTokens.end();) {
    it = it->second.SessionId == session.Id ? book_.AccessTokens.erase(it) : std::next(it);
  }
}

// Takes a code once. On success lastStep moves to the matched step through the reference, so the
// caller must pass the stored counter and not a copy.
bool AccountService::TakeTotp(const std::string& secret, std::int64_t& lastStep, const std::string& code) const {
  const auto key = Base32::Decode(secret);
  // An account without a second factor has no code at all: an empty key would make every code
  // computable by anyone.
  if (!key || key->empty() || code.size() != static_cast<std::size_t>(Totp::Digits)) return false;
  const std::int64_t step = Totp::StepOf(Now());
  // One step either side for clocks a little apart; never a step already taken or one before it.
  for (std::int64_t candidate = step - 1; candidate <= step + 1; ++candidate) {
    // At second 1000 the step is 33, so 32, 33 and 34 are tried. If 33 was taken before, only 34
    // can match. Taking 34 early also closes 33, because every later try must be above the stored
    // step.
    if (candidate > lastStep && Totp::CodeAt(*key, candidate) == code) {
      lastStep = candidate;
      return true;
    }
  }
  return false;
}

// The code goes through Compact here just as it did when it was issued, so both digests come from
// the same form. A match is erased, which makes each code good for one use.
bool AccountService::TakeRecoveryCode(std::vector<std::string>& digests, const std::string& code) const {
  const auto found = std::find(digests.begin(), digests.end(), Secrets::Digest(Secrets::Compact(code)));
  if (found == digests.end()) return false;
  digests.erase(found);
  return true;
}

// Fills both lists afresh with ten codes, so calling it again replaces the earlier set rather than
// adding to it. The digest is taken from the compacted code, as TakeRecoveryCode expects.
std::vector<std::string> AccountService::IssueRecoveryCodes(FactorSetup& factor) const {
  factor.RecoveryCodes.clear();
  factor.RecoveryDigests.clear();
  for (int i = 0; i < kRecoveryCodes; ++i) {
    factor.RecoveryCodes.push_back(Secrets::GroupedCode());
    factor.RecoveryDigests.push_back(Secrets::Digest(Secrets::Compact(factor.RecoveryCodes.back())));
  }
  return factor.RecoveryCodes;
}

// Each call overwrites the secret, so an authenticator set up from an earlier answer no longer
// matches. Twenty bytes make 32 base32 characters without padding, so the secret needs no
// escaping, while the username does.
AccountService::Json AccountService::DrawSecret(FactorSetup& factor, const std::string& username) const {
  factor.TotpSecret = Base32::Encode(SharedKey::Random(20));
  // The digits and period in the link have to agree with what Totp computes, or the app would show
  // codes that TakeTotp refuses.
  const std::string uri = fmt::format(
      "otpauth://totp/Velkorand:{}?secret={}&issuer=Velkorand&algorithm=SHA1&digits=6"
      "&period=30",
      UriEscaped(username), factor.TotpSecret);
  return {{"secret", factor.TotpSecret}, {"otpauth_uri", uri}};
}

// Keeps the plain code in the outbox, which Mails hands out, while callers store only its digest
// in the book.
void AccountService::SendMail(const std::string& to, const std::string& subject, const std::string& code) {
  mails_.push_back({to, subject, code});
  // The stand-in has no mail server: its console is the outbox.
  Say(fmt::format("[ACCOUNT] mail to {}: {}: {}", to, subject, code));
}

// The caller gives type, subject and audience, and this adds issuer, a random id and the times. It
// writes them last, so a claim of the same name from the caller is overwritten.
std::string AccountService::SignedToken(Json claims, std::int64_t life) {
  const std::int64_t now = Now();
  claims["iss"] = origin_;
  claims["jti"] = Secrets::Hex(16);
  claims["iat"] = now;
  claims["exp"] = now + life;
  return Jwt::Sign(claims, options_.TokenKey);
}

// ---- sign-in ----

ServerAnswer AccountService::Password(Call& call) {
  const std::string name = call.Text("username");
  const std::string password = call.Text("password");
  // Without an at sign the name can't be an address. A known username is told to use the email
  // address, without the password being looked at; an unknown one gets the ordinary refusal.
  if (name.find('@') == std::string::npos) {
    return book_.ByUsername(name) != nullptr ? Refuse(400, "use_email") : Refuse(401, "invalid_credentials");
  }
  Account* account = book_.ByEmail(name);
  const std::int64_t now = Now();
  // Tested before the password, so even the right password is refused while the lock lasts.
  if (account != nullptr && account->LockedUntil > now) return Refuse(429, "rate_limited");
  if (account == nullptr || !Secrets::PasswordMatches(password, account->PasswordHash)) {
    // The fifth failure sets the lock and starts the count again, so five new tries follow once
    // the lock is over. It still answers 401; the 429 comes with the next try. An unknown address
    // has no counter but gets the same 401.
    if (account != nullptr && ++account->FailedPasswords >= kFailedPasswordsBeforeLock) {
      account->FailedPasswords = 0;
      account->LockedUntil = now + kLockSeconds;
    }
    return Refuse(401, "invalid_credentials");
  }
  account->FailedPasswords = 0;
  // The account's state is told only after the password matched, so someone who doesn't know the
  // password can't learn it.
  if (account->Disabled) return Refuse(403, "account_disabled");
  if (account->DeletionPending) {
    return Refuse(403, "account_deletion_pending",
                  "This account is being deleted. Sign in on the website within 30 days to keep it.");
  }
  const std::string challenge = Secrets::Token();
  // An account without an authenticator secret can't answer a normal challenge, so this one is
  // marked for enrolment and SecondFactor will accept only an enrolment code for it.
  const bool enrol = account->TotpSecret.empty();
  book_.Challenges[Secrets::Digest(challenge)] = {account->PlayerId, now + options_.Lives.Challenge, enrol, 0};
  return WireAnswers::Message(200, {{"challenge", challenge}, {"enrol", enrol}});
}

ServerAnswer AccountService::SecondFactor(Call& call) {
  const auto found = book_.Challenges.find(Secrets::Digest(call.Text("challenge")));
  if (found == book_.Challenges.end()) return Refuse(400, "challenge_invalid");
  LoginChallengeState& challenge = found->second;
  Account* account = book_.ByPlayer(challenge.PlayerId);
  if (account == nullptr) return Refuse(400, "challenge_invalid");
  // Asked again here because the account may have been disabled since the password step.
  if (account->Disabled) return Refuse(403, "account_disabled");

  // An enrolment code is good only for a challenge marked for enrolment. An account that already
  // has a second factor can't use one to replace it.
  if (call.Has("enrolment_code")) {
    if (!challenge.Enrol) return Refuse(400, "challenge_invalid");
    if (account->EnrolmentDigest.empty() ||
        Secrets::Digest(Secrets::Compact(call.Text("enrolment_code"))) != account->EnrolmentDigest) {
      // Failures are counted for each challenge, and the fifth erases it with 429, so the person
      // has to pass the password step again. Nothing may use the challenge reference after the
      // erase.
      if (++challenge.FailedCodes >= kFailedCodesPerChallenge) {
        book_.Challenges.erase(found);
        return Refuse(429, "rate_limited");
      }
      return Refuse(401, "invalid_code");
    }
    const std::string token = Secrets::Token();
    // A right code leads to an enrolment token, not to a session; the session comes from
    // EnrolComplete. The code itself stays valid until then, so an abandoned enrolment can be
    // started again.
    book_.Enrolments[Secrets::Digest(token)] = {account->PlayerId, {}, Now() + options_.Lives.SignUp};
    book_.Challenges.erase(found);
    return WireAnswers::Message(200, {{"enrol_token", token}});
  }
  if (challenge.Enrol) return Refuse(409, "enrol_step", "This account needs a second factor first.");
  // A recovery code decides when it is present, even if an authenticator code was sent along. Both
  // helpers change the account, so a code that was taken is spent.
  const bool taken = call.Has("recovery_code")
                         ? TakeRecoveryCode(account->RecoveryDigests, call.Text("recovery_code"))
                         : TakeTotp(account->TotpSecret, account->LastTotpStep, call.Text("code"));
  if (!taken) {
    if (++challenge.FailedCodes >= kFailedCodesPerChallenge) {
      book_.Challenges.erase(found);
      return Refuse(429, "rate_limited");
    }
    return Refuse(401, "invalid_code");
  }
  // Erasing before the session opens makes the challenge good for one sign-in. The account pointer
  // stays valid, since it points into another container.
  book_.Challenges.erase(found);
  return WireAnswers::Message(200, OpenSession(*account, call.Text("device_name"), call.Text("platform")));
}

ServerAnswer AccountService::Refresh(Call& call) {
  const std::string digest = Secrets::Digest(call.Text("refresh_token"));
  const std::int64_t now = Now();
  // Each session's spent tokens are tested before its current one. If R1 was exchanged for R2 and
  // R1 comes back, the session is revoked, and R2 is then refused with session_revoked.
  for (Session& session : book_.Sessions) {
    if (std::find(session.SpentRefreshDigests.begin(), session.SpentRefreshDigests.end(), digest) !=
        session.SpentRefreshDigests.end()) {
      // A rotated-away token came back: someone holds a copy. The session ends for both holders.
      Revoke(session);
      Say("[ACCOUNT] a spent refresh token was offered again: session " + session.Id + " revoked");
      return Refuse(401, "invalid_refresh");
    }
    if (session.RefreshDigest != digest) continue;
    // The token is the session's current one, so these answers can say why it no longer works. A
    // token that no session knows gets only invalid_refresh after the loop.
    if (session.Revoked) return Refuse(401, "session_revoked");
    if (session.ExpiresAt <= now) return Refuse(401, "session_expired");
    Account* account = book_.ByPlayer(session.PlayerId);
    if (account == nullptr) return Refuse(401, "session_revoked");
    if (account->Disabled) return Refuse(403, "account_disabled");
    // The old digest must join the spent list before the new one replaces it, or a later reuse
    // would look like an unknown token.
    session.SpentRefreshDigests.push_back(session.RefreshDigest);
    const std::string refresh = Secrets::Token();
    session.RefreshDigest = Secrets::Digest(refresh);
    session.LastUsedAt = now;
    const std::string access = Secrets::Token();
    // Access tokens issued before this refresh stay good until their own expiry; only Revoke takes
    // them back early.
    book_.AccessTokens[Secrets::Digest(access)] = {session.Id, now + options_.Lives.AccessToken};
    return WireAnswers::Message(200, {{"player_id", session.PlayerId},
                                      {"token", access},
                                      {"expires_at", now + options_.Lives.AccessToken},
                                      {"refresh_token", refresh},
                                      {"session_id", session.Id},
                                      {"session_expires_at", session.ExpiresAt}});
  }
  return Refuse(401, "invalid_refresh");
}

// ---- enrolment ----

std::optional<ServerAnswer> AccountService::RefusedEnrolment(const std::string& token, Enrolment*& enrolment) {
  // A returned value is the refusal to send; none means that enrolment has been set. The account
  // is looked up here too, so callers can use ByPlayer for this enrolment without a null test.
  const auto found = book_.Enrolments.find(Secrets::Digest(token));
  if (found == book_.Enrolments.end() || book_.ByPlayer(found->second.PlayerId) == nullptr) {
    return Refuse(400, "challenge_invalid");
  }
  enrolment = &found->second;
  return std::nullopt;
}

ServerAnswer AccountService::EnrolTotp(Call& call) {
  Enrolment* enrolment = nullptr;
  if (auto refused = RefusedEnrolment(call.Text("enrol_token"), enrolment)) return *refused;
  // Before confirmation the secret may be drawn as often as wanted. Afterwards it is fixed,
  // because the recovery codes were issued along with it.
  if (enrolment->Factor.TotpConfirmed) return Refuse(409, "enrol_step");
  return WireAnswers::Message(200, DrawSecret(enrolment->Factor, book_.ByPlayer(enrolment->PlayerId)->Username));
}

ServerAnswer AccountService::EnrolTotpConfirm(Call& call) {
  Enrolment* enrolment = nullptr;
  if (auto refused = RefusedEnrolment(call.Text("enrol_token"), enrolment)) return *refused;
  // An empty secret means EnrolTotp hasn't run yet, so there is nothing to check a code against.
  if (enrolment->Factor.TotpConfirmed || enrolment->Factor.TotpSecret.empty()) return Refuse(409, "enrol_step");
  Account* account = book_.ByPlayer(enrolment->PlayerId);
  // The step is stored in the account itself, so the code that confirms the enrolment can't be
  // used again at a sign-in.
  if (!TakeTotp(enrolment->Factor.TotpSecret, account->LastTotpStep, call.Text("code"))) {
    return Refuse(400, "invalid_code");
  }
  enrolment->Factor.TotpConfirmed = true;
  return WireAnswers::Message(200, {{"recovery_codes", IssueRecoveryCodes(enrolment->Factor)}});
}

ServerAnswer AccountService::EnrolRecoveryCodes(Call& call) {
  Enrolment* enrolment = nullptr;
  if (auto refused = RefusedEnrolment(call.Text("enrol_token"), enrolment)) return *refused;
  // Recovery codes may be drawn again until the enrolment completes; the last set is the one
  // EnrolComplete copies.
  if (!enrolment->Factor.TotpConfirmed) return Refuse(409, "enrol_step");
  return WireAnswers::Message(200, {{"recovery_codes", IssueRecoveryCodes(enrolment->Factor)}});
}

ServerAnswer AccountService::EnrolComplete(Call& call) {
  Enrolment* enrolment = nullptr;
  const std::string token = call.Text("enrol_token");
  if (auto refused = RefusedEnrolment(token, enrolment)) return *refused;
  if (!enrolment->Factor.TotpConfirmed) return Refuse(409, "enrol_step");
  Account* account = book_.ByPlayer(enrolment->PlayerId);
  // The new factor reaches the account only here, so an enrolment dropped halfway leaves the
  // account able to start over. Clearing the enrolment digest ends the printed code.
  account->TotpSecret = enrolment->Factor.TotpSecret;
  account->RecoveryDigests = enrolment->Factor.RecoveryDigests;
  account->EnrolmentDigest.clear();
  // Erased after the copies, because enrolment points into this entry. The session that follows
  // spares the person a second sign-in.
  book_.Enrolments.erase(Secrets::Digest(token));
  return WireAnswers::Message(200, OpenSession(*account, call.Text("device_name"), call.Text("platform")));
}

// ---- sign-up ----

std::optional<ServerAnswer> AccountService::RefusedSignUp(const std::string& token, SignUp*& signUp) {
  const std::string digest = Secrets::Digest(token);
  // Checked before the lookup, since a resumed sign-up is no longer stored under its old digest.
  // The separate word lets the older client say that the sign-up went on elsewhere.
  if (book_.ResumedSignUps.count(digest) != 0) return Refuse(409, "signup_resumed");
  const auto found = book_.SignUps.find(digest);
  if (found == book_.SignUps.end()) return Refuse(400, "signup_invalid");
  signUp = &found->second;
  return std::nullopt;
}

ServerAnswer AccountService::Signup(Call& call) {
  const std::string inviteCode = call.Text("invite");
  const std::string username = call.Text("username");
  const std::string email = call.Text("email");
  const std::string password = call.Text("password");
  // The invite is tested first, so nobody without a usable one can find out which usernames and
  // addresses are taken.
  const auto invite = std::find_if(book_.Invites.begin(), book_.Invites.end(),
                                   [&](const Invite& known) { return known.Code == inviteCode && known.UsesLeft > 0; });
  if (invite == book_.Invites.end()) return Refuse(400, "invite_invalid");
  if (!IsUsername(username)) return Refuse(400, "username_invalid");
  if (IsReserved(username)) return Refuse(400, "username_reserved");
  // Sign-ups under way hold their name and address as accounts do; otherwise two could finish with
  // the same one. Route has swept the expired ones, so a name is free again when its sign-up
  // lapses.
  const auto inProgress = [&](auto matches) {
    return std::any_of(book_.SignUps.begin(), book_.SignUps.end(),
                       [&](const auto& entry) { return matches(entry.second); });
  };
  if (book_.ByUsername(username) != nullptr ||
      inProgress([&](const SignUp& other) { return Ascii::EqualsIgnoringCase(other.Username, username); })) {
    return Refuse(409, "username_taken");
  }
  if (!IsEmail(email)) return Refuse(400, "email_invalid");
  if (book_.ByEmail(email) != nullptr ||
      inProgress([&](const SignUp& other) { return Ascii::EqualsIgnoringCase(other.Email, email); })) {
    return Refuse(409, "email_taken");
  }
  if (const std::string problem = PasswordProblem(password, username, email); !problem.empty()) {
    return Refuse(400, "password_rejected", problem);
  }
  // A use is spent only after every check has passed, so a refused username or password doesn't
  // cost one.
  --invite->UsesLeft;
  SignUp signUp;
  signUp.Invite = inviteCode;
  signUp.Username = username;
  signUp.Email = email;
  signUp.PasswordHash = Secrets::HashPassword(password);
  const std::string code = Secrets::Digits(8);
  signUp.EmailCodeDigest = Secrets::Digest(code);
  signUp.EmailCodeExpiresAt = Now() + options_.Lives.EmailCode;
  signUp.ExpiresAt = Now() + options_.Lives.SignUp;
  const std::string token = Secrets::Token();
  // The sign-up is moved into the map, so the mail below uses the local email and not the emptied
  // record.
  book_.SignUps[Secrets::Digest(token)] = std::move(signUp);
  SendMail(email, "your Velkorand sign-up code", code);
  return WireAnswers::Message(200, {{"signup_token", token}});
}

ServerAnswer AccountService::VerifyEmail(Call& call) {
  SignUp* signUp = nullptr;
  if (auto refused = RefusedSignUp(call.Text("signup_token"), signUp)) return *refused;
  if (signUp->EmailVerified) return Refuse(409, "signup_step");
  // The code fails from the very second it expires, and a late code gets the same answer as a
  // wrong one.
  if (signUp->EmailCodeExpiresAt <= Now() || Secrets::Digest(call.Text("code")) != signUp->EmailCodeDigest) {
    return Refuse(400, "invalid_code");
  }
  signUp->EmailVerified = true;
  signUp->EmailCodeDigest.clear();
  return Empty();
}

ServerAnswer AccountService::Resend(Call& call) {
  SignUp* signUp = nullptr;
  if (auto refused = RefusedSignUp(call.Text("signup_token"), signUp)) return *refused;
  if (signUp->EmailVerified) return Refuse(409, "signup_step");
  // The new digest replaces the old one, so only the latest mailed code works, with its full life
  // counted from now.
  const std::string code = Secrets::Digits(8);
  signUp->EmailCodeDigest = Secrets::Digest(code);
  signUp->EmailCodeExpiresAt = Now() + options_.Lives.EmailCode;
  SendMail(signUp->Email, "your Velkorand sign-up code", code);
  return Empty();
}

ServerAnswer AccountService::SignupTotp(Call& call) {
  SignUp* signUp = nullptr;
  if (auto refused = RefusedSignUp(call.Text("signup_token"), signUp)) return *refused;
  // The address has to be proven first, and a confirmed authenticator can't be swapped for
  // another.
  if (!signUp->EmailVerified || signUp->Factor.TotpConfirmed) return Refuse(409, "signup_step");
  return WireAnswers::Message(200, DrawSecret(signUp->Factor, signUp->Username));
}

ServerAnswer AccountService::SignupTotpConfirm(Call& call) {
  SignUp* signUp = nullptr;
  if (auto refused = RefusedSignUp(call.Text("signup_token"), signUp)) return *refused;
  if (!signUp->EmailVerified || signUp->Factor.TotpConfirmed || signUp->Factor.TotpSecret.empty()) {
    return Refuse(409, "signup_step");
  }
  // The taken step is kept in the sign-up and SignupComplete copies it to the account, so this
  // code can't be used again for the first sign-in.
  if (!TakeTotp(signUp->Factor.TotpSecret, signUp->LastTotpStep, call.Text("code"))) return Refuse(400, "invalid_code");
  signUp->Factor.TotpConfirmed = true;
  return WireAnswers::Message(200, {{"recovery_codes", IssueRecoveryCodes(signUp->Factor)}});
}

ServerAnswer AccountService::SignupRecoveryCodes(Call& call) {
  SignUp* signUp = nullptr;
  if (auto refused = RefusedSignUp(call.Text("signup_token"), signUp)) return *refused;
  // A confirmed authenticator implies a verified address, because SignupTotpConfirm demands it, so
  // this one test covers both steps.
  if (!signUp->Factor.TotpConfirmed) return Refuse(409, "signup_step");
  return WireAnswers::Message(200, {{"recovery_codes", IssueRecoveryCodes(signUp->Factor)}});
}

ServerAnswer AccountService::SignupComplete(Call& call) {
  SignUp* signUp = nullptr;
  const std::string token = call.Text("signup_token");
  if (auto refused = RefusedSignUp(token, signUp)) return *refused;
  if (!signUp->Factor.TotpConfirmed) return Refuse(409, "signup_step");
  Account account;
  account.PlayerId = "p-" + Secrets::Hex(8);
  account.Username = signUp->Username;
  account.Email = signUp->Email;
  account.PasswordHash = signUp->PasswordHash;
  account.TotpSecret = signUp->Factor.TotpSecret;
  account.LastTotpStep = signUp->LastTotpStep;
  account.RecoveryDigests = signUp->Factor.RecoveryDigests;
  // A configured channel that the catalogue doesn't offer is skipped, so a new account can't hold
  // a grant that leads nowhere. The first one kept becomes the default.
  for (const std::string& channel : options_.NewAccountChannels) {
    if (options_.Offered.DownloadsOrigins.count(channel) != 0) account.Channels.push_back(channel);
  }
  if (!account.Channels.empty()) account.DefaultChannel = account.Channels.front();
  for (const auto& server : options_.Offered.Servers) account.Servers.push_back(server.Id);
  account.CreatedAt = Now();
  // Everything needed has been copied by now; signUp points into the erased entry and must not be
  // used below.
  book_.SignUps.erase(Secrets::Digest(token));
  book_.Accounts.push_back(std::move(account));
  Say("[ACCOUNT] new account " + book_.Accounts.back().Username);
  return WireAnswers::Message(200, OpenSession(book_.Accounts.back(), call.Text("device_name"), call.Text("platform")));
}

ServerAnswer AccountService::Resume(Call& call) {
  const std::string email = call.Text("username");
  const std::string password = call.Text("password");
  if (email.find('@') == std::string::npos) return Refuse(400, "use_email");
  // Address and password find the sign-up when its token is lost, for instance on another device.
  // The address is unique among sign-ups because Signup refuses duplicates, so the first match is
  // the only one.
  const auto found = std::find_if(book_.SignUps.begin(), book_.SignUps.end(), [&](const auto& entry) {
    return Ascii::EqualsIgnoringCase(entry.second.Email, email);
  });
  if (found == book_.SignUps.end() || !Secrets::PasswordMatches(password, found->second.PasswordHash)) {
    return Refuse(401, "invalid_credentials");
  }
  SignUp& signUp = found->second;
  const std::int64_t now = Now();
  if (!signUp.EmailVerified) {
    // The address was never proven: a fresh token and a fresh code, and the old token ends here.
    SignUp moved = std::move(signUp);
    // The old digest has to be copied into the set before the erase, which destroys the key that
    // found refers to.
    book_.ResumedSignUps.insert(found->first);
    book_.SignUps.erase(found);
    const std::string code = Secrets::Digits(8);
    moved.EmailCodeDigest = Secrets::Digest(code);
    moved.EmailCodeExpiresAt = now + options_.Lives.EmailCode;
    const std::string token = Secrets::Token();
    SendMail(moved.Email, "your Velkorand sign-up code", code);
    book_.SignUps[Secrets::Digest(token)] = std::move(moved);
    return WireAnswers::Message(200, {{"signup_token", token}});
  }
  ResumeChallengeState challenge;
  // Here the sign-up stays where it is and its old token keeps working. Only a right code in
  // ResumeConfirm moves it, so knowing the password alone doesn't take it over.
  challenge.SignUpToken = found->first;
  // Once an authenticator is confirmed it has to prove the person; before that a fresh mailed code
  // does.
  challenge.Kind = signUp.Factor.TotpConfirmed ? "totp" : "email";
  challenge.ExpiresAt = now + options_.Lives.Challenge;
  if (challenge.Kind == "email") {
    const std::string code = Secrets::Digits(8);
    challenge.EmailCodeDigest = Secrets::Digest(code);
    SendMail(signUp.Email, "your Velkorand sign-up code", code);
  }
  const std::string token = Secrets::Token();
  // Copied because the challenge is moved into the map on the next line, before the answer needs
  // its kind.
  const std::string kind = challenge.Kind;
  book_.ResumeChallenges[Secrets::Digest(token)] = std::move(challenge);
  return WireAnswers::Message(200, {{"resume_challenge", token}, {"code", kind}});
}

ServerAnswer AccountService::ResumeConfirm(Call& call) {
  const auto found = book_.ResumeChallenges.find(Secrets::Digest(call.Text("resume_challenge")));
  if (found == book_.ResumeChallenges.end()) return Refuse(400, "challenge_invalid");
  // The sign-up may have been completed, expired or resumed under another token since the
  // challenge was made. The challenge is then useless and is erased.
  const auto signUp = book_.SignUps.find(found->second.SignUpToken);
  if (signUp == book_.SignUps.end()) {
    book_.ResumeChallenges.erase(found);
    return Refuse(400, "signup_invalid");
  }
  const std::string code = call.Text("code");
  const bool taken = found->second.Kind == "totp"
                         ? TakeTotp(signUp->second.Factor.TotpSecret, signUp->second.LastTotpStep, code)
                         : Secrets::Digest(code) == found->second.EmailCodeDigest;
  if (!taken) return Refuse(401, "invalid_code");
  // The record is taken out before its entry is erased, and the old digest is noted between the
  // two. The sign-up goes on under a new token with its progress and expiry unchanged.
  SignUp moved = std::move(signUp->second);
  book_.ResumedSignUps.insert(signUp->first);
  book_.SignUps.erase(signUp);
  book_.ResumeChallenges.erase(found);
  // The step tells the client where to go on: 4 when the authenticator is confirmed, 3 when only
  // the address is proven.
  const int step = moved.Factor.TotpConfirmed ? 4 : 3;
  const std::string token = Secrets::Token();
  book_.SignUps[Secrets::Digest(token)] = std::move(moved);
  return WireAnswers::Message(200, {{"signup_token", token}, {"signup_step", step}});
}

// ---- password reset ----

ServerAnswer AccountService::ResetRequest(Call& call) {
  const std::string email = call.Text("email");
  // Makes an entry for unknown addresses too, so the rate limit acts the same with or without an
  // account. The lower-case key lets all spellings of an address share one count.
  ResetCode& reset = book_.ResetCodes[Ascii::Lower(email)];
  const std::int64_t now = Now();
  // The window slides: at second 1000 requests from second 100 or earlier are dropped. Three may
  // remain inside it, and the next is refused without being counted.
  std::erase_if(reset.RequestedAt, [&](std::int64_t at) { return at <= now - kResetWindowSeconds; });
  if (static_cast<int>(reset.RequestedAt.size()) >= kResetRequestsPerWindow) return Refuse(429, "rate_limited");
  reset.RequestedAt.push_back(now);
  // The answer is the same whether the address has an account or not.
  if (Account* account = book_.ByEmail(email)) {
    const std::string code = Secrets::Digits(8);
    reset.CodeDigest = Secrets::Digest(code);
    reset.ExpiresAt = now + options_.Lives.EmailCode;
    SendMail(account->Email, "your Velkorand password reset code", code);
  }
  return Empty();
}

ServerAnswer AccountService::ResetConfirm(Call& call) {
  const std::string email = call.Text("email");
  Account* account = book_.ByEmail(email);
  const auto reset = book_.ResetCodes.find(Ascii::Lower(email));
  // An unknown address, no code asked for, a late code and a wrong code all get the same answer,
  // so none of them shows whether the account exists.
  if (account == nullptr || reset == book_.ResetCodes.end() || reset->second.CodeDigest.empty() ||
      reset->second.ExpiresAt <= Now() || Secrets::Digest(call.Text("code")) != reset->second.CodeDigest) {
    return Refuse(400, "invalid_code");
  }
  if (account->Disabled) return Refuse(403, "account_disabled");
  const std::string newPassword = call.Text("new_password");
  // The password is judged before the second factor, so one that is too weak doesn't use up a
  // recovery code or an authenticator step.
  if (const std::string problem = PasswordProblem(newPassword, account->Username, account->Email); !problem.empty()) {
    return Refuse(400, "password_rejected", problem);
  }
  // The mailed code alone doesn't reset a password: a second factor is needed as well, and without
  // either key the reset is refused. When both are sent, the authenticator code decides.
  const bool factor =
      call.Has("totp_code")       ? TakeTotp(account->TotpSecret, account->LastTotpStep, call.Text("totp_code"))
      : call.Has("recovery_code") ? TakeRecoveryCode(account->RecoveryDigests, call.Text("recovery_code"))
                                  : false;
  if (!factor) return Refuse(401, "invalid_code");
  account->PasswordHash = Secrets::HashPassword(newPassword);
  account->FailedPasswords = 0;
  account->LockedUntil = 0;
  // The mailed code is cleared only on success, so after a mistyped second factor it can be used
  // again until it expires.
  reset->second.CodeDigest.clear();
  // Whoever was signed in with the old password is signed out, including the person resetting it,
  // since no session is opened here.
  for (Session& session : book_.Sessions) {
    if (session.PlayerId == account->PlayerId && !session.Revoked) Revoke(session);
  }
  return Empty();
}

// ---- with the access token ----

ServerAnswer AccountService::Me(Call& call) {
  account::MeAnswer me;
  me.Username = call.Owner->Username;
  if (!call.Owner->DefaultChannel.empty()) me.DefaultChannel = call.Owner->DefaultChannel;
  // The lists are created even when nothing is added, which keeps an empty list distinct from an
  // absent one.
  me.Channels.emplace();
  for (const std::string& channel : call.Owner->Channels) {
    const auto origin = options_.Offered.DownloadsOrigins.find(channel);
    // Grants are stored by id and may outlast the catalogue, for example in a saved book. Those it
    // no longer offers are left out here but stay in the account.
    if (origin != options_.Offered.DownloadsOrigins.end())
      me.Channels->push_back(account::MeChannel{channel, origin->second});
  }
  me.Servers.emplace();
  for (const std::string& id : call.Owner->Servers) {
    const CatalogServer* server = options_.Offered.Server(id);
    if (server == nullptr) continue;
    std::vector<std::optional<std::string>> channels(server->Channels.begin(), server->Channels.end());
    me.Servers->push_back(account::MeServer{server->Id, server->DisplayName, server->PlatformOrigin, channels});
  }
  return ServerAnswer::Json(200, account::AccountJson::Write(me));
}

ServerAnswer AccountService::Devices(Call& call) {
  if (call.Owner->Banned) return Refuse(403, "banned");
  Json devices = Json::array();
  const std::int64_t now = Now();
  for (const Session& session : book_.Sessions) {
    // Shows only sessions that could still be used, the caller's own among them. Revoked and
    // expired records stay in the book but aren't devices any more.
    if (session.PlayerId != call.Owner->PlayerId || session.Revoked || session.ExpiresAt <= now) continue;
    devices.push_back({{"session_id", session.Id},
                       {"device_name", session.DeviceName},
                       {"platform", session.Platform},
                       {"created_at", session.CreatedAt},
                       {"last_used_at", session.LastUsedAt}});
  }
  return WireAnswers::Message(200, {{"devices", devices}});
}

ServerAnswer AccountService::SignOutDevice(Call& call, const std::string& sessionId) {
  Session* session = book_.SessionById(sessionId);
  // Another player's session gets the same 404 as an unknown id, so ids can't be tested for
  // existence.
  if (session == nullptr || session->PlayerId != call.Owner->PlayerId || session->Revoked) {
    return Refuse(404, "device_not_found");
  }
  Revoke(*session);
  return Empty();
}

ServerAnswer AccountService::SignOutEverywhere(Call& call) {
  for (Session& session : book_.Sessions) {
    // The session making the call is revoked as well, so its access token fails on the next
    // request.
    if (session.PlayerId == call.Owner->PlayerId && !session.Revoked) Revoke(session);
  }
  return Empty();
}

ServerAnswer AccountService::NewRecoveryCodes(Call& call) {
  // The access token isn't enough: a fresh authenticator code is required, and it is spent even if
  // the answer is lost.
  if (!TakeTotp(call.Owner->TotpSecret, call.Owner->LastTotpStep, call.Text("code")))
    return Refuse(401, "invalid_code");
  FactorSetup factor;
  const auto codes = IssueRecoveryCodes(factor);
  // The whole list is replaced, so codes left over from the previous set stop working.
  call.Owner->RecoveryDigests = factor.RecoveryDigests;
  return WireAnswers::Message(200, {{"recovery_codes", codes}});
}

ServerAnswer AccountService::DownloadToken(Call& call) {
  if (call.Owner->Banned) return Refuse(403, "banned");
  if (call.Owner->Disabled) return Refuse(403, "account_disabled");
  // Both sides are compared in normalised form, so a difference in case, a final slash or a
  // written port 443 doesn't hide a match.
  const std::string origin = WireAnswers::OriginKey(call.Text("origin"));
  bool served = false;
  Json channels = Json::array();
  for (const auto& [channel, channelOrigin] : options_.Offered.DownloadsOrigins) {
    if (WireAnswers::OriginKey(channelOrigin) != origin) continue;
    // Remembers that the origin serves some channel, granted or not. That separates an unknown
    // origin, 404, from a known one without a grant, 403.
    served = true;
    const auto& granted = call.Owner->Channels;
    if (std::find(granted.begin(), granted.end(), channel) != granted.end()) channels.push_back(channel);
  }
  if (!served) return Refuse(404, "no_downloads");
  if (channels.empty()) return Refuse(403, "not_granted");
  const std::int64_t life = options_.Lives.DownloadToken;
  // One token covers all the granted channels at this origin. The normalised origin is the
  // audience, so whoever checks it has to normalise its own in the same way.
  const std::string token =
      SignedToken({{"typ", "download"}, {"sub", call.Owner->PlayerId}, {"aud", origin}, {"channels", channels}}, life);
  return WireAnswers::Message(200, {{"token", token}, {"expires_at", Now() + life}});
}

ServerAnswer AccountService::ServerToken(Call& call) {
  if (call.Owner->Disabled) return Refuse(403, "account_disabled");
  const std::string serverId = call.Text("server_id");
  const auto& granted = call.Owner->Servers;
  // An unknown server and one that isn't granted get the same answer, so the caller learns nothing
  // about servers outside the grants.
  if (options_.Offered.Server(serverId) == nullptr ||
      std::find(granted.begin(), granted.end(), serverId) == granted.end()) {
    return Refuse(403, "not_granted");
  }
  const std::int64_t life = options_.Lives.ServerToken;
  const std::string token =
      SignedToken({{"typ", "game-server"}, {"sub", call.Owner->PlayerId}, {"aud", serverId}}, life);
  return WireAnswers::Message(200, {{"token", token}, {"expires_at", Now() + life}});
}

ServerAnswer AccountService::RedeemGrantCode(Call& call) {
  if (call.Owner->Disabled) return Refuse(403, "account_disabled");
  const std::string code = call.Text("code");
  const auto grant = std::find_if(book_.GrantCodes.begin(), book_.GrantCodes.end(),
                                  [&](const GrantCode& known) { return known.Code == code; });
  if (grant == book_.GrantCodes.end()) return Refuse(400, "invite_invalid");
  auto& redeemed = call.Owner->RedeemedCodes;
  // Tested before the remaining uses, so someone who redeemed the last use hears that they have it
  // already and not that the code is invalid.
  if (std::find(redeemed.begin(), redeemed.end(), Secrets::Digest(code)) != redeemed.end()) {
    return Refuse(409, "code_already_redeemed");
  }
  if (grant->UsesLeft <= 0) return Refuse(400, "invite_invalid");
  --grant->UsesLeft;
  redeemed.push_back(Secrets::Digest(code));
  // Adds only what is missing, in order, so a grant that overlaps with earlier ones makes no
  // duplicates.
  const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const auto& item : from) {
      if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
    }
  };
  add(call.Owner->Channels, grant->Channels);
  add(call.Owner->Servers, grant->Servers);
  // A default that is already set stays; only an account that had none gets its first channel.
  if (call.Owner->DefaultChannel.empty() && !call.Owner->Channels.empty()) {
    call.Owner->DefaultChannel = call.Owner->Channels.front();
  }
  return Empty();
}

ServerAnswer AccountService::InstallReport(Call& call) {
  const auto text = [&](const char* key) { return call.Has(key) && !call.Text(key).empty(); };
  const std::string install = call.Text("install");
  const std::string run = call.Text("run");
  // The install id has to be exactly 32 lower-case hex digits; upper case is refused.
  const bool installId = install.size() == 32 && install.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!installId || !text("report") || !text("result") || !text("platform") ||
      (run != "install" && run != "update" && run != "repair" && run != "check")) {
    return Refuse(400, "bad_report");
  }
  const std::string report = call.Text("report");
  // Reports are told apart by their report id alone. One sent again gets the same 204 but isn't
  // kept or logged twice, so a client can retry after a lost answer.
  const bool seen = std::any_of(reports_.begin(), reports_.end(),
                                [&](const Json& kept) { return kept["body"].value("report", "") == report; });
  if (!seen) {
    constexpr std::size_t kKeptReports = 1000;
    // At 1000 reports the oldest makes room. Its id is forgotten with it, so the same report sent
    // once more would count as new.
    if (reports_.size() >= kKeptReports) reports_.erase(reports_.begin());
    reports_.push_back({{"player_id", call.Owner->PlayerId}, {"body", call.Body}});
    Say(fmt::format("[ACCOUNT] install report: {} {}{}{}", run, call.Text("result"),
                    call.Has("reason") ? "/" + call.Text("reason") : "",
                    call.Has("version") ? " " + call.Text("version") : ""));
  }
  return Empty();
}

// ---- the demo ----

DemoSeed AccountService::SeedDemo() {
  std::lock_guard lock(mutex_);
  DemoSeed seed;
  seed.Email = "demo@velkorand.test";
  seed.Username = "demo";
  // Drawn anew on each call, because the book holds only a hash and an earlier password couldn't
  // be printed again. The recovery codes below are replaced for the same reason.
  seed.Password = Secrets::GroupedCode();
  Account* demo = book_.ByEmail(seed.Email);
  if (demo == nullptr) {
    book_.Accounts.push_back({});
    demo = &book_.Accounts.back();
    demo->PlayerId = "p-" + Secrets::Hex(8);
    demo->Username = seed.Username;
    demo->Email = seed.Email;
    demo->CreatedAt = Now();
  }
  // An existing secret is kept, so an authenticator set up in an earlier run still works with a
  // saved book.
  if (demo->TotpSecret.empty()) demo->TotpSecret = Base32::Encode(SharedKey::Random(20));
  demo->PasswordHash = Secrets::HashPassword(seed.Password);
  demo->Disabled = demo->DeletionPending = demo->Banned = false;
  demo->FailedPasswords = 0;
  demo->LockedUntil = 0;
  FactorSetup codes;
  seed.RecoveryCodes = IssueRecoveryCodes(codes);
  demo->RecoveryDigests = codes.RecoveryDigests;
  // Adds what is missing without removing anything, so a demo account from a saved book keeps
  // channels it gained by redeeming a code.
  for (const std::string& channel : options_.NewAccountChannels) {
    if (options_.Offered.DownloadsOrigins.count(channel) != 0 &&
        std::find(demo->Channels.begin(), demo->Channels.end(), channel) == demo->Channels.end()) {
      demo->Channels.push_back(channel);
    }
  }
  if (demo->DefaultChannel.empty() && !demo->Channels.empty()) demo->DefaultChannel = demo->Channels.front();
  for (const auto& server : options_.Offered.Servers) {
    if (std::find(demo->Servers.begin(), demo->Servers.end(), server.Id) == demo->Servers.end()) {
      demo->Servers.push_back(server.Id);
    }
  }
  seed.Username = demo->Username;
  seed.TotpSecret = demo->TotpSecret;

  seed.EnrolEmail = "newcomer@velkorand.test";
  seed.EnrolPassword = Secrets::GroupedCode();
  seed.EnrolmentCode = Secrets::GroupedCode(2);
  Account* newcomer = book_.ByEmail(seed.EnrolEmail);
  if (newcomer == nullptr) {
    Account account;
    account.PlayerId = "p-" + Secrets::Hex(8);
    account.Username = "newcomer";
    account.Email = seed.EnrolEmail;
    // The demo's grants are copied before the new account is added, because growing the vector can
    // leave the demo pointer dangling.
    account.Channels = demo->Channels;
    account.DefaultChannel = demo->DefaultChannel;
    account.Servers = demo->Servers;
    account.CreatedAt = Now();
    book_.Accounts.push_back(std::move(account));
    newcomer = &book_.Accounts.back();
  }
  newcomer->PasswordHash = Secrets::HashPassword(seed.EnrolPassword);
  if (newcomer->TotpSecret.empty()) {
    // Replaces the digest of an earlier run, so only the code printed this time works.
    newcomer->EnrolmentDigest = Secrets::Digest(Secrets::Compact(seed.EnrolmentCode));
  } else {
    seed.EnrolmentCode.clear();  // it enrolled before: it signs in with its authenticator now
  }

  seed.Invite = "WELCOME-VELKORAND";
  // An invite already in the book keeps its remaining uses instead of going back to 100; the grant
  // code below follows the same rule.
  if (std::none_of(book_.Invites.begin(), book_.Invites.end(),
                   [&](const Invite& invite) { return invite.Code == seed.Invite; })) {
    book_.Invites.push_back({seed.Invite, 100});
  }
  seed.GrantCode = "BETA-ACCESS";
  // Without a beta channel in the catalogue the code isn't added, since it would grant something
  // the service can't serve.
  if (options_.Offered.DownloadsOrigins.count("beta") != 0 &&
      std::none_of(book_.GrantCodes.begin(), book_.GrantCodes.end(),
                   [&](const GrantCode& code) { return code.Code == seed.GrantCode; })) {
    book_.GrantCodes.push_back({seed.GrantCode, {"beta"}, {}, 100});
  }
  // Seeding doesn't pass through Handle, so it has to save for itself.
  Save();
  return seed;
}

}  // namespace velkorand::tools
