#pragma once
// The account stand-in: the account service API under /api/v1/ as the launcher's account client
// speaks it, over an AccountBook. It checks passwords, authenticator codes (RFC 6238, each step's
// code taken once) and recovery codes; runs sign-ups with invites and e-mailed codes, enrolments,
// resumes and password resets; opens sessions whose refresh tokens rotate (a spent refresh token
// offered again revokes its session); lists and signs out devices; answers the account's grants,
// whose channels point at the downloads stand-in and whose servers at the platform stand-in;
// issues download and game-server tokens as short-lived signed JWTs with a "jti"; redeems grant
// codes; and keeps install reports. "E-mails" go to the service's console and its outbox.
//
// Handle runs on the server's connection threads; one lock guards the book, so requests are
// answered one at a time. The other members may be called from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/account-service/AccountBook.h"
#include "tools/service-kit/AnswerSwitch.h"
#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tools {

struct Lifetimes {
  std::int64_t AccessToken = 900;
  std::int64_t Session = 30 * 86400;
  std::int64_t DownloadToken = 900;
  std::int64_t ServerToken = 300;
  std::int64_t Challenge = 300;
  std::int64_t EmailCode = 900;
  std::int64_t SignUp = 86400;
};

struct AccountServiceOptions {
  Catalog Offered;
  // What a new account is granted; its first channel is its default.
  std::vector<std::string> NewAccountChannels = {"live"};
  std::vector<std::uint8_t> TokenKey;              // signs download and game-server tokens
  std::optional<std::filesystem::path> StatePath;  // none: nothing is saved
  Lifetimes Lives;
  std::function<std::chrono::system_clock::time_point()> Clock;  // none: the system's
  std::function<void(std::string_view line)> Log;                // none: nothing is logged
};

// What the seeded demo accounts and codes are, to print at start.
struct DemoSeed {
  std::string Email;
  std::string Username;
  std::string Password;
  std::string TotpSecret;
  std::vector<std::string> RecoveryCodes;
  std::string EnrolEmail;  // an account without a second factor yet
  std::string EnrolPassword;
  std::string EnrolmentCode;
  std::string Invite;
  std::string GrantCode;
};

struct Mail {
  std::string To;
  std::string Subject;
  std::string Code;
};

class AccountService {
 public:
  explicit AccountService(AccountServiceOptions options);

  // The service's own origin, named as the issuer of its tokens; set once the server knows its port.
  void SetOrigin(const std::string& origin);
  AnswerSwitch& Answers() { return answers_; }

  void Handle(const ServerRequest& request, HttpExchange& exchange);

  // Makes (or renews) the demo account "demo@velkorand.test", an account waiting to enrol a
  // second factor, an invite and a grant code. Keeps a saved demo account's authenticator secret,
  // so an authenticator set up earlier goes on working; its password and recovery codes are new.
  DemoSeed SeedDemo();

  std::vector<Mail> Mails() const;
  std::vector<nlohmann::ordered_json> InstallReports() const;
  // Changes an account as an operator would (disable, ban, grant); false when there is none.
  bool Change(const std::string& email, const std::function<void(Account&)>& change);

 private:
  struct Call;
  using Json = nlohmann::ordered_json;

  ServerAnswer Route(const ServerRequest& request);

  // Sign-in and sessions.
  ServerAnswer Password(Call& call);
  ServerAnswer SecondFactor(Call& call);
  ServerAnswer Refresh(Call& call);
  // Enrolment of a second factor.
  ServerAnswer EnrolTotp(Call& call);
  ServerAnswer EnrolTotpConfirm(Call& call);
  ServerAnswer EnrolRecoveryCodes(Call& call);
  ServerAnswer EnrolComplete(Call& call);
  // Sign-up.
  ServerAnswer Signup(Call& call);
  ServerAnswer VerifyEmail(Call& call);
  ServerAnswer Resend(Call& call);
  ServerAnswer SignupTotp(Call& call);
  ServerAnswer SignupTotpConfirm(Call& call);
  ServerAnswer SignupRecoveryCodes(Call& call);
  ServerAnswer SignupComplete(Call& call);
  ServerAnswer Resume(Call& call);
  ServerAnswer ResumeConfirm(Call& call);
  // Password reset.
  ServerAnswer ResetRequest(Call& call);
  ServerAnswer ResetConfirm(Call& call);
  // With the access token.
  ServerAnswer Me(Call& call);
  ServerAnswer Devices(Call& call);
  ServerAnswer SignOutDevice(Call& call, const std::string& sessionId);
  ServerAnswer SignOutEverywhere(Call& call);
  ServerAnswer NewRecoveryCodes(Call& call);
  ServerAnswer DownloadToken(Call& call);
  ServerAnswer ServerToken(Call& call);
  ServerAnswer RedeemGrantCode(Call& call);
  ServerAnswer InstallReport(Call& call);

  std::int64_t Now() const;
  Json OpenSession(Account& account, const std::string& deviceName, const std::string& platform);
  void Revoke(Session& session);
  // Takes an authenticator code for the secret once: the step it belongs to must lie after the
  // last one taken, within one step of now.
  bool TakeTotp(const std::string& secret, std::int64_t& lastStep, const std::string& code) const;
  bool TakeRecoveryCode(std::vector<std::string>& digests, const std::string& code) const;
  std::vector<std::string> IssueRecoveryCodes(FactorSetup& factor) const;
  Json DrawSecret(FactorSetup& factor, const std::string& username) const;
  void SendMail(const std::string& to, const std::string& subject, const std::string& code);
  std::string SignedToken(Json claims, std::int64_t life);
  std::optional<ServerAnswer> RefusedSignUp(const std::string& token, SignUp*& signUp);
  std::optional<ServerAnswer> RefusedEnrolment(const std::string& token, Enrolment*& enrolment);
  void Save();
  void Say(const std::string& line) const;

  AccountServiceOptions options_;
  AnswerSwitch answers_;
  mutable std::mutex mutex_;
  AccountBook book_;
  std::string origin_;
  std::vector<Mail> mails_;
  std::vector<Json> reports_;
};

}  // namespace velkorand::tools
