#pragma once
// The state machine behind the sign-up wizard, over three journeys: a new account from an invite
// (names, password, the e-mailed code, the authenticator, the recovery codes, the finish that
// signs in); the resume of an unfinished sign-up (address and password, then an e-mailed or an
// authenticator code, then on where the service says it stopped); and the enrolment of a second
// factor for an account that has none (the enrolment code, then the authenticator onwards). It
// also gives the screens the grouped secret, its QR code and the recovery-codes file text.
//
// UI thread only: every operation, property and Changed. A request sets Busy at once and returns a
// job; the request runs on a worker thread and its answer is applied on the UI thread through the
// invoker, where Changed is raised. While Busy is set every operation is refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/DeviceIdentity.h"
#include "launcher/core/account/QrCode.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::account {

enum class SignUpStep : std::int32_t {
  Invite = 0,             // invite code
  Account = 1,            // username and e-mail address
  Password = 2,           // password twice
  EmailCode = 3,          // the 8-digit code from the e-mail
  Authenticator = 4,      // the secret to scan or type into the authenticator
  AuthenticatorCode = 5,  // the authenticator's current 6-digit code
  RecoveryCodes = 6,      // reveal, save, confirm
  Done = 7,               // signed in
  Resume = 8,             // e-mail address and password of an unfinished sign-up
  ResumeCode = 9,         // the code that proves the resume
  EnrolmentCode = 10,     // the enrolment code of an account without a second factor
  Expired = 11,           // the enrolment ran out or is at another step
  Invalid = 12,           // the sign-up is no longer valid
  Resumed = 13,           // the sign-up was resumed elsewhere
};

class SignUpFlow {
 public:
  static constexpr std::int32_t SignUpMode = 0;  // a new account, or a resume
  static constexpr std::int32_t EnrolMode = 1;

  // No monotonic clock: TokenLife::SystemMonotonic, the reset window clock's own. CodeUsedAt is
  // handed to the sign-in flow, so both must read one clock.
  SignUpFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper, DeviceIdentity device,
             std::shared_ptr<base::UiInvoker> invoker, TokenLife::MonoClock clock = {});
  ~SignUpFlow();
  SignUpFlow(const SignUpFlow&) = delete;
  SignUpFlow& operator=(const SignUpFlow&) = delete;

  SignUpStep Step() const { return step_; }
  std::int32_t Mode() const { return mode_; }
  bool Busy() const { return busy_; }
  const std::string& Message() const { return message_; }
  const std::string& AddressMessage() const { return addressMessage_; }
  const std::string& Note() const { return note_; }
  const std::string& Invite() const { return invite_; }
  const std::string& Username() const { return username_; }
  const std::string& Email() const { return email_; }
  const std::string& Token() const { return token_; }
  const std::string& Challenge() const { return challenge_; }
  const std::string& ResumeKind() const { return resumeKind_; }
  const std::string& Secret() const { return secret_; }
  const std::string& OtpauthUri() const { return otpauthUri_; }
  // The otpauth link as a QR code; none without a link or when it is too long to encode.
  const std::shared_ptr<const QrCode>& OtpauthCode() const { return otpauthCode_; }
  const std::vector<std::string>& RecoveryCodes() const { return recoveryCodes_; }
  // Counts the code sets the flow has held: a new number is another set, even of equal codes.
  std::uint64_t RecoveryCodesIssue() const { return codesIssue_; }
  bool CodesReplaced() const { return codesReplaced_; }
  std::optional<TokenLife::Duration> CodeUsedAt() const { return codeUsedAt_; }
  void SetCodeUsedAt(std::optional<TokenLife::Duration> at) { codeUsedAt_ = at; }
  bool ResumeWantsNextCode() const;

  void Restart(std::int32_t mode, SignUpStep step);
  void StartEnrolment(const std::string& challenge, const std::string& username, bool remember);
  void Leave();
  void SubmitInvite(const std::string& invite);
  void BackToInvite();
  void SubmitNames(const std::string& username, const std::string& email);
  void BackToNames();
  base::Job SubmitAccountAsync(const std::string& username, const std::string& email, const std::string& password,
                               const std::string& passwordAgain, std::stop_token stop);
  base::Job SubmitEmailCodeAsync(const std::string& code, std::stop_token stop);
  base::Job SendNewCodeAsync(std::stop_token stop);
  base::Job DrawSecretAsync(std::stop_token stop);
  void ScanDone();
  void BackToScan();
  base::Job SubmitAuthenticatorCodeAsync(const std::string& code, std::stop_token stop);
  base::Job NewRecoveryCodesAsync(std::stop_token stop);
  base::Job FinishAsync(bool revealed, bool saved, bool remember, std::stop_token stop);
  base::Job SubmitResumeAsync(const std::string& email, const std::string& password, std::stop_token stop);
  base::Job SubmitResumeCodeAsync(const std::string& code, std::stop_token stop);
  base::Job SubmitEnrolmentCodeAsync(const std::string& code, std::stop_token stop);

  // The text in groups of 4 characters with one blank between; the last group may be shorter.
  static std::string Grouped(std::string_view text);
  // The text of the recovery-codes file the user may save (UTF-8, line feeds).
  static std::string RecoveryCodesFile(std::string_view username, const std::vector<std::string>& codes);

  base::Signal<> Changed;

 private:
  struct Landing {
    SignUpStep Step = SignUpStep::Invite;
    std::string Text;
    std::function<void(SignUpFlow&)> Effect = {};  // applied on the UI thread before the step is shown
    bool ResumeCodeRefused = false;           // the text depends on CodeUsedAt, read on landing
  };
  // What a request's work needs to know of the flow, copied on the UI thread.
  struct Context {
    std::shared_ptr<AccountClient> Client;
    std::int32_t Mode = SignUpMode;
    TokenLife::MonoClock Clock;
  };

  template <class T>
  static Landing Refusal(SignUpStep current, const AccountResult<T>& result, std::int32_t mode) {
    return RefusalOf(current, result.Kind, result.Word, result.Detail, result.Message, mode);
  }
  static Landing RefusalOf(SignUpStep current, AccountResultKind kind, const std::string& word,
                           const std::string& detail, const std::string& message, std::int32_t mode);
  static Landing DrawSecret(const Context& context, const std::string& token, std::stop_token stop);
  static Landing DrawCodes(const Context& context, const std::string& token, std::stop_token stop);
  static Landing After(std::function<void(SignUpFlow&)> first, Landing then);

  Context Here() const { return {client_, mode_, clock_}; }
  bool Within(const std::optional<TokenLife::Duration>& at) const;
  base::Job Run(std::function<Landing(std::stop_token)> work, std::stop_token stop);
  void Land(Landing& landing);
  void Show(SignUpStep step, std::string_view text);
  void Forget();
  void SetCodes(std::vector<std::string> codes);

  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<SessionKeeper> keeper_;
  DeviceIdentity device_;
  std::shared_ptr<base::UiInvoker> invoker_;
  TokenLife::MonoClock clock_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // answers of a gone flow land nowhere

  SignUpStep step_ = SignUpStep::Invite;
  std::int32_t mode_ = SignUpMode;
  bool busy_ = false;
  std::string message_;
  std::string addressMessage_;
  std::string note_;
  std::string invite_;
  std::string username_;
  std::string email_;
  std::string token_;
  std::string challenge_;
  std::string resumeKind_;
  std::string secret_;
  std::string otpauthUri_;
  std::shared_ptr<const QrCode> otpauthCode_;
  std::vector<std::string> recoveryCodes_;
  std::uint64_t codesIssue_ = 0;
  bool codesReplaced_ = false;
  std::optional<TokenLife::Duration> codeUsedAt_;
};

}  // namespace velkorand::launcher::core::account
