#pragma once
// The state machine behind the password-reset screen: the account's address (the service e-mails
// an 8-digit code), then that code, the new password twice and one second factor (the
// authenticator's code or a recovery code), all sent together in one confirmation. The steps
// before the confirmation only check the input here; the service sees nothing but the address
// until then, and the flow never says whether the address has an account.
//
// UI thread only: every operation, property and Changed. A request sets Busy at once and returns a
// job; the request runs on a worker thread and its answer is applied on the UI thread through the
// invoker, where Changed is raised. While Busy is set every operation is refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::account {

enum class ResetStep : std::int32_t {
  Email = 0,        // the account's e-mail address
  Code = 1,         // the 8-digit code from the e-mail
  NewPassword = 2,  // the new password twice
  Factor = 3,       // the authenticator code or a recovery code, then the confirmation
  Done = 4,         // the password is changed
};

class ResetFlow {
 public:
  ResetFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<base::UiInvoker> invoker);
  ~ResetFlow();
  ResetFlow(const ResetFlow&) = delete;
  ResetFlow& operator=(const ResetFlow&) = delete;

  ResetStep Step() const { return step_; }
  bool Busy() const { return busy_; }
  const std::string& Message() const { return message_; }
  const std::string& Note() const { return note_; }
  // The trimmed address the code was sent to.
  const std::string& Email() const { return email_; }
  bool UsesRecovery() const { return usesRecovery_; }
  // Whether the finished reset used the authenticator's code (the sign-in then warns about it).
  bool UsedApp() const { return usedApp_; }
  bool PasswordRejected() const { return passwordRejected_; }

  void Start();
  base::Job RequestAsync(const std::string& address, std::stop_token stop);
  base::Job SendNewCodeAsync(std::stop_token stop);
  void Next(const std::string& code);
  void NextToFactor(const std::string& password, const std::string& passwordAgain);
  void UseFactor(bool byRecoveryCode);
  void Back();
  base::Job ConfirmAsync(const std::string& code, const std::string& password, const std::string& passwordAgain,
                         const std::string& factorCode, std::stop_token stop);

  base::Signal<> Changed;

 private:
  struct Landing {
    ResetStep Step = ResetStep::Email;
    std::string Text;
    std::function<void(ResetFlow&)> Effect = {};  // applied on the UI thread before the step is shown
  };

  static std::string RequestRefusal(const AccountResult<Empty>& result);
  static Landing ConfirmRefusal(const AccountResult<Empty>& result, bool byApp);

  base::Job Run(std::function<Landing(std::stop_token)> work, std::stop_token stop);
  void Land(Landing& landing);
  void Show(ResetStep step, std::string_view text, bool passwordRejected = false);

  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<base::UiInvoker> invoker_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // answers of a gone flow land nowhere

  ResetStep step_ = ResetStep::Email;
  bool busy_ = false;
  std::string message_;
  std::string note_;
  std::string email_;
  bool usesRecovery_ = false;
  bool usedApp_ = false;
  bool passwordRejected_ = false;
};

}  // namespace velkorand::launcher::core::account
