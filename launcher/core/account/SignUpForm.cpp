/*
 * Keeps what the user types during sign-up and passes it to the one flow, which holds the current
 * step. The three starts and Leave go through Fresh first, so a busy flow leaves both the fields
 * and the journey as they were. Control comes back through the flow's Changed signal: FlowChanged
 * compares the step and the recovery codes' issue with the last ones seen, clears what no longer
 * applies and then raises the form's own Changed.
 */
#include "launcher/core/account/SignUpForm.h"

#include <utility>

#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {

SignUpForm::SignUpForm(SignUpFlow& flow)
    : flow_(flow), lastStep_(flow.Step()), lastCodes_(flow.RecoveryCodesIssue()) {
  // The callback captures this, so the destructor has to disconnect it before the form goes.
  connection_ = flow_.Changed.Connect([this] { FlowChanged(); });
}

SignUpForm::~SignUpForm() { flow_.Changed.Disconnect(connection_); }

void SignUpForm::StartSignUp() {
  if (Fresh(true)) flow_.Restart(SignUpFlow::SignUpMode, SignUpStep::Invite);
}

void SignUpForm::StartResume() {
  if (Fresh(true)) flow_.Restart(SignUpFlow::SignUpMode, SignUpStep::Resume);
}

void SignUpForm::StartEnrolment(const std::string& challenge, const std::string& username, bool remember) {
  if (Fresh(remember)) flow_.StartEnrolment(challenge, username, remember);
}

void SignUpForm::Leave() {
  if (Fresh(true)) flow_.Leave();
}

base::Job SignUpForm::CreateAccountAsync(std::stop_token stop) {
  // The passwords leave their boxes only if these checks hold. Otherwise, for instance when the
  // two differ, the flow gets copies of the same fields and the typed text stays.
  if (!flow_.Busy() && !TypedText::Trim(Username).empty() && !TypedText::Trim(Email).empty() && !Password.empty() &&
      Password == PasswordAgain) {
    // The request is about to go out: the fields give their text up first.
    const std::string password = std::exchange(Password, {});
    const std::string again = std::exchange(PasswordAgain, {});
    return flow_.SubmitAccountAsync(Username, Email, password, again, std::move(stop));
  }
  return flow_.SubmitAccountAsync(Username, Email, Password, PasswordAgain, std::move(stop));
}

base::Job SignUpForm::ResumeAsync(std::stop_token stop) {
  const std::string address = TypedText::Trim(Email);
  // An address without an @ keeps the password in its box. The trimmed copy serves only this
  // check; the flow is given Email as typed.
  if (!flow_.Busy() && !address.empty() && !Password.empty() && address.find('@') != std::string::npos) {
    const std::string password = std::exchange(Password, {});
    return flow_.SubmitResumeAsync(Email, password, std::move(stop));
  }
  return flow_.SubmitResumeAsync(Email, Password, std::move(stop));
}

bool SignUpForm::RevealCodes() {
  Revealed = !flow_.RecoveryCodes().empty();
  return Revealed;
}

base::Job SignUpForm::FinishAsync(std::stop_token stop) {
  return flow_.FinishAsync(Revealed, Saved, Remember, std::move(stop));
}

std::int32_t SignUpForm::Focus() const {
  switch (flow_.Step()) {
    case SignUpStep::Invite: return 1;
    case SignUpStep::Account: return 2;
    case SignUpStep::Password: return 3;
    case SignUpStep::EmailCode: return 4;
    case SignUpStep::AuthenticatorCode: return 5;
    case SignUpStep::Resume: return 6;
    case SignUpStep::ResumeCode: return 7;
    case SignUpStep::EnrolmentCode: return 8;
    default: return 0;
  }
}

bool SignUpForm::Fresh(bool remember) {
  // The code boxes, Saved and Revealed aren't reset here but in FlowChanged, when the step or the
  // issue changes.
  if (flow_.Busy()) return false;
  Invite.clear();
  Username.clear();
  Email.clear();
  Password.clear();
  PasswordAgain.clear();
  Remember = remember;
  return true;
}

void SignUpForm::FlowChanged() {
  const SignUpStep step = flow_.Step();
  if (step != lastStep_) {
    lastStep_ = step;
    EmailCode.clear();
    AuthenticatorCode.clear();
    ResumeCode.clear();
    EnrolmentCode.clear();
    // This depends on the order of SignUpStep's values: the invite is kept up to and including
    // Password and dropped at any greater step.
    if (step > SignUpStep::Password) Invite.clear();
    if (step == SignUpStep::Done) {
      Username.clear();
      Email.clear();
    }
  }
  // Checked apart from the step, so a new issue clears both ticks even when the step stays the
  // same.
  if (flow_.RecoveryCodesIssue() != lastCodes_) {
    lastCodes_ = flow_.RecoveryCodesIssue();
    Saved = false;
    Revealed = false;
  }
  Changed.Emit();
}

}  // namespace velkorand::launcher::core::account
