/*
 * Each submit checks its input on the UI thread, then gives Run a worker function that makes the
 * request and returns a Landing: the next step, its text and an optional change to the flow. The
 * worker functions capture copies and never touch the flow's members, so those need no lock. Land
 * applies the result on the UI thread, and Show ends it by setting the step and raising Changed.
 * The reset fields are shared by Note and CodeRefusedText, which read the clock when called.
 */
#include "launcher/core/account/SignInFlow.h"

#include <utility>

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/FlowCall.h"
#include "launcher/core/account/SystemResetWindowClock.h"
#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {
namespace {

constexpr std::string_view kWrongCode = "That code didn't work. Check your authenticator and try again.";
constexpr std::string_view kWrongRecoveryCode = "That recovery code didn't work. Each one works once.";

}  // namespace

SignInFlow::SignInFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper,
                       DeviceIdentity device, std::shared_ptr<base::UiInvoker> invoker,
                       std::shared_ptr<IResetWindowClock> clock)
    : client_(std::move(client)),
      keeper_(std::move(keeper)),
      device_(std::move(device)),
      invoker_(std::move(invoker)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemResetWindowClock>()) {}

SignInFlow::~SignInFlow() {
  // Expiring life_ first means a window callback that is already posted finds it gone and leaves
  // the destroyed flow alone.
  life_.reset();
  if (windowTimer_) windowTimer_->Dispose();
}

std::string SignInFlow::EnrolChallenge() const { return step_ == SignInStep::Enrol ? challenge_ : std::string(); }

// After a reset the password step keeps its notice until the reset is forgotten or a sign-in
// succeeds; only the sentence about the next code depends on the window. With AfterReset(false),
// resetAt_ stays empty, so the shorter text shows from the start. On the code step the reset takes
// precedence over codeUsedAt_.
std::string SignInFlow::Note() const {
  if (step_ == SignInStep::Password && afterReset_) {
    if (WindowOpen()) {
      return "Your password is changed and every device was signed out. Sign in with the new password. The reset "
             "used your authenticator's code: wait for its next one.";
    }
    return "Your password is changed and every device was signed out. Sign in with the new password.";
  }
  if (step_ == SignInStep::Code) {
    if (afterReset_ && WindowOpen()) {
      return "Your password reset used the code your authenticator showed then: enter its next code.";
    }
    if (Within(codeUsedAt_)) return "If your authenticator still shows the code you just used, wait for its next one.";
  }
  return {};
}

base::Job SignInFlow::SubmitPasswordAsync(const std::string& email, const std::string& password, bool remember,
                                          std::stop_token stop) {
  if (busy_) return base::Job::Completed();
  std::string trimmed = TypedText::Trim(email);
  // Only the address is trimmed: a password of spaces counts as entered and is sent as typed.
  if (trimmed.empty() || password.empty()) {
    Show(SignInStep::Password, "Enter your email address and password.");
    return base::Job::Completed();
  }
  if (trimmed.find('@') == std::string::npos) {
    Show(SignInStep::Password, AddressText);
    return base::Job::Completed();
  }
  return Run(
      [client = client_, trimmed, password, remember](std::stop_token token) {
        const auto result = client->PasswordAsync(trimmed, password, token);
        if (!result.IsOk()) return Refusal(SignInStep::Password, result);
        const LoginChallenge& answer = *result.Value;
        // The challenge is stored on landing, before Show raises Changed, so a listener that sees
        // Enrol can already read EnrolChallenge. A refused password leaves the earlier values
        // untouched.
        return Landing{answer.Enrol ? SignInStep::Enrol : SignInStep::Code, {},
                       [trimmed, remember, challenge = answer.Challenge](SignInFlow& flow) {
                         flow.username_ = trimmed;
                         flow.remember_ = remember;
                         flow.challenge_ = challenge;
                       }};
      },
      std::move(stop));
}

base::Job SignInFlow::SubmitCodeAsync(const std::string& code, std::stop_token stop) {
  if (busy_) return base::Job::Completed();
  std::string compact = TypedText::Compact(code);
  if (!TypedText::IsDigits(compact, 6)) {
    Show(SignInStep::Code, "Enter the 6 digits your authenticator app shows.");
    return base::Job::Completed();
  }
  // The challenge, username and remember choice are copied at submit, so the worker reads no
  // member that belongs to the UI thread.
  return Run(
      [client = client_, keeper = keeper_, device = device_, challenge = challenge_, username = username_,
       remember = remember_, compact](std::stop_token token) {
        const auto result = client->SecondFactorAsync(challenge, compact, device, remember, token);
        return Finish(result, SignInStep::Code, kWrongCode, *keeper, username, remember, token);
      },
      std::move(stop));
}

base::Job SignInFlow::SubmitRecoveryCodeAsync(const std::string& recoveryCode, std::stop_token stop) {
  if (busy_) return base::Job::Completed();
  std::string trimmed = TypedText::Trim(recoveryCode);
  // Only emptiness is checked here; whether the code has a valid form is left to the service.
  if (trimmed.empty()) {
    Show(SignInStep::RecoveryCode, "Enter one of your recovery codes.");
    return base::Job::Completed();
  }
  return Run(
      [client = client_, keeper = keeper_, device = device_, challenge = challenge_, username = username_,
       remember = remember_, trimmed](std::stop_token token) {
        const auto result = client->RecoveryCodeAsync(challenge, trimmed, device, remember, token);
        return Finish(result, SignInStep::RecoveryCode, kWrongRecoveryCode, *keeper, username, remember, token);
      },
      std::move(stop));
}

// The challenge is kept when switching between the two kinds of code, so either can answer the
// same one.
void SignInFlow::UseRecoveryCode() {
  if (!busy_) Show(SignInStep::RecoveryCode, {});
}

void SignInFlow::UseApp() {
  if (!busy_) Show(SignInStep::Code, {});
}

void SignInFlow::StartAgain() {
  if (busy_) return;
  challenge_.clear();
  Show(SignInStep::Password, {});
}

void SignInFlow::AfterReset(bool usedCode) {
  if (busy_) return;
  // This must come before generation_ is read below. If it goes from 4 to 5, the new timer
  // captures 5; a second reset makes it 6, and a late callback of the first timer no longer
  // matches.
  EndResetWindow();
  afterReset_ = true;
  if (usedCode) {
    resetAt_ = clock_->Now();
    const std::uint64_t generation = generation_;
    // The note changes when the window closes, so the screen must hear of it; a timer of an
    // ended window says nothing.
    windowTimer_ = clock_->After(ResetWindow, [invoker = invoker_, life = std::weak_ptr<const void>(life_), generation,
                                               this] {
      // Both checks run inside the posted function because generation_ belongs to the UI thread.
      // The life is tested first, since reading generation_ goes through `this`.
      invoker->Post([life, generation, this] {
        if (!life.expired() && generation_ == generation) Changed.Emit();
      });
    });
  }
  // StartAgain leaves afterReset_ and resetAt_ alone, so the password step it shows carries the
  // reset's notice.
  StartAgain();
}

void SignInFlow::ForgetReset() {
  EndResetWindow();
  codeUsedAt_.reset();
  Changed.Emit();
}

SignInFlow::Landing SignInFlow::RefusalOf(SignInStep current, AccountResultKind kind, const std::string& word,
                                          const std::string& detail, const std::string& message) {
  // Anything but a refusal, such as a failed request, keeps the user on the current step with the
  // result's own message.
  if (kind != AccountResultKind::Refused) return {current, message, {}};
  if (word == "account_deletion_pending") {
    return {SignInStep::Password, AccountWords::For(word, detail),
            [](SignInFlow& flow) { flow.pendingWebsiteLink_ = true; }};
  }
  if (word == "challenge_invalid") return {SignInStep::Expired, {}, {}};
  if (word == "rate_limited") return {SignInStep::Locked, {}, {}};
  if (word == "account_disabled") return {SignInStep::Password, AccountWords::For(word, detail), {}};
  if (word == "invalid_credentials") {
    return {current, detail.empty() ? "That email address and password don't match an account." : detail, {}};
  }
  if (word == "use_email") return {current, std::string(AddressText), {}};
  return {current, AccountWords::For(word, detail), {}};
}

SignInFlow::Landing SignInFlow::Finish(const AccountResult<LoginAnswer>& result, SignInStep current,
                                       std::string_view wrongCode, SessionKeeper& keeper, const std::string& username,
                                       bool remember, std::stop_token stop) {
  if (result.IsOk()) {
    // AdoptAsync blocks, which is acceptable here because Finish runs on the worker. Its Problem
    // becomes the text shown with Done.
    const KeeperOutcome outcome = keeper.AdoptAsync(*result.Value, username, remember, std::move(stop));
    return {SignInStep::Done, outcome.Problem, [](SignInFlow& flow) {
              flow.challenge_.clear();
              flow.EndResetWindow();
              flow.codeUsedAt_.reset();
            }};
  }
  if (result.Kind == AccountResultKind::Refused && result.Status == 401 && result.Word == "invalid_code") {
    // For an authenticator code the last field makes Land replace this text with CodeRefusedText;
    // a recovery code keeps the wording passed in.
    return {current, std::string(wrongCode), {}, current == SignInStep::Code};
  }
  return Refusal(current, result);
}

base::Job SignInFlow::Run(std::function<Landing(std::stop_token)> work, std::stop_token stop) {
  busy_ = true;
  message_.clear();
  addressMessage_.clear();
  showsWebsiteLink_ = false;
  Changed.Emit();
  // A failed request lifts Busy and says so; leaving it set would disable every button for good.
  return FlowCall::Start<Landing>("a sign-in request", invoker_, life_, std::move(stop), std::move(work),
                                  [this](Landing& landing) { Land(landing); },
                                  [this] {
                                    busy_ = false;
                                    Changed.Emit();
                                  });
}

// The effect must run before Show, which consumes the pendingWebsiteLink_ flag an effect may set.
// Busy is lifted first, so a listener to Changed sees the flow ready for the next submit.
void SignInFlow::Land(Landing& landing) {
  busy_ = false;
  if (landing.Effect) landing.Effect(*this);
  if (landing.CodeRefused) landing.Text = CodeRefusedText();
  Show(landing.Step, landing.Text);
}

// Judged when the answer lands, not at submit: with a reset at 100 s, a code sent at 185 s and
// refused at 192 s gets the plain text, as 92 s have passed.
std::string SignInFlow::CodeRefusedText() const {
  if (afterReset_ && WindowOpen()) {
    return "That code didn't work. If the reset used it, wait for your authenticator's next code and try that.";
  }
  if (Within(codeUsedAt_)) {
    return "That code didn't work. If you just used it, wait for your authenticator's next code and try that.";
  }
  return std::string(kWrongCode);
}

void SignInFlow::Show(SignInStep step, std::string_view text) {
  step_ = step;
  // The flag is taken and cleared together, so the link shows for one landing and the next Show
  // hides it.
  showsWebsiteLink_ = std::exchange(pendingWebsiteLink_, false);
  // The comparison is by content, so the copy RefusalOf makes for "use_email" also goes to the
  // address field. At most one of the two messages is ever set.
  if (text == AddressText) {
    addressMessage_ = text;
    message_.clear();
  } else {
    message_ = text;
    addressMessage_.clear();
  }
  Changed.Emit();
}

void SignInFlow::EndResetWindow() {
  afterReset_ = false;
  resetAt_.reset();
  // Disposing the timer can't recall a callback already posted to the UI thread; the new
  // generation makes that one do nothing.
  ++generation_;
  if (auto timer = std::move(windowTimer_)) timer->Dispose();
}

bool SignInFlow::Within(const std::optional<TokenLife::Duration>& at) const {
  if (!at) return false;
  const TokenLife::Duration elapsed = clock_->Now() - *at;
  // The start is included and the end is not: 0 s and 89 s are inside, 90 s is outside, and so is
  // a time still ahead of the clock.
  return elapsed >= TokenLife::Duration::zero() && elapsed < ResetWindow;
}

}  // namespace velkorand::launcher::core::account
