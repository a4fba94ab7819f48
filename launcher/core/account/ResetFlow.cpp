/*
 * Walks a password reset from the address to the changed password. Steps that only check typed
 * text move straight through Show, while the three service requests go through Run: a worker
 * builds a Landing, and Land applies it to the flow on the UI thread. The flow stores the address
 * once its request has succeeded, but no typed code or password, so ConfirmAsync takes them all
 * again and repeats the earlier checks before sending.
 */
#include "launcher/core/account/ResetFlow.h"

#include <optional>
#include <utility>

#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/FlowCall.h"
#include "launcher/core/account/TypedText.h"

namespace velkorand::launcher::core::account {
namespace {

constexpr std::string_view kEightDigits = "Enter the 8 digits from the email.";
constexpr std::string_view kTwice = "Enter the new password twice.";
constexpr std::string_view kDiffer = "The two passwords don't match.";

// Status and word are matched together because the same word has two meanings here: invalid_code
// with 400 is about the emailed code, with 401 about the second factor.
bool IsRefused(const AccountResult<Empty>& result, std::int32_t status, std::string_view word) {
  return result.Kind == AccountResultKind::Refused && result.Status == status && result.Word == word;
}

}  // namespace

ResetFlow::ResetFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<base::UiInvoker> invoker)
    : client_(std::move(client)), invoker_(std::move(invoker)) {}

ResetFlow::~ResetFlow() = default;

void ResetFlow::Start() {
  if (busy_) return;
  email_.clear();
  usesRecovery_ = false;
  usedApp_ = false;
  Show(ResetStep::Email, {});
}

base::Job ResetFlow::RequestAsync(const std::string& address, std::stop_token stop) {
  if (busy_) return base::Job::Completed();
  std::string trimmed = TypedText::Trim(address);
  if (trimmed.empty()) {
    Show(ResetStep::Email, "Enter your account's email address.");
    return base::Job::Completed();
  }
  // The worker gets its own copies of the client pointer and the address and never touches the
  // flow. email_ is set in the effect, on the UI thread, so a failed request leaves the earlier
  // value in place.
  return Run(
      [client = client_, trimmed](std::stop_token token) {
        const auto result = client->ResetRequestAsync(trimmed, token);
        if (!result.IsOk()) return Landing{ResetStep::Email, RequestRefusal(result)};
        return Landing{ResetStep::Code, {}, [trimmed](ResetFlow& flow) { flow.email_ = trimmed; }};
      },
      std::move(stop));
}

base::Job ResetFlow::SendNewCodeAsync(std::stop_token stop) {
  if (busy_ || step_ != ResetStep::Code) return base::Job::Completed();
  return Run(
      [client = client_, email = email_](std::stop_token token) {
        const auto result = client->ResetRequestAsync(email, token);
        if (!result.IsOk()) return Landing{ResetStep::Code, RequestRefusal(result)};
        // The note outlives the landing because the step stays Code: Show clears note_ only when
        // the step changes, and no operation can move the step while busy_ is set.
        return Landing{ResetStep::Code, {}, [](ResetFlow& flow) {
                         flow.note_ = "If that address has an account, a new code is on its way.";
                       }};
      },
      std::move(stop));
}

void ResetFlow::Next(const std::string& code) {
  if (busy_ || step_ != ResetStep::Code) return;
  if (TypedText::IsDigits(TypedText::Compact(code), 8)) return Show(ResetStep::NewPassword, {});
  Show(ResetStep::Code, kEightDigits);
}

void ResetFlow::NextToFactor(const std::string& password, const std::string& passwordAgain) {
  if (busy_ || step_ != ResetStep::NewPassword) return;
  if (password.empty() || passwordAgain.empty()) return Show(ResetStep::NewPassword, kTwice);
  if (password == passwordAgain) return Show(ResetStep::Factor, {});
  Show(ResetStep::NewPassword, kDiffer);
}

void ResetFlow::UseFactor(bool byRecoveryCode) {
  if (busy_ || step_ != ResetStep::Factor) return;
  usesRecovery_ = byRecoveryCode;
  // The step stays the same; showing it again drops the old message and raises Changed, so the
  // other factor's box can appear.
  Show(ResetStep::Factor, {});
}

void ResetFlow::Back() {
  if (busy_) return;
  switch (step_) {
    case ResetStep::Factor: return Show(ResetStep::NewPassword, {});
    case ResetStep::NewPassword: return Show(ResetStep::Code, {});
    // Code, Email and Done all lead to the address, and the factor choice falls back to the app.
    // email_ is kept.
    default:
      usesRecovery_ = false;
      return Show(ResetStep::Email, {});
  }
}

base::Job ResetFlow::ConfirmAsync(const std::string& code, const std::string& password,
                                  const std::string& passwordAgain, const std::string& factorCode,
                                  std::stop_token stop) {
  if (busy_ || step_ != ResetStep::Factor) return base::Job::Completed();
  const bool byApp = !usesRecovery_;
  std::string emailed = TypedText::Compact(code);
  std::string factor = byApp ? TypedText::Compact(factorCode) : TypedText::Trim(factorCode);
  std::string_view refusal;
  ResetStep at = ResetStep::Factor;
  // The checks follow the order of the steps, so the earliest bad field decides where the user
  // lands: a 7-digit emailed code with two different passwords goes to Code and says nothing about
  // the passwords.
  if (!TypedText::IsDigits(emailed, 8)) {
    at = ResetStep::Code;
    refusal = kEightDigits;
  } else if (password.empty() || passwordAgain.empty()) {
    at = ResetStep::NewPassword;
    refusal = kTwice;
  } else if (password != passwordAgain) {
    at = ResetStep::NewPassword;
    refusal = kDiffer;
  } else if (!byApp && factor.empty()) {
    refusal = "Enter one of your recovery codes.";
  } else if (byApp && !TypedText::IsDigits(factor, 6)) {
    refusal = "Enter the 6 digits your authenticator app shows.";
  }
  if (!refusal.empty()) {
    Show(at, refusal);
    return base::Job::Completed();
  }
  return Run(
      [client = client_, email = email_, emailed, factor, password, byApp](std::stop_token token) {
        // Only the factor in use is sent.
        const std::optional<std::string> totp = byApp ? std::optional(factor) : std::nullopt;
        const std::optional<std::string> recovery = byApp ? std::nullopt : std::optional(factor);
        const auto result = client->ResetConfirmAsync(email, emailed, totp, recovery, password, token);
        if (!result.IsOk()) return ConfirmRefusal(result, byApp);
        return Landing{ResetStep::Done, {}, [byApp](ResetFlow& flow) { flow.usedApp_ = byApp; }};
      },
      std::move(stop));
}

std::string ResetFlow::RequestRefusal(const AccountResult<Empty>& result) {
  if (result.Kind != AccountResultKind::Refused) return result.Message;
  if (result.Word == "rate_limited") return "Too many codes asked for. Try again later.";
  return AccountWords::For(result.Word, result.Detail);
}

ResetFlow::Landing ResetFlow::ConfirmRefusal(const AccountResult<Empty>& result, bool byApp) {
  const bool rejected = IsRefused(result, 400, "password_rejected");
  const bool wrongEmailed = IsRefused(result, 400, "invalid_code");
  // Picks where to retry: 400 invalid_code returns to Code, 400 password_rejected to NewPassword,
  // and everything else stays at Factor. So a 401 invalid_code keeps the user at the factor box,
  // as do rate limits and failures that are not refusals.
  const ResetStep step = wrongEmailed ? ResetStep::Code : rejected ? ResetStep::NewPassword : ResetStep::Factor;
  // This is built on the worker thread, so the mark travels as an effect and is set only when the
  // answer lands.
  auto effect = [rejected](ResetFlow& flow) { flow.passwordRejected_ = rejected; };
  std::string text;
  const std::string& word = result.Word;
  if (result.Kind != AccountResultKind::Refused) {
    text = result.Message;
  } else if (wrongEmailed) {
    text = "That emailed code isn't right, or has expired. Check the email, or send a new code.";
  } else if (IsRefused(result, 401, "invalid_code")) {
    text = byApp ? "That authenticator code didn't work. Wait for the next one and try again."
                 : "That recovery code didn't work. Each one works once.";
  } else if (word == "password_rejected") {
    text = result.Detail.empty() ? "That password can't be used. Choose another." : result.Detail;
  } else if (word == "rate_limited") {
    text = "Too many tries. Try again later; a locked account unlocks at the end of the hour.";
  } else if (word == "account_disabled") {
    text = "This account is disabled, so its password can't be reset.";
  } else if (word == "busy") {
    text = "The server is busy. Try again in a moment.";
  } else {
    text = AccountWords::For(word, result.Detail);
  }
  return {step, std::move(text), effect};
}

base::Job ResetFlow::Run(std::function<Landing(std::stop_token)> work, std::stop_token stop) {
  // busy_ is set and Changed raised before the call starts, so listeners can disable their buttons
  // first. The callbacks capture this, which is why life_ goes with them.
  busy_ = true;
  note_.clear();
  message_.clear();
  passwordRejected_ = false;
  Changed.Emit();
  // A failed request lifts Busy and says so; leaving it set would disable every button for good.
  return FlowCall::Start<Landing>("a password reset request", invoker_, life_, std::move(stop), std::move(work),
                                  [this](Landing& landing) { Land(landing); },
                                  [this] {
                                    busy_ = false;
                                    Changed.Emit();
                                  });
}

void ResetFlow::Land(Landing& landing) {
  // busy_ drops first so that listeners of the Changed raised in Show find the flow ready for the
  // next operation. The effect runs before Show, or they would miss the new email_ or usedApp_.
  busy_ = false;
  if (landing.Effect) landing.Effect(*this);
  // Passing the mark on matters: Show's default of false would wipe what the effect just set.
  Show(landing.Step, landing.Text, passwordRejected_);
}

void ResetFlow::Show(ResetStep step, std::string_view text, bool passwordRejected) {
  passwordRejected_ = passwordRejected;
  if (step != step_) note_.clear();
  step_ = step;
  message_ = text;
  Changed.Emit();
}

}  // namespace velkorand::launcher::core::account
