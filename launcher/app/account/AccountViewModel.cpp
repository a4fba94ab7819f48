/*
 * Decides which face the account area shows and carries out its commands through the keeper and
 * the forms. Four flags pick the face, while the step and the fields are read from the sign-in
 * form and its flow at each call, so a change of face ends in All, which has the bindings read
 * everything again. Slow keeper calls run on worker threads that leave this model alone; what they
 * bring back for the screen is applied through the invoker, and dropped if the life token has
 * expired by then.
 */
#include "launcher/app/account/AccountViewModel.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>

#include "launcher/app/account/JobWatch.h"
#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/StopTimer.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher {

using core::account::KeeperOutcome;
using core::account::KeeperState;
using core::account::SignInStep;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The end at exit did not finish within its budget.
class EndTimedOut : public std::runtime_error {
 public:
  EndTimedOut() : std::runtime_error("the account side did not end in time") {}
};

// Settles the end's job once: by the keeper's end or by the deadline, whichever comes first.
struct EndRace {
  std::mutex mutex;
  std::condition_variable settled;
  bool done = false;
  std::promise<void> promise;

  // Returns whether this call decided the result. The loser's result is dropped, because setting a
  // promise twice would throw; `done` is checked and set under the same mutex, so the two threads
  // can't both pass. The notification lets the timing thread leave before its deadline.
  bool Settle(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (done) return false;
    done = true;
    if (error) {
      promise.set_exception(std::move(error));
    } else {
      promise.set_value();
    }
    settled.notify_all();
    return true;
  }
};

}  // namespace

// `host` is the bare host name: the scheme goes before it and the path after it.
std::string AccountViewModel::WebsiteLinkFor(std::string_view host) { return "https://" + std::string(host) + "/account/"; }

const std::vector<std::string_view>& AccountViewModel::AllNames() {
  // Each name must match its Q_PROPERTY exactly. All announces them through AnnounceOrMirror,
  // which doesn't throw on an unknown name, so a misspelt one would reach only the C++ mirror and
  // its binding would silently stay stale.
  static const std::vector<std::string_view> names{
      "IsRestoring",   "IsSignedIn",        "IsSignedOut",  "SignedInName",   "ShowsSignIn",       "IsSigningUp",
      "IsResetting",   "IsPassword",        "IsCode",       "IsRecovery",     "IsExpired",         "IsLocked",
      "Busy",          "NotBusy",           "Message",      "HasMessage",     "AddressMessage",    "HasAddressMessage",
      "ShowsWebsiteLink", "Note",           "HasNote",      "SignedInNotice", "HasSignedInNotice", "Username",
      "Password",      "Code",              "RecoveryCode", "Focus"};
  return names;
}

// signInFlow_ is a reference into the sign-in form. It is declared after signInForm_, so the
// member already holds the form when the reference is taken from it; swapping the two declarations
// would read an unset pointer.
AccountViewModel::AccountViewModel(std::shared_ptr<core::account::SessionKeeper> keeper,
                                   std::shared_ptr<core::account::SignInForm> signInForm,
                                   std::shared_ptr<core::account::SignUpForm> signUpForm,
                                   std::shared_ptr<core::account::ResetForm> resetForm, std::string problem,
                                   std::shared_ptr<core::base::UiInvoker> invoker, Log log, std::string websiteLink,
                                   QObject* parent)
    : QObject(parent),
      keeper_(std::move(keeper)),
      signInForm_(std::move(signInForm)),
      signInFlow_(signInForm_->Flow()),
      signUpForm_(std::move(signUpForm)),
      resetForm_(std::move(resetForm)),
      invoker_(std::move(invoker)),
      log_(std::move(log)),
      websiteLink_(std::move(websiteLink)) {
  restoring_ = true;
  signedInNotice_.clear();
  signUp_ = new SignUpViewModel(
      *signUpForm_, [this](const std::string& notice) { SignedUp(notice); }, [this] { BackToSignIn(); }, invoker_, log_,
      this);
  reset_ = new ResetViewModel(
      *resetForm_, [this](bool usedApp) { ResetDone(usedApp); }, [this] { BackToSignIn(); }, invoker_, log_, this);
  // Message shows this text as long as the flow has no message of its own.
  ownMessage_ = std::move(problem);
  // The handlers may run on a worker thread while the model goes away: they hold only the
  // invoker and a weak token, and `this` is used on the UI thread once the token proved it alive.
  const auto post = [invoker = invoker_, life = std::weak_ptr<const void>(life_)](std::function<void()> fn) {
    // The token is checked inside the posted function, not before posting: the destructor runs on
    // the same UI thread, so the model can't go away between the check and the call.
    invoker->Post([life, fn = std::move(fn)] {
      if (!life.expired()) fn();
    });
  };
  signInConnection_ = signInForm_->Changed.Connect([post, this] { post([this] { FlowChanged(); }); });
  nameConnection_ = keeper_->NameChanged.Connect([post, this] { post([this] { Changed("SignedInName"); }); });

  // The commands are children of this model, so Qt deletes them with it and their captured `this`
  // needs no token.
  const auto make = [this](std::function<void()> action) { return new Command(std::move(action), this); };
  continue_ = make([this] { Submit([this] { return signInForm_->ContinueAsync({}); }); });
  signInWithCode_ = make([this] { Submit([this] { return signInFlow_.SubmitCodeAsync(signInForm_->Code, {}); }); });
  signInWithRecovery_ =
      make([this] { Submit([this] { return signInFlow_.SubmitRecoveryCodeAsync(signInForm_->RecoveryCode, {}); }); });
  useRecovery_ = make([this] { signInForm_->UseRecoveryCode(); });
  useApp_ = make([this] { signInForm_->UseApp(); });
  startAgain_ = make([this] { signInForm_->StartAgain(); });
  signOut_ = make([this] { SignOutNow(); });
  openSignUp_ = make([this] { OpenSignUpFlow([this] { signUpForm_->StartSignUp(); }); });
  openReset_ = make([this] { OpenResetFlow(); });
}

AccountViewModel::~AccountViewModel() {
  // Comes first, so that a handler already posted, or a restore still under way, finds the token
  // expired and doesn't touch `this`.
  life_.reset();
  // The form and the keeper are shared and may live longer than this model (EndAsync's thread
  // holds the keeper, for one), so the handlers must be taken off them here.
  signInForm_->Changed.Disconnect(signInConnection_);
  keeper_->NameChanged.Disconnect(nameConnection_);
  // The child models follow the forms this model holds: they go first, while the forms live.
  delete signUp_;
  delete reset_;
}

QString AccountViewModel::SignedInName() const {
  const auto held = keeper_->Current();
  // Empty without a session, and also when the name contains an '@', so an e-mail address is not
  // put on screen as a name.
  if (!held || held->Username.find('@') != std::string::npos) return {};
  return Q(held->Username);
}

QString AccountViewModel::Message() const {
  // The flow's message wins; ownMessage_ shows only while the flow has none. A text set here can
  // therefore stay hidden until the flow's message is gone.
  return Q(signInFlow_.Message().empty() ? ownMessage_ : signInFlow_.Message());
}

QString AccountViewModel::AddressMessage() const { return Q(signInFlow_.AddressMessage()); }

QString AccountViewModel::Note() const {
  // A note gives way to any message, so the two are not shown together.
  if (!Open() || HasMessage()) return {};
  return Q(signInFlow_.Note());
}

QString AccountViewModel::SignedInNotice() const {
  if (restoring_ || !signedIn_) return {};
  return Q(signedInNotice_);
}

// The field accessors read and write the form directly and keep no copy here, so a command submits
// what was typed last.
QString AccountViewModel::Username() const { return Q(signInForm_->Username); }
void AccountViewModel::SetUsername(const QString& value) { signInForm_->Username = value.toStdString(); }
QString AccountViewModel::Password() const { return Q(signInForm_->Password); }
void AccountViewModel::SetPassword(const QString& value) { signInForm_->Password = value.toStdString(); }
QString AccountViewModel::Code() const { return Q(signInForm_->Code); }
void AccountViewModel::SetCode(const QString& value) { signInForm_->Code = value.toStdString(); }
QString AccountViewModel::RecoveryCode() const { return Q(signInForm_->RecoveryCode); }
void AccountViewModel::SetRecoveryCode(const QString& value) { signInForm_->RecoveryCode = value.toStdString(); }
bool AccountViewModel::RememberMe() const { return signInForm_->Remember; }
void AccountViewModel::SetRememberMe(bool value) { signInForm_->Remember = value; }

// The form's focus value counts only while the sign-in steps are open; on the other faces the
// answer is 0.
int AccountViewModel::Focus() const { return Open() ? signInForm_->Focus() : 0; }

core::base::Job AccountViewModel::StartAsync() {
  const std::weak_ptr<const void> life = life_;
  return core::base::UiJob::Start(
      invoker_, "restoring the sign-in",
      [keeper = keeper_, invoker = invoker_, life, this](const std::stop_token& closing) -> core::base::UiJob::Apply {
        // This part runs on a worker and uses only what it captured. `this` is passed on to the
        // returned function, which the invoker runs on the UI thread, and is used there once the
        // token has been checked.
        try {
          // Ends with the launcher's close: the service may be slow to answer the refresh.
          KeeperOutcome outcome = keeper->RestoreAsync(closing);
          return [life, outcome = std::move(outcome), this] {
            if (!life.expired()) Restored(outcome);
          };
        } catch (...) {
          // The keeper reports what it expects in its outcome; anything else must still end the
          // "Signing in…" face, or the screen would wait for ever.
          return [life, type = core::base::CurrentExceptionShortType(), this] {
            if (!life.expired()) RestoreFailed(type);
          };
        }
      },
      {});
}

void AccountViewModel::Restored(const KeeperOutcome& outcome) {
  restoring_ = false;
  // Any state but SignedOut counts as signed in, yet only SignedIn itself turns the outcome's
  // problem into the signed-in notice. In the other states a problem replaces ownMessage_, and an
  // empty one leaves the start-up problem standing.
  signedIn_ = outcome.State != KeeperState::SignedOut;
  if (outcome.State == KeeperState::SignedIn) {
    signedInNotice_ = outcome.Problem;
  } else if (!outcome.Problem.empty()) {
    ownMessage_ = outcome.Problem;
  }
  All();
}

void AccountViewModel::RestoreFailed(const std::string& type) {
  // The log is optional: an empty function would throw when called.
  if (log_) log_("[ACCOUNT] the remembered sign-in couldn't be restored (" + type + ")");
  restoring_ = false;
  signedIn_ = false;
  ownMessage_ = "The remembered sign-in couldn't be restored (" + type + "). Sign in again.";
  All();
}

core::launch::GamePipeServer::TokenSource AccountViewModel::ServerTokens(const std::string& serverId) const {
  // Captures the keeper and a copy of the id instead of `this`, so the function stays valid on any
  // thread and after the model is gone.
  return [keeper = keeper_, serverId](bool refused, const std::optional<std::string>& refusedTokenId,
                                      std::stop_token stop) {
    return keeper->ServerTokenAsync(serverId, refused, refusedTokenId, std::move(stop));
  };
}

std::function<core::launch::GamePipeServer::TokenSource(const std::string&)> AccountViewModel::ServerTokenMaker()
    const {
  // Builds the source itself rather than calling ServerTokens, which would need `this` and tie a
  // worker to the model's lifetime.
  return [keeper = keeper_](const std::string& serverId) -> core::launch::GamePipeServer::TokenSource {
    return [keeper, serverId](bool refused, const std::optional<std::string>& refusedTokenId, std::stop_token stop) {
      return keeper->ServerTokenAsync(serverId, refused, refusedTokenId, std::move(stop));
    };
  };
}

core::base::Job AccountViewModel::EndAsync() {
  auto race = std::make_shared<EndRace>();
  // The future is taken before either thread starts; from then on the race alone decides the job,
  // and this method returns without waiting.
  core::base::Job job(race->promise.get_future().share());
  auto stop = std::make_shared<std::stop_source>();
  // Both threads hold the keeper's end and the race, so neither depends on this model, nor on
  // the caller still waiting once the budget has passed.
  core::base::WorkGroup work = core::base::WorkGroup::Current();
  work.Start("ending the session", [race, stop, keeper = keeper_](const std::stop_token& closing) mutable {
    // The keeper's call listens to one stop source with two triggers: the work group closing,
    // forwarded here, and the timing thread below.
    const std::stop_callback forward(closing, [stop] { stop->request_stop(); });
    std::exception_ptr error;
    try {
      // Let go of the keeper before the end is reported, so a caller that exits right after finds
      // nothing of it still being torn down.
      const auto held = std::move(keeper);
      held->EndAsync(stop->get_token());
    } catch (...) {
      // Kept and handed to Settle, so the caller's job fails with the keeper's own error, unless
      // the deadline has already settled it.
      error = std::current_exception();
    }
    race->Settle(error);
  });
  work.Start("timing the session's end", [race, stop](const std::stop_token&) {
    std::unique_lock lock(race->mutex);
    // EndBudget less EndGrace is 3 s - 0.5 s, so the keeper has 2.5 s undisturbed. After that it
    // is told to stop and has another 0.5 s before the job fails with EndTimedOut. The predicate
    // covers an end that came before this wait began, as well as spurious wake-ups.
    if (race->settled.wait_for(lock, EndBudget - EndGrace, [&] { return race->done; })) return;
    // Transfers end at once when stopped: the rest of the budget lets the revocation unwind.
    stop->request_stop();
    if (race->settled.wait_for(lock, EndGrace, [&] { return race->done; })) return;
    // Settle locks the same mutex, which isn't recursive, so holding it here would deadlock. If
    // the keeper ends in the gap, its result stands and the time-out is ignored.
    lock.unlock();
    race->Settle(std::make_exception_ptr(EndTimedOut()));
  });
  return job;
}

void AccountViewModel::SessionEnded(const std::string& message) {
  // A late report must not throw out a user who has signed in again meanwhile, hence the look at
  // the keeper's current session.
  if (!signedIn_ || keeper_->Current()) return;
  signedIn_ = false;
  signingUp_ = false;
  resetting_ = false;
  signedInNotice_.clear();
  ownMessage_ = message;
  All();
}

void AccountViewModel::SignOutNow() {
  signedIn_ = false;
  signingUp_ = false;
  resetting_ = false;
  ownMessage_.clear();
  signedInNotice_.clear();
  // The face is announced before the thread starts, so the screen doesn't wait for the network.
  All();
  // Shared, because the thread goes on using the source after this method has returned.
  auto source = std::make_shared<std::stop_source>();
  auto watch = std::make_shared<core::base::StopTimer::Watch>(core::base::StopTimer::Shared()->Arm(*source, SignOutBudget));
  // Best effort: the revocation's result is neither awaited nor shown, and the watch (the
  // 20-second cancellation) goes with the thread.
  core::base::WorkGroup::Current().Start("signing out", [keeper = keeper_, source, watch](
                                                            const std::stop_token& closing) mutable {
    // Closing the launcher cancels the revocation too, without waiting for the 20 seconds to pass.
    const std::stop_callback forward(closing, [source] { source->request_stop(); });
    core::base::RunReportingFaults("signing out", [&] {
      try {
        keeper->SignOutAsync(source->get_token(), true);
      } catch (...) {
        // A failed or cancelled revocation changes nothing the user sees.
      }
    });
    watch.reset();
  });
}

void AccountViewModel::SignedUp(const std::string& notice) {
  signedIn_ = true;
  signingUp_ = false;
  signedInNotice_ = notice;
  ownMessage_.clear();
  signInFlow_.ForgetReset();
  signUpForm_->Flow().SetCodeUsedAt(std::nullopt);
  // The sign-in flow is set back to its start although the user is now signed in, so that a later
  // sign-out finds the first step and not the one left behind.
  signInFlow_.StartAgain();
  All();
}

void AccountViewModel::ResetDone(bool usedApp) {
  resetting_ = false;
  ownMessage_.clear();
  signInFlow_.AfterReset(usedApp);
  All();
}

void AccountViewModel::BackToSignIn() {
  // Must come before signingUp_ is cleared: only a return from the wizard carries its CodeUsedAt
  // over to the sign-in flow. A return from the reset screen leaves the flow's value as it is.
  if (signingUp_) signInFlow_.SetCodeUsedAt(signUpForm_->Flow().CodeUsedAt());
  signingUp_ = false;
  resetting_ = false;
  signInFlow_.StartAgain();
  All();
}

void AccountViewModel::OpenResetFlow() {
  // While a sign-in request is running the command does nothing, so the request's answer can't
  // arrive under another face.
  if (signInFlow_.Busy()) return;
  ownMessage_.clear();
  signInForm_->Password.clear();
  resetForm_->Leave();
  resetting_ = true;
  All();
}

void AccountViewModel::OpenSignUpFlow(const std::function<void()>& start) {
  if (signInFlow_.Busy()) return;
  ownMessage_.clear();
  // Runs before the flag is set and announced, so the bindings find the wizard already prepared.
  // If it throws, the face stays as it was.
  start();
  signingUp_ = true;
  All();
}

void AccountViewModel::Submit(const std::function<core::base::Job()>& operation) {
  // Clears the text of the previous attempt before the operation starts, so that a failure
  // sentence set below belongs to this one.
  ownMessage_.clear();
  const core::base::Job job = operation();
  // The operation may have changed the form's password, and the form has no notification for that
  // single field, so the bound input is told to read it again.
  Changed("Password");
  // The flow lifts Busy itself when its request fails; the screen also needs a sentence.
  JobWatch::OnFailure(job, invoker_, life_, [this](const std::string& type) {
    if (log_) log_("[ACCOUNT] the sign-in request failed (" + type + ")");
    ownMessage_ = "The sign-in couldn't be finished (" + type + "). Try again.";
    All();
  });
}

void AccountViewModel::FlowChanged() {
  // The flow can report changes several times while it stands at Enrol. The check of signingUp_
  // starts the enrolment once, since a second start would disturb a wizard in use, and the check
  // of Busy waits for the running request to finish.
  if (signInFlow_.Step() == SignInStep::Enrol && !signingUp_ && !signInFlow_.Busy()) {
    signUpForm_->StartEnrolment(signInFlow_.EnrolChallenge(), signInFlow_.Username(), signInFlow_.Remember());
    signingUp_ = true;
  }
  if (signInFlow_.Step() == SignInStep::Done) {
    signedIn_ = true;
    // The message is taken while the flow still stands at Done; StartAgain below moves it on.
    // Leaving that step also keeps the next change event from signing the user in a second time.
    // Changes raised by StartAgain are posted, so they don't re-enter this method.
    signedInNotice_ = signInFlow_.Message();
    signUpForm_->Flow().SetCodeUsedAt(std::nullopt);
    ownMessage_.clear();
    signInFlow_.StartAgain();
  }
  All();
}

// Raises every listed name whether or not its value changed: the properties depend on one another
// (HasMessage on Message, Note on HasMessage), and this spares each caller working out which ones
// are affected.
void AccountViewModel::All() {
  for (const std::string_view name : AllNames()) Changed(name);
}

void AccountViewModel::Changed(std::string_view name) { PropertyAnnouncer::AnnounceOrMirror(*this, name, PropertyChanged); }

}  // namespace velkorand::launcher
