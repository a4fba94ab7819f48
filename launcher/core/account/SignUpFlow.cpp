/*
 * Moves one user through sign-up, resume or enrolment, one step at a time. Each operation checks
 * its input on the UI thread, and those that need the service pass a work function to Run, which
 * sets busy_ and has it run on a worker. The work sees only copied values and returns a Landing:
 * the next step, a text and an optional effect on the flow. Land applies that effect, and Show
 * then sets the step and wipes whatever secrets, tokens and codes the new step may not hold. A
 * step is therefore changed only through Show.
 */
#include "launcher/core/account/SignUpFlow.h"

#include <fmt/format.h>
#include <span>
#include <stdexcept>
#include <utility>

#include "launcher/core/account/AccountText.h"
#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/FlowCall.h"
#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {
namespace {

// Show compares its text with this one to choose the message field, so the wording may change but
// the constant must stay the single source of it.
constexpr std::string_view kAddress = "Log in with your email address, not your username.";
constexpr std::string_view kUnreadable = "The server's answer couldn't be read.";
constexpr std::string_view kEightDigits = "Enter the 8 digits from the email.";
constexpr std::string_view kSixDigits = "Enter the 6 digits your authenticator app shows.";
constexpr std::string_view kWrongEmailCode = "That code didn't work. Check the email, or send a new code.";
constexpr std::string_view kWrongAppCode = "That code didn't work. Check your authenticator and try again.";
constexpr std::string_view kNamesMissing = "Enter a username and an email address.";
constexpr std::string_view kAddressAndPassword = "Enter your email address and password.";
// How long after an accepted authenticator code a refused resume code gets the advice to wait for
// the next one; Within applies it.
constexpr std::chrono::seconds kCodeWindow{90};

bool HasAt(const std::string& text) { return text.find('@') != std::string::npos; }

// Gives null for an empty link as well as for one that can't be encoded, so a null code is not an
// error for the caller. The byte view borrows from uri and is only used during the Encode call.
std::shared_ptr<const QrCode> CodeFor(const std::string& uri) {
  if (uri.empty()) return nullptr;
  try {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(uri.data());
    return std::make_shared<const QrCode>(QrCode::Encode(std::span<const std::uint8_t>(bytes, uri.size())));
  } catch (const std::invalid_argument&) {
    return nullptr;  // too long for the symbols we draw: the grouped secret is still shown
  }
}

}  // namespace

SignUpFlow::SignUpFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper,
                       DeviceIdentity device, std::shared_ptr<base::UiInvoker> invoker, TokenLife::MonoClock clock)
    : client_(std::move(client)),
      keeper_(std::move(keeper)),
      device_(std::move(device)),
      invoker_(std::move(invoker)),
      clock_(clock ? std::move(clock) : TokenLife::MonoClock(&TokenLife::SystemMonotonic)) {}

SignUpFlow::~SignUpFlow() = default;

// True only for a resume proved by the authenticator. A code sent by e-mail has no next code to
// wait for, so the time of the last use doesn't matter there.
bool SignUpFlow::ResumeWantsNextCode() const {
  return step_ == SignUpStep::ResumeCode && resumeKind_ == "totp" && Within(codeUsedAt_);
}

// ---- steps without a request ----

void SignUpFlow::Restart(std::int32_t mode, SignUpStep step) {
  // Forget comes before Show, so the signal Show raises finds no fields of the earlier journey.
  // codeUsedAt_ is not among the forgotten fields: a resume begun right after an interrupted
  // sign-up still knows that a code was just used.
  if (busy_) return;
  Forget();
  mode_ = mode;
  Show(step, {});
}

void SignUpFlow::StartEnrolment(const std::string& challenge, const std::string& username, bool /*remember*/) {
  // The remember choice stays with the form, which hands it to the finish.
  if (busy_) return;
  Forget();
  mode_ = EnrolMode;
  // Set after Forget, which empties both fields, and before Show, which keeps the challenge
  // because EnrolmentCode is one of the two steps allowed to hold it.
  challenge_ = challenge;
  username_ = username;
  Show(SignUpStep::EnrolmentCode, {});
}

void SignUpFlow::Leave() { Restart(SignUpMode, SignUpStep::Invite); }

void SignUpFlow::SubmitInvite(const std::string& invite) {
  if (busy_) return;
  std::string trimmed = TypedText::Trim(invite);
  // An empty entry leaves an earlier invite_ as it was. Nothing is asked of the service here: the
  // invite is first sent along with the names and password in SubmitAccountAsync.
  if (trimmed.empty()) return Show(SignUpStep::Invite, "Enter your invite code.");
  invite_ = std::move(trimmed);
  Show(SignUpStep::Account, {});
}

void SignUpFlow::BackToInvite() {
  if (!busy_) Show(SignUpStep::Invite, {});
}

void SignUpFlow::SubmitNames(const std::string& username, const std::string& email) {
  if (busy_) return;
  // The names are only tested, not stored. SubmitAccountAsync receives them again, and username_
  // and email_ are filled once the service has accepted them.
  if (TypedText::Trim(username).empty() || TypedText::Trim(email).empty()) return Show(SignUpStep::Account, kNamesMissing);
  Show(SignUpStep::Password, {});
}

void SignUpFlow::BackToNames() {
  if (!busy_) Show(SignUpStep::Account, {});
}

void SignUpFlow::ScanDone() {
  // Without a drawn secret there is nothing to scan, so after a failed draw the step stays at
  // Authenticator until DrawSecretAsync succeeds.
  if (!busy_ && step_ == SignUpStep::Authenticator && !secret_.empty()) Show(SignUpStep::AuthenticatorCode, {});
}

void SignUpFlow::BackToScan() {
  if (!busy_ && step_ == SignUpStep::AuthenticatorCode) Show(SignUpStep::Authenticator, {});
}

// ---- the new account ----

base::Job SignUpFlow::SubmitAccountAsync(const std::string& username, const std::string& email,
                                         const std::string& password, const std::string& passwordAgain,
                                         std::stop_token stop) {
  // Each failed check shows the step that owns the faulty field: missing names go back to Account,
  // password trouble to Password. Name and address are sent trimmed, while the password is
  // compared and sent exactly as typed.
  if (busy_) return base::Job::Completed();
  std::string name = TypedText::Trim(username);
  std::string address = TypedText::Trim(email);
  if (name.empty() || address.empty()) {
    Show(SignUpStep::Account, kNamesMissing);
    return base::Job::Completed();
  }
  if (password.empty()) {
    Show(SignUpStep::Password, "Enter a password, twice.");
    return base::Job::Completed();
  }
  if (password != passwordAgain) {
    Show(SignUpStep::Password, "The two passwords don't match.");
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), current = step_, invite = invite_, name, address, password](std::stop_token token) {
        const auto result = context.Client->SignupAsync(invite, name, address, password, token);
        if (!result.IsOk()) return Refusal(current, result, context.Mode);
        // An accepted answer without a token counts as unreadable, since the operations that
        // follow return at once while token_ is empty and the user would be stuck at the e-mail
        // code.
        if (result.Value->SignupToken.empty()) return Landing{current, std::string(kUnreadable)};
        return Landing{SignUpStep::EmailCode, {}, [signupToken = result.Value->SignupToken, name, address](SignUpFlow& flow) {
                         flow.token_ = signupToken;
                         flow.username_ = name;
                         flow.email_ = address;
                         // The invite is dropped only once the service has accepted it. After a
                         // refusal such as a taken username it is still there for the next try.
                         flow.invite_.clear();
                       }};
      },
      std::move(stop));
}

base::Job SignUpFlow::SubmitEmailCodeAsync(const std::string& code, std::stop_token stop) {
  if (busy_ || token_.empty()) return base::Job::Completed();
  std::string compact = TypedText::Compact(code);
  if (!TypedText::IsDigits(compact, 8)) {
    Show(SignUpStep::EmailCode, kEightDigits);
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), current = step_, signupToken = token_, compact](std::stop_token token) {
        const auto result = context.Client->VerifyEmailAsync(signupToken, compact, token);
        // The secret is drawn in the same job, so busy_ stays set across both requests. If the
        // draw fails, the landing is still at Authenticator, as the address is already verified,
        // and DrawSecretAsync can repeat the draw with the same token_.
        if (result.IsOk()) return DrawSecret(context, signupToken, token);
        if (result.Kind == AccountResultKind::Refused && result.Word == "invalid_code") {
          return Landing{SignUpStep::EmailCode, std::string(kWrongEmailCode)};
        }
        return Refusal(current, result, context.Mode);
      },
      std::move(stop));
}

base::Job SignUpFlow::SendNewCodeAsync(std::stop_token stop) {
  if (busy_ || token_.empty() || step_ != SignUpStep::EmailCode) return base::Job::Completed();
  return Run(
      [context = Here(), signupToken = token_](std::stop_token token) {
        const auto result = context.Client->ResendAsync(signupToken, token);
        if (!result.IsOk()) return Refusal(SignUpStep::EmailCode, result, context.Mode);
        // The note survives because the step doesn't change: Run cleared the old one, the effect
        // writes the new one, and Show clears it only when moving to another step.
        return Landing{SignUpStep::EmailCode, {},
                       [](SignUpFlow& flow) { flow.note_ = "A new code is on its way. It replaces the last one."; }};
      },
      std::move(stop));
}

base::Job SignUpFlow::DrawSecretAsync(std::stop_token stop) {
  if (busy_ || token_.empty() || step_ != SignUpStep::Authenticator) return base::Job::Completed();
  return Run([context = Here(), enrolToken = token_](std::stop_token token) {
    return DrawSecret(context, enrolToken, std::move(token));
  }, std::move(stop));
}

base::Job SignUpFlow::SubmitAuthenticatorCodeAsync(const std::string& code, std::stop_token stop) {
  if (busy_ || token_.empty() || secret_.empty()) return base::Job::Completed();
  // A code may be entered on either authenticator step, and errors are shown on the one the user
  // is on. No other step gets here, because Show empties secret_ outside these two.
  const SignUpStep current = step_ == SignUpStep::Authenticator ? SignUpStep::Authenticator : SignUpStep::AuthenticatorCode;
  std::string compact = TypedText::Compact(code);
  if (!TypedText::IsDigits(compact, 6)) {
    Show(current, kSixDigits);
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), current, stepToken = token_, compact](std::stop_token token) {
        const auto result = context.Mode == EnrolMode
                                ? context.Client->EnrolTotpConfirmAsync(stepToken, compact, token)
                                : context.Client->SignupTotpConfirmAsync(stepToken, compact, token);
        // Read on the worker as soon as the answer is in, before DrawCodes may spend time on
        // another request, so the window counts from the code's use. The clock is thus called from
        // the worker as well as from the UI thread.
        const TokenLife::Duration now = context.Clock();
        if (result.IsOk()) {
          return Landing{SignUpStep::RecoveryCodes, {}, [now, codes = result.Value->Codes](SignUpFlow& flow) {
                           flow.codeUsedAt_ = now;
                           flow.SetCodes(codes);
                           // These are the first codes issued for the account; a set fetched by
                           // DrawCodes marks itself as a replacement instead.
                           flow.codesReplaced_ = false;
                         }};
        }
        if (result.Kind == AccountResultKind::Refused) {
          if (result.Word == "invalid_code") return Landing{current, std::string(kWrongAppCode)};
          // The service took a code for this step already (its first answer was lost): the code
          // was used, and the codes it issued then are gone with that answer, so ask for new ones.
          if (result.Word == "signup_step" || result.Word == "enrol_step") {
            // These two words are caught here before Refusal, which would send the user to Resume
            // or Expired. Should DrawCodes fail, the use time is still recorded and
            // NewRecoveryCodesAsync can ask again from the RecoveryCodes step.
            return After([now](SignUpFlow& flow) { flow.codeUsedAt_ = now; }, DrawCodes(context, stepToken, token));
          }
        }
        return Refusal(current, result, context.Mode);
      },
      std::move(stop));
}

base::Job SignUpFlow::NewRecoveryCodesAsync(std::stop_token stop) {
  if (busy_ || token_.empty() || step_ != SignUpStep::RecoveryCodes) return base::Job::Completed();
  return Run([context = Here(), stepToken = token_](std::stop_token token) {
    return DrawCodes(context, stepToken, std::move(token));
  }, std::move(stop));
}

base::Job SignUpFlow::FinishAsync(bool revealed, bool saved, bool remember, std::stop_token stop) {
  // An empty code list blocks the finish, so a sign-up whose codes failed to load can't be
  // completed before NewRecoveryCodesAsync has brought a set.
  if (busy_ || token_.empty() || step_ != SignUpStep::RecoveryCodes || recoveryCodes_.empty()) {
    return base::Job::Completed();
  }
  if (!revealed) {
    Show(SignUpStep::RecoveryCodes, "Reveal the codes first.");
    return base::Job::Completed();
  }
  if (!saved) {
    Show(SignUpStep::RecoveryCodes, "Tick that you've saved your recovery codes first.");
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), keeper = keeper_, device = device_, stepToken = token_, username = username_,
       remember](std::stop_token token) {
        const auto result = context.Mode == EnrolMode
                                ? context.Client->EnrolCompleteAsync(stepToken, device, remember, token)
                                : context.Client->SignupCompleteAsync(stepToken, device, remember, token);
        if (!result.IsOk()) return Refusal(SignUpStep::RecoveryCodes, result, context.Mode);
        // Runs on the worker, after the service has completed the account. The step is Done even
        // if the keeper reports a problem, whose text becomes the message there, because the
        // completion itself can't be repeated with the cleared token.
        const KeeperOutcome outcome = keeper->AdoptAsync(*result.Value, username, remember, token);
        return Landing{SignUpStep::Done, outcome.Problem, [](SignUpFlow& flow) { flow.token_.clear(); }};
      },
      std::move(stop));
}

// ---- resuming ----

base::Job SignUpFlow::SubmitResumeAsync(const std::string& email, const std::string& password, std::stop_token stop) {
  if (busy_) return base::Job::Completed();
  std::string address = TypedText::Trim(email);
  if (address.empty() || password.empty()) {
    Show(SignUpStep::Resume, kAddressAndPassword);
    return base::Job::Completed();
  }
  if (!HasAt(address)) {
    Show(SignUpStep::Resume, kAddress);
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), current = step_, address, password](std::stop_token token) {
        const auto result = context.Client->ResumeAsync(address, password, token);
        if (!result.IsOk()) return Refusal(current, result, context.Mode);
        const ResumeAnswer& answer = *result.Value;
        // A sign-up token wins over a challenge if the answer holds both. username_ takes the
        // address in either case, and FinishAsync later hands that to the keeper.
        if (answer.SignupToken && !answer.SignupToken->empty()) {
          // The address was never verified: the journey goes on at the e-mailed code.
          return Landing{SignUpStep::EmailCode, {}, [signupToken = *answer.SignupToken, address](SignUpFlow& flow) {
                           flow.token_ = signupToken;
                           flow.username_ = address;
                         }};
        }
        // The kind must be one of the two known ones, because it decides how many digits
        // SubmitResumeCodeAsync accepts: 8 for "email", 6 for "totp". Anything else ends as an
        // unreadable answer at Resume.
        if (answer.ResumeChallenge && !answer.ResumeChallenge->empty() && answer.Code &&
            (*answer.Code == "email" || *answer.Code == "totp")) {
          return Landing{SignUpStep::ResumeCode, {},
                         [challenge = *answer.ResumeChallenge, kind = *answer.Code, address](SignUpFlow& flow) {
                           flow.challenge_ = challenge;
                           flow.username_ = address;
                           flow.resumeKind_ = kind;
                         }};
        }
        return Landing{SignUpStep::Resume, std::string(kUnreadable)};
      },
      std::move(stop));
}

base::Job SignUpFlow::SubmitResumeCodeAsync(const std::string& code, std::stop_token stop) {
  if (busy_ || challenge_.empty() || step_ != SignUpStep::ResumeCode) return base::Job::Completed();
  const bool byEmail = resumeKind_ == "email";
  std::string compact = TypedText::Compact(code);
  if (!TypedText::IsDigits(compact, byEmail ? 8 : 6)) {
    Show(SignUpStep::ResumeCode, byEmail ? kEightDigits : kSixDigits);
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), challenge = challenge_, byEmail, compact](std::stop_token token) {
        const auto result = context.Client->ResumeConfirmAsync(challenge, compact, token);
        if (result.IsOk()) {
          const SignupResumed& answer = *result.Value;
          // Step 3 goes on to draw a secret and step 4 to draw recovery codes. Any other number,
          // or an empty token, stays at ResumeCode, where the challenge is kept for another try.
          const bool known = answer.SignupStep == 3 || answer.SignupStep == 4;
          if (!known || answer.SignupToken.empty()) return Landing{SignUpStep::ResumeCode, std::string(kUnreadable)};
          const TokenLife::Duration now = context.Clock();
          auto resumed = [signupToken = answer.SignupToken, byEmail, now](SignUpFlow& flow) {
            flow.token_ = signupToken;
            flow.challenge_.clear();
            if (!byEmail) flow.codeUsedAt_ = now;
          };
          // The token is stored even when the draw that follows fails, so the user can repeat just
          // the draw. The challenge is cleared because the resume has been proved.
          return After(resumed, answer.SignupStep == 3 ? DrawSecret(context, answer.SignupToken, token)
                                                       : DrawCodes(context, answer.SignupToken, token));
        }
        if (result.Kind == AccountResultKind::Refused && result.Word == "invalid_code") {
          // The last field marks an authenticator code as refused, which lets Land swap the text
          // for the advice to wait if a code was used shortly before.
          return byEmail ? Landing{SignUpStep::ResumeCode, std::string(kWrongEmailCode)}
                         : Landing{SignUpStep::ResumeCode, std::string(kWrongAppCode), {}, true};
        }
        return Refusal(SignUpStep::ResumeCode, result, context.Mode);
      },
      std::move(stop));
}

// ---- enrolment ----

base::Job SignUpFlow::SubmitEnrolmentCodeAsync(const std::string& code, std::stop_token stop) {
  if (busy_ || challenge_.empty() || step_ != SignUpStep::EnrolmentCode) return base::Job::Completed();
  std::string trimmed = TypedText::Trim(code);
  // Unlike the other codes, this one isn't checked for digits or length; any text left after
  // trimming is sent.
  if (trimmed.empty()) {
    Show(SignUpStep::EnrolmentCode, "Enter the enrolment code you were given.");
    return base::Job::Completed();
  }
  return Run(
      [context = Here(), challenge = challenge_, trimmed](std::stop_token token) {
        const auto result = context.Client->EnrolmentCodeAsync(challenge, trimmed, token);
        if (result.IsOk()) {
          const std::string& enrolToken = result.Value->Token;
          if (enrolToken.empty()) return Landing{SignUpStep::EnrolmentCode, std::string(kUnreadable)};
          return After([enrolToken](SignUpFlow& flow) {
            flow.token_ = enrolToken;
            flow.challenge_.clear();
          }, DrawSecret(context, enrolToken, token));
        }
        if (result.Kind == AccountResultKind::Refused && result.Word == "invalid_code") {
          return Landing{SignUpStep::EnrolmentCode, "That enrolment code didn't work. Check it with whoever gave it to you."};
        }
        return Refusal(SignUpStep::EnrolmentCode, result, context.Mode);
      },
      std::move(stop));
}

// ---- texts for the screens ----

std::string SignUpFlow::Grouped(std::string_view text) {
  // Counts characters, not bytes, and puts the blank before a new group, so none trails:
  // "ABCDEFGHIJ" becomes "ABCD EFGH IJ", and 8 characters get a single blank.
  std::string grouped;
  std::size_t count = 0;
  for (const char32_t scalar : AccountText::Scalars(text)) {
    if (count > 0 && count % 4 == 0) grouped.push_back(' ');
    AccountText::Append(grouped, scalar);
    ++count;
  }
  return grouped;
}

std::string SignUpFlow::RecoveryCodesFile(std::string_view username, const std::vector<std::string>& codes) {
  std::string text = fmt::format("Velkorand recovery codes for {}\n", username);
  text += "Each code signs you in once if you lose your authenticator. Keep this file somewhere safe.\n\n";
  // Numbers start at 1 and are padded to two digits: the first line begins with "01", the tenth
  // with "10".
  for (std::size_t i = 0; i < codes.size(); ++i) text += fmt::format("{:02}  {}\n", i + 1, codes[i]);
  return text;
}

// ---- the machinery ----

SignUpFlow::Landing SignUpFlow::RefusalOf(SignUpStep current, AccountResultKind kind, const std::string& word,
                                          const std::string& detail, const std::string& message, std::int32_t mode) {
  // Anything but a refusal, such as a failed connection, stays on the current step with the
  // result's own message. Refusals are told apart by their word.
  if (kind != AccountResultKind::Refused) return {current, message};
  // Names are sent from the Password step, but a fault in them can only be mended on Account. For
  // example, "username_taken" at Password lands on Account, while "password_rejected" stays at
  // Password.
  const SignUpStep back = current == SignUpStep::Password ? SignUpStep::Account : current;
  if (word == "use_email") return {current, std::string(kAddress)};
  if (word == "enrol_step") return {SignUpStep::Expired, {}};
  if (word == "email_taken") return {back, "That email address already has an account."};
  if (word == "signup_step") {
    return {SignUpStep::Resume, "This sign-up is at another step. Sign in with its email address and password to carry on."};
  }
  if (word == "email_invalid") return {back, "That doesn't look like an email address."};
  if (word == "invite_invalid") {
    return {SignUpStep::Invite, "That invite code isn't valid. It may have expired or been used already."};
  }
  if (word == "signup_invalid") return {SignUpStep::Invalid, {}};
  if (word == "signup_resumed") return {SignUpStep::Resumed, {}};
  if (word == "username_taken") return {back, "That username is taken. Try another."};
  if (word == "username_invalid") {
    return {back, "A username is 3 to 20 letters, digits, _ or -, and starts with a letter."};
  }
  if (word == "challenge_invalid") {
    // The same word ends an enrolment for good, whereas a resume can simply begin again with
    // address and password.
    if (mode == EnrolMode) return {SignUpStep::Expired, {}};
    return {SignUpStep::Resume, "This resume has expired. Start again with your email address and password."};
  }
  if (word == "password_rejected") {
    return {current, detail.empty() ? "That password can't be used. Try a longer one." : detail};
  }
  if (word == "username_reserved") return {back, "That username is reserved. Choose another."};
  if (word == "invalid_credentials") {
    return {current, "That email address and password don't match a sign-up in progress."};
  }
  // Words without a case above get the shared wording.
  return {current, AccountWords::For(word, detail)};
}

SignUpFlow::Landing SignUpFlow::DrawSecret(const Context& context, const std::string& token, std::stop_token stop) {
  const auto result = context.Mode == EnrolMode ? context.Client->EnrolTotpAsync(token, std::move(stop))
                                                : context.Client->SignupTotpAsync(token, std::move(stop));
  if (!result.IsOk()) return Refusal(SignUpStep::Authenticator, result, context.Mode);
  const TotpSecret& answer = *result.Value;
  // Both parts are required: the secret for typing in by hand, the link for the QR code. The code
  // is built here on the worker, as the effect is created, so the UI thread only takes over the
  // finished pointer.
  if (answer.Secret.empty() || answer.OtpauthUri.empty()) return {SignUpStep::Authenticator, std::string(kUnreadable)};
  return {SignUpStep::Authenticator, {}, [answer, code = CodeFor(answer.OtpauthUri)](SignUpFlow& flow) {
            flow.secret_ = answer.Secret;
            flow.otpauthUri_ = answer.OtpauthUri;
            flow.otpauthCode_ = code;
          }};
}

SignUpFlow::Landing SignUpFlow::DrawCodes(const Context& context, const std::string& token, std::stop_token stop) {
  const auto result = context.Mode == EnrolMode ? context.Client->EnrolRecoveryCodesAsync(token, std::move(stop))
                                                : context.Client->SignupRecoveryCodesAsync(token, std::move(stop));
  if (!result.IsOk()) return Refusal(SignUpStep::RecoveryCodes, result, context.Mode);
  return {SignUpStep::RecoveryCodes, {}, [codes = result.Value->Codes](SignUpFlow& flow) {
            flow.SetCodes(codes);
            flow.codesReplaced_ = true;
          }};
}

// Joins two effects into one landing whose step and text come from the second part. The first
// effect runs even if that part is a refusal, which is how a fresh token outlives a failed draw.
SignUpFlow::Landing SignUpFlow::After(std::function<void(SignUpFlow&)> first, Landing then) {
  then.Effect = [first = std::move(first), second = std::move(then.Effect)](SignUpFlow& flow) {
    first(flow);
    if (second) second(flow);
  };
  return then;
}

bool SignUpFlow::Within(const std::optional<TokenLife::Duration>& at) const {
  // With a code used at 100 s, the answer is true from 100 s up to but not including 190 s. A time
  // before the use, or no recorded use, gives false.
  if (!at) return false;
  const TokenLife::Duration elapsed = clock_() - *at;
  return elapsed >= TokenLife::Duration::zero() && elapsed < kCodeWindow;
}

base::Job SignUpFlow::Run(std::function<Landing(std::stop_token)> work, std::stop_token stop) {
  // Set before Changed is raised and before the work starts, so a second click is refused by the
  // busy_ checks. The texts of the previous attempt go at the same moment.
  busy_ = true;
  message_.clear();
  addressMessage_.clear();
  note_.clear();
  Changed.Emit();
  // A failed request lifts Busy and says so; leaving it set would disable every button for good.
  return FlowCall::Start<Landing>("a sign-up request", invoker_, life_, std::move(stop), std::move(work),
                                  [this](Landing& landing) { Land(landing); },
                                  [this] {
                                    busy_ = false;
                                    Changed.Emit();
                                  });
}

void SignUpFlow::Land(Landing& landing) {
  busy_ = false;
  // The effect must precede Show, which has the last word on what is kept: a token stored by the
  // effect is wiped again if the landing is at Invalid, for instance.
  if (landing.Effect) landing.Effect(*this);
  // Checked before Show, while step_ is still the step the code was sent from, and on the UI
  // thread, so a time set through SetCodeUsedAt during the request counts too.
  if (landing.ResumeCodeRefused && ResumeWantsNextCode()) {
    landing.Text = "That code didn't work. If you just used it, wait for your authenticator's next code and try that.";
  }
  Show(landing.Step, landing.Text);
}

void SignUpFlow::Show(SignUpStep step, std::string_view text) {
  if (step != step_) note_.clear();
  step_ = step;
  if (text == kAddress) {
    addressMessage_ = text;
    message_.clear();
  } else {
    message_ = text;
    addressMessage_.clear();
  }
  // The secret lives on the two authenticator steps only. Going back from the code to the scan
  // therefore shows the same secret without a new request.
  if (step != SignUpStep::Authenticator && step != SignUpStep::AuthenticatorCode) {
    secret_.clear();
    otpauthUri_.clear();
    otpauthCode_.reset();
  }
  // The test for a non-empty list keeps the issue number still when there is nothing to drop.
  // Otherwise each change of step would look like a new set of codes.
  if (step != SignUpStep::RecoveryCodes && !recoveryCodes_.empty()) SetCodes({});
  switch (step) {
    case SignUpStep::Invite:
    case SignUpStep::Account:
    case SignUpStep::Done:
    case SignUpStep::Resume:
    case SignUpStep::Expired:
    case SignUpStep::Invalid:
    // These steps begin a journey or end one, so no token may carry over. The remaining steps
    // leave token_ as it is.
    case SignUpStep::Resumed: token_.clear(); break;
    default: break;
  }
  if (step != SignUpStep::ResumeCode && step != SignUpStep::EnrolmentCode) challenge_.clear();
  Changed.Emit();
}

// Clears the fields of one journey but leaves the step, secret and recovery codes, which the Show
// call after it settles.
void SignUpFlow::Forget() {
  invite_.clear();
  username_.clear();
  token_.clear();
  challenge_.clear();
  email_.clear();
  resumeKind_.clear();
  note_.clear();
}

void SignUpFlow::SetCodes(std::vector<std::string> codes) {
  recoveryCodes_ = std::move(codes);
  // Emptying the list counts as well: the first set is issue 1, leaving the step makes it 2, and
  // the next set is 3.
  ++codesIssue_;
}

}  // namespace velkorand::launcher::core::account
