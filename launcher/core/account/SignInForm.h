#pragma once
// The typed fields of the sign-in screen, bound two-way, over the one SignInFlow. The password is
// taken out of its field as soon as it is sent, and the code boxes are emptied whenever the flow
// leaves the code steps, so nothing typed lingers on screen longer than it is needed.
//
// UI thread only, like its flow; the form must not outlive the flow.
#include <cstdint>
#include <stop_token>
#include <string>

#include "launcher/core/account/SignInFlow.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::account {

class SignInForm {
 public:
  explicit SignInForm(SignInFlow& flow);
  ~SignInForm();
  SignInForm(const SignInForm&) = delete;
  SignInForm& operator=(const SignInForm&) = delete;

  // The flow the form was made over; the screens read its state.
  SignInFlow& Flow() const { return flow_; }

  std::string Username;  // the e-mail box
  std::string Password;
  std::string Code;
  std::string RecoveryCode;
  bool Remember = true;

  // Submits Username, Password and Remember.
  base::Job ContinueAsync(std::stop_token stop);
  void UseRecoveryCode() { flow_.UseRecoveryCode(); }
  void UseApp() { flow_.UseApp(); }
  void StartAgain() { flow_.StartAgain(); }
  // The box to focus: 1 e-mail, 2 code, 3 recovery code, 0 none.
  std::int32_t Focus() const;

  // Raised after every Changed of the flow, once the code boxes were cleared.
  base::Signal<> Changed;

 private:
  void FlowChanged();

  SignInFlow& flow_;
  base::Signal<>::Connection connection_;
};

}  // namespace velkorand::launcher::core::account
