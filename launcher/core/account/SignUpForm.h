#pragma once
// The typed fields of the sign-up wizard, bound two-way, over the one SignUpFlow. Passwords are
// taken out of their fields as soon as they are sent, code boxes are emptied whenever the step
// changes, and a new set of recovery codes must be revealed and ticked as saved again.
//
// UI thread only, like its flow; the form must not outlive the flow.
#include <cstdint>
#include <stop_token>
#include <string>

#include "launcher/core/account/SignUpFlow.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher::core::account {

class SignUpForm {
 public:
  explicit SignUpForm(SignUpFlow& flow);
  ~SignUpForm();
  SignUpForm(const SignUpForm&) = delete;
  SignUpForm& operator=(const SignUpForm&) = delete;

  // The flow the form was made over; the screens read its state.
  SignUpFlow& Flow() const { return flow_; }

  std::string Invite;
  std::string Username;
  std::string Email;  // also the resume step's address
  std::string Password;
  std::string PasswordAgain;
  std::string EmailCode;
  std::string AuthenticatorCode;
  std::string ResumeCode;
  std::string EnrolmentCode;
  bool Saved = false;     // the user ticked that the codes are saved
  bool Revealed = false;  // the codes were revealed
  bool Remember = true;

  void StartSignUp();
  void StartResume();
  void StartEnrolment(const std::string& challenge, const std::string& username, bool remember);
  void Leave();
  void Next() { flow_.SubmitInvite(Invite); }
  void NextToPassword() { flow_.SubmitNames(Username, Email); }
  void BackToInvite() { flow_.BackToInvite(); }
  void BackToNames() { flow_.BackToNames(); }
  void ScanDone() { flow_.ScanDone(); }
  void BackToScan() { flow_.BackToScan(); }
  base::Job CreateAccountAsync(std::stop_token stop);
  base::Job ResumeAsync(std::stop_token stop);
  // Revealed becomes whether the flow holds any code; answers it.
  bool RevealCodes();
  base::Job FinishAsync(std::stop_token stop);
  // The box to focus: 1 invite, 2 username, 3 password, 4 e-mail code, 5 authenticator code,
  // 6 resume address, 7 resume code, 8 enrolment code, 0 none.
  std::int32_t Focus() const;

  // Raised after every Changed of the flow, once the fields were brought in line with it.
  base::Signal<> Changed;

 private:
  // Empties the typed fields before a journey starts; false (and nothing done) while busy.
  bool Fresh(bool remember);
  void FlowChanged();

  SignUpFlow& flow_;
  SignUpStep lastStep_;
  std::uint64_t lastCodes_;
  base::Signal<>::Connection connection_;
};

}  // namespace velkorand::launcher::core::account
