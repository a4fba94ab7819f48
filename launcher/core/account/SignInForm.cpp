/*
 * Holds what is typed on the sign-in screen and hands it to the sign-in flow. It listens to the
 * flow's change signal from construction to destruction and raises its own after each one.
 */
#include "launcher/core/account/SignInForm.h"

#include <utility>

#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {

SignInForm::SignInForm(SignInFlow& flow) : flow_(flow) {
  connection_ = flow_.Changed.Connect([this] { FlowChanged(); });
}

SignInForm::~SignInForm() { flow_.Changed.Disconnect(connection_); }

base::Job SignInForm::ContinueAsync(std::stop_token stop) {
  const std::string trimmed = TypedText::Trim(Username);
  // Only input that passes these checks empties the password field; otherwise the call still
  // reaches the flow, and the typed password stays.
  if (!flow_.Busy() && !trimmed.empty() && !Password.empty() && trimmed.find('@') != std::string::npos) {
    // The request is about to go out: the field gives its text up first.
    const std::string password = std::exchange(Password, {});
    return flow_.SubmitPasswordAsync(Username, password, Remember, std::move(stop));
  }
  return flow_.SubmitPasswordAsync(Username, Password, Remember, std::move(stop));
}

std::int32_t SignInForm::Focus() const {
  switch (flow_.Step()) {
    case SignInStep::Password: return 1;
    case SignInStep::Code: return 2;
    case SignInStep::RecoveryCode: return 3;
    default: return 0;
  }
}

void SignInForm::FlowChanged() {
  switch (flow_.Step()) {
    case SignInStep::Password:
    case SignInStep::Expired:
    case SignInStep::Locked:
    case SignInStep::Enrol:
    case SignInStep::Done:
      // Cleared before Changed is raised, so listeners already read empty boxes.
      Code.clear();
      RecoveryCode.clear();
      break;
    default: break;
  }
  Changed.Emit();
}

}  // namespace velkorand::launcher::core::account
