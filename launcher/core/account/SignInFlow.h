#pragma once
// The state machine behind the sign-in screen: the e-mail address and password, then the
// authenticator's code or a recovery code, handed to the session keeper once the service accepts
// them; or a stop at Enrol when the account has no second factor yet. After a password reset it
// says what happened and, when the reset used the authenticator's code, warns for 90 seconds that
// the same code won't be taken again.
//
// UI thread only: every operation, property and Changed. A submit sets Busy at once and returns a
// job; its request runs on a worker thread and the answer is applied back on the UI thread through
// the invoker, where Changed is raised. While Busy is set every submit and step change is refused.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/DeviceIdentity.h"
#include "launcher/core/account/IResetWindowClock.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::account {

enum class SignInStep : std::int32_t {
  Password = 0,      // e-mail address, password, remember choice
  Code = 1,          // the authenticator code
  RecoveryCode = 2,  // a recovery code
  Expired = 3,       // the challenge ran out; the user starts again
  Locked = 4,        // too many attempts
  Enrol = 5,         // the account must set up a second factor: the enrolment wizard takes over
  Done = 6,          // signed in
};

class SignInFlow {
 public:
  static constexpr std::chrono::seconds ResetWindow{90};
  static constexpr std::string_view AddressText = "Log in with your email address, not your username.";

  // No clock: SystemResetWindowClock.
  SignInFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper, DeviceIdentity device,
             std::shared_ptr<base::UiInvoker> invoker, std::shared_ptr<IResetWindowClock> clock = nullptr);
  ~SignInFlow();
  SignInFlow(const SignInFlow&) = delete;
  SignInFlow& operator=(const SignInFlow&) = delete;

  SignInStep Step() const { return step_; }
  const std::string& Message() const { return message_; }
  const std::string& AddressMessage() const { return addressMessage_; }
  bool ShowsWebsiteLink() const { return showsWebsiteLink_; }
  bool Busy() const { return busy_; }
  const std::string& Challenge() const { return challenge_; }
  const std::string& Username() const { return username_; }
  bool Remember() const { return remember_; }
  std::optional<TokenLife::Duration> ResetAt() const { return resetAt_; }
  // When an authenticator code was last used elsewhere, on the reset window clock's monotonic
  // clock; the account screens copy it from the sign-up flow when the wizard hands back.
  std::optional<TokenLife::Duration> CodeUsedAt() const { return codeUsedAt_; }
  void SetCodeUsedAt(std::optional<TokenLife::Duration> at) { codeUsedAt_ = at; }
  // Challenge while the step is Enrol, else empty.
  std::string EnrolChallenge() const;
  // The passing notice the screen shows when there is no message.
  std::string Note() const;

  base::Job SubmitPasswordAsync(const std::string& email, const std::string& password, bool remember,
                                std::stop_token stop);
  base::Job SubmitCodeAsync(const std::string& code, std::stop_token stop);
  base::Job SubmitRecoveryCodeAsync(const std::string& recoveryCode, std::stop_token stop);
  void UseRecoveryCode();
  void UseApp();
  void StartAgain();
  // Entered from a finished password reset, which may have used the authenticator's code.
  void AfterReset(bool usedCode);
  // Ends the reset window and forgets CodeUsedAt (the user moved on).
  void ForgetReset();

  base::Signal<> Changed;

 private:
  struct Landing {
    SignInStep Step = SignInStep::Password;
    std::string Text;
    std::function<void(SignInFlow&)> Effect = {};  // applied on the UI thread before the step is shown
    bool CodeRefused = false;                 // the text depends on the reset window, read on landing
  };

  template <class T>
  static Landing Refusal(SignInStep current, const AccountResult<T>& result) {
    return RefusalOf(current, result.Kind, result.Word, result.Detail, result.Message);
  }
  static Landing RefusalOf(SignInStep current, AccountResultKind kind, const std::string& word,
                           const std::string& detail, const std::string& message);
  static Landing Finish(const AccountResult<LoginAnswer>& result, SignInStep current, std::string_view wrongCode,
                        SessionKeeper& keeper, const std::string& username, bool remember, std::stop_token stop);

  base::Job Run(std::function<Landing(std::stop_token)> work, std::stop_token stop);
  void Land(Landing& landing);
  void Show(SignInStep step, std::string_view text);
  void EndResetWindow();
  bool Within(const std::optional<TokenLife::Duration>& at) const;
  bool WindowOpen() const { return Within(resetAt_); }
  std::string CodeRefusedText() const;

  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<SessionKeeper> keeper_;
  DeviceIdentity device_;
  std::shared_ptr<base::UiInvoker> invoker_;
  std::shared_ptr<IResetWindowClock> clock_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // answers of a gone flow land nowhere

  SignInStep step_ = SignInStep::Password;
  std::string message_;
  std::string addressMessage_;
  bool showsWebsiteLink_ = false;
  bool pendingWebsiteLink_ = false;
  bool busy_ = false;
  std::string challenge_;
  std::string username_;
  bool remember_ = true;
  bool afterReset_ = false;
  std::optional<TokenLife::Duration> resetAt_;
  std::optional<TokenLife::Duration> codeUsedAt_;
  std::unique_ptr<IResetWindowTimer> windowTimer_;
  std::uint64_t generation_ = 0;
};

}  // namespace velkorand::launcher::core::account
