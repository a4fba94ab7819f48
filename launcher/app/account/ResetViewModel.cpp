/*
 * Puts commands and change notices over a password-reset form and its flow. A command calls the
 * form or the flow; the form's Changed event comes back through the invoker to the UI thread,
 * where FlowChanged deals with a finished reset and then announces the names. Requests are started
 * without waiting, and JobWatch reports those that threw. The posted calls hold life_ weakly, so
 * they do nothing once the view model is gone.
 */
#include "launcher/app/account/ResetViewModel.h"

#include <utility>

#include "launcher/app/account/JobWatch.h"
#include "launcher/app/PropertyAnnouncer.h"

namespace velkorand::launcher {

using core::account::ResetStep;

// Both a form change and a failed request raise exactly these names, so a property left out here
// gets no notice from either. The views point at literals and stay valid.
const std::vector<std::string_view>& ResetViewModel::AllNames() {
  static const std::vector<std::string_view> names{
      "Step", "IsEmail",  "IsCode",   "IsNewPassword", "IsFactor", "UsesRecovery",  "UsesApp",
      "Busy", "NotBusy",  "Message",  "HasMessage",    "Note",     "HasNote",       "SentLine",
      "Focus", "Email",   "Code",     "Password",      "PasswordAgain", "TotpCode", "RecoveryCode"};
  return names;
}

ResetViewModel::ResetViewModel(core::account::ResetForm& form, DoneCallback done, LeaveCallback leave,
                               std::shared_ptr<core::base::UiInvoker> invoker, Log log, QObject* parent)
    : QObject(parent),
      form_(form),
      flow_(form.Flow()),
      done_(std::move(done)),
      leaveCallback_(std::move(leave)),
      invoker_(std::move(invoker)),
      log_(std::move(log)) {
  // The form may change on any thread; FlowChanged reads it on the UI thread only.
  connection_ = form_.Changed.Connect([invoker = invoker_, life = std::weak_ptr<const void>(life_), this] {
    invoker->Post([life, this] {
      if (!life.expired()) FlowChanged();
    });
  });
  // The three senders return a job and go through Send; the commands after them act on the form at
  // once and have no job to watch.
  sendCode_ = Send([this] { return flow_.RequestAsync(form_.Email, {}); });
  sendNewCode_ = Send([this] { return flow_.SendNewCodeAsync({}); });
  confirm_ = Send([this] { return form_.ConfirmAsync({}); });
  next_ = new Command([this] { form_.Next(); }, this);
  nextToFactor_ = new Command([this] { form_.NextToFactor(); }, this);
  useRecovery_ = new Command([this] { form_.UseRecoveryCode(); }, this);
  useApp_ = new Command([this] { form_.UseApp(); }, this);
  back_ = new Command([this] { form_.Back(); }, this);
  leave_ = new Command([this] { LeaveNow(); }, this);
}

ResetViewModel::~ResetViewModel() {
  // Expires first, so calls already posted to the UI thread find it gone and leave this object
  // alone; disconnecting alone wouldn't stop those.
  life_.reset();
  form_.Changed.Disconnect(connection_);
}

Command* ResetViewModel::Send(std::function<core::base::Job()> operation) {
  // The request's outcome reaches the screen through the flow's change event, not the job; only a
  // request that failed unexpectedly (the flow has lifted Busy by then) is told here.
  return new Command(
      [this, operation = std::move(operation)] {
        // Cleared before the new attempt starts, so an earlier failure doesn't outlast the retry.
        failure_.clear();
        JobWatch::OnFailure(operation(), invoker_, life_, [this](const std::string& type) {
          if (log_) log_("[ACCOUNT] a password-reset request failed (" + type + ")");
          failure_ = "The request couldn't be finished (" + type + "). Try again.";
          // The failure text lives here and not in the form, so setting it raises no form change
          // and the names are announced by hand.
          for (const std::string_view name : AllNames()) Changed(name);
        });
      },
      this);
}

QString ResetViewModel::SentLine() const {
  return QString::fromStdString("If " + flow_.Email() + " has an account, a code is on its way. It works for 15 minutes.");
}

void ResetViewModel::LeaveNow() {
  // While a request runs, leaving does nothing: the form isn't reset and the callback isn't
  // called.
  if (flow_.Busy()) return;
  form_.Leave();
  if (leaveCallback_) leaveCallback_();
}

void ResetViewModel::FlowChanged() {
  if (flow_.Busy()) failure_.clear();
  if (flow_.Step() == ResetStep::Done) {
    // Read before the restart forgets it; the screen is restarted before the account hides it.
    const bool usedApp = flow_.UsedApp();
    form_.Leave();
    if (done_) done_(usedApp);
  }
  // The form's event doesn't say what changed, so every name is raised. After a finished reset
  // this comes last and shows the form as Leave left it.
  for (const std::string_view name : AllNames()) Changed(name);
}

void ResetViewModel::Changed(std::string_view name) { PropertyAnnouncer::AnnounceOrMirror(*this, name, PropertyChanged); }

}  // namespace velkorand::launcher
