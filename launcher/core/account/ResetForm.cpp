/*
 * Holds what the user types and keeps it in step with the flow: each Changed of the flow first
 * empties the fields that no longer apply, then is passed on to the form's own listeners.
 */
#include "launcher/core/account/ResetForm.h"

#include <utility>

namespace velkorand::launcher::core::account {

ResetForm::ResetForm(ResetFlow& flow) : flow_(flow) {
  connection_ = flow_.Changed.Connect([this] { FlowChanged(); });
}

ResetForm::~ResetForm() { flow_.Changed.Disconnect(connection_); }

base::Job ResetForm::ConfirmAsync(std::stop_token stop) {
  return flow_.ConfirmAsync(Code, Password, PasswordAgain, flow_.UsesRecovery() ? RecoveryCode : TotpCode,
                            std::move(stop));
}

bool ResetForm::Leave() {
  // The restart clears UsedApp; the sign-in needs it to warn that the code was spent.
  const bool usedApp = flow_.UsedApp();
  // Start would do nothing while busy, so the address is kept too. Its Changed reaches
  // FlowChanged, which empties the codes and passwords.
  if (!flow_.Busy()) {
    Email.clear();
    flow_.Start();
  }
  return usedApp;
}

std::int32_t ResetForm::Focus() const {
  switch (flow_.Step()) {
    case ResetStep::Email: return 1;
    case ResetStep::Code: return 2;
    case ResetStep::NewPassword: return 3;
    case ResetStep::Factor: return flow_.UsesRecovery() ? 5 : 4;
    default: return 0;
  }
}

void ResetForm::FlowChanged() {
  switch (flow_.Step()) {
    case ResetStep::Email:
    case ResetStep::Done:
      Code.clear();
      Password.clear();
      PasswordAgain.clear();
      TotpCode.clear();
      RecoveryCode.clear();
      break;
    default:
      // Only the passwords go; both codes stay, so the user needn't retype them to try another
      // password.
      if (flow_.PasswordRejected()) {
        Password.clear();
        PasswordAgain.clear();
      }
      break;
  }
  Changed.Emit();
}

}  // namespace velkorand::launcher::core::account
