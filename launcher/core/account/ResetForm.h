#pragma once
// The typed fields of the password-reset screen, bound two-way, over the one ResetFlow. Codes and
// passwords are emptied when the flow returns to the address or finishes, and the passwords also
// when the service refused the new one.
//
// UI thread only, like its flow; the form must not outlive the flow.
#include <cstdint>
#include <stop_token>
#include <string>

#include "launcher/core/account/ResetFlow.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::account {

class ResetForm {
 public:
  explicit ResetForm(ResetFlow& flow);
  ~ResetForm();
  ResetForm(const ResetForm&) = delete;
  ResetForm& operator=(const ResetForm&) = delete;

  // The flow the form was made over; the screens read its state.
  ResetFlow& Flow() const { return flow_; }

  std::string Email;
  std::string Code;
  std::string Password;
  std::string PasswordAgain;
  std::string TotpCode;
  std::string RecoveryCode;

  void Next() { flow_.Next(Code); }
  void NextToFactor() { flow_.NextToFactor(Password, PasswordAgain); }
  void UseRecoveryCode() { flow_.UseFactor(true); }
  void UseApp() { flow_.UseFactor(false); }
  void Back() { flow_.Back(); }
  base::Job ConfirmAsync(std::stop_token stop);
  // Unless the flow is busy: empties the address and starts the flow again. Answers whether the
  // reset that is being left used the authenticator's code, read before the restart forgets it,
  // for the sign-in's AfterReset.
  bool Leave();
  // The box to focus: 1 address, 2 e-mailed code, 3 new password, 4 authenticator code,
  // 5 recovery code, 0 none.
  std::int32_t Focus() const;

  // Raised after every Changed of the flow, once the fields were brought in line with it.
  base::Signal<> Changed;

 private:
  void FlowChanged();

  ResetFlow& flow_;
  base::Signal<>::Connection connection_;
};

}  // namespace velkorand::launcher::core::account
