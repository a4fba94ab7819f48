/*
 * Turns the state of a DevicesFlow into properties and commands that a QML page binds to. A
 * command that runs a flow operation hands it to Do, which announces the names in AllNames once
 * the operation has started and again when it ends. Getters compute their answers from flow_ and a
 * few own members at each read, so state has to be settled before it is announced. A change of
 * sign-in arrives through the account's PropertyChanged and drops the former session's codes and
 * texts.
 */
#include "launcher/app/account/DevicesViewModel.h"

#include <future>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/account/SignUpFlow.h"

namespace velkorand::launcher {

using core::account::DevicesFlow;

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

const std::vector<std::string_view>& DevicesViewModel::AllNames() {
  // A new property that depends on the flow belongs here too, or All won't announce it and its
  // bindings keep the old value.
  static const std::vector<std::string_view> names{
      "NeedsSignIn",     "IsSignedIn",   "IsConfirming", "ShowsCard",     "IsLoading",    "ShowsList",
      "IsEmpty",         "CanTryAgain",  "NotBusy",      "Problem",       "HasProblem",   "Note",
      "HasNote",         "Devices",      "ShowsCodesPanel", "AsksForCode", "ShowsCodes",  "RecoveryCode",
      "RecoveryCodes",   "CodesProblem", "HasCodesProblem", "CodesNote",  "HasCodesNote", "Saved",
      "CanDone"};
  return names;
}

DevicesViewModel::DevicesViewModel(std::shared_ptr<DevicesFlow> flow, std::shared_ptr<AccountViewModel> account,
                                   QObject* parent)
    : QObject(parent), flow_(std::move(flow)), account_(std::move(account)) {
  signedIn_ = account_->IsSignedIn();
  // The account view model notifies on the UI thread, so its handler may act at once.
  accountConnection_ = account_->PropertyChanged.Connect([this](const std::string& name) {
    if (name == "IsSignedIn") SignedInChanged();
  });
  Commands& c = commands_;
  c.tryAgain = new Command([this] { (void)Do([this](DevicesFlow::Done done) { return flow_->LoadAsync({}, std::move(done)); }); }, this);
  c.askEverywhere = new Command(
      [this] {
        if (flow_->Busy()) return;
        confirming_ = true;
        All();
      },
      this);
  c.cancelEverywhere = new Command(
      [this] {
        confirming_ = false;
        All();
      },
      this);
  // confirming_ stays set here: the done step lowers it when it sees Ended(), so a failed attempt
  // leaves the question open for another try or a cancel.
  c.confirmEverywhere = new Command(
      [this] {
        (void)Do([this](DevicesFlow::Done done) { return flow_->SignOutEverywhereAsync({}, std::move(done)); });
      },
      this);
  c.revealCodes = new Command([this] { RevealNow(); }, this);
  c.doneWithCodes = new Command(
      [this] {
        if (!Saved()) return;
        ForgetCodes();
        All();
      },
      this);
}

DevicesViewModel::~DevicesViewModel() {
  // The flow is shared and may outlive the model; expiring life_ first makes a done step that
  // arrives later skip the model.
  life_.reset();
  account_->PropertyChanged.Disconnect(accountConnection_);
}

bool DevicesViewModel::NeedsSignIn() const { return !signedIn_; }
bool DevicesViewModel::IsSignedIn() const { return signedIn_; }
bool DevicesViewModel::IsConfirming() const { return signedIn_ && confirming_; }
bool DevicesViewModel::ShowsCard() const { return signedIn_ && !confirming_; }
bool DevicesViewModel::ShowsCodesPanel() const { return signedIn_ && !confirming_; }
// Never true together with ShowsList: once Loaded() holds, the list shows even while Loading()
// does too.
bool DevicesViewModel::IsLoading() const { return ShowsCard() && flow_->Loading() && !flow_->Loaded(); }
bool DevicesViewModel::ShowsList() const { return ShowsCard() && flow_->Loaded(); }
bool DevicesViewModel::IsEmpty() const { return ShowsList() && flow_->Rows().empty(); }
bool DevicesViewModel::CanTryAgain() const { return ShowsCard() && !flow_->Busy() && !flow_->Loaded(); }
bool DevicesViewModel::NotBusy() const { return !flow_->Busy(); }
QString DevicesViewModel::Problem() const { return signedIn_ ? Q(flow_->Problem()) : QString(); }
bool DevicesViewModel::HasProblem() const { return !Problem().isEmpty(); }
QString DevicesViewModel::Note() const { return signedIn_ ? Q(flow_->Note()) : QString(); }
bool DevicesViewModel::HasNote() const { return !Note().isEmpty(); }
bool DevicesViewModel::AsksForCode() const { return ShowsCodesPanel() && flow_->RecoveryCodes().empty(); }
bool DevicesViewModel::ShowsCodes() const { return ShowsCodesPanel() && !flow_->RecoveryCodes().empty(); }

QString DevicesViewModel::RecoveryCode() const { return Q(recoveryCode_); }

void DevicesViewModel::SetRecoveryCode(const QString& value) {
  recoveryCode_ = value.toStdString();  // a null QString is the empty text
  Changed("RecoveryCode");
}

QString DevicesViewModel::CodesProblem() const {
  if (!signedIn_) return {};
  // The page's own copy or save problem hides the flow's until RevealNow, ForgetCodes or a
  // successful note clears it.
  return Q(ownCodesProblem_.empty() ? flow_->CodesProblem() : ownCodesProblem_);
}
bool DevicesViewModel::HasCodesProblem() const { return !CodesProblem().isEmpty(); }
QString DevicesViewModel::CodesNote() const { return signedIn_ ? Q(codesNote_) : QString(); }
bool DevicesViewModel::HasCodesNote() const { return !CodesNote().isEmpty(); }

std::uint64_t DevicesViewModel::CodesIssue() const { return flow_->CodesIssue(); }

// An empty savedSet_ equals no number, so nothing ticked reads as false. A tick also lapses by
// itself: made at issue 3, it fails against a new set with issue 4 without any reset.
bool DevicesViewModel::Saved() const { return ShowsCodes() && savedSet_ == CodesIssue(); }

void DevicesViewModel::SetSaved(bool value) {
  if (value) {
    savedSet_ = CodesIssue();
  } else {
    savedSet_.reset();
  }
  Changed("Saved");
  Changed("CanDone");
}

bool DevicesViewModel::CanDone() const { return Saved(); }

QString DevicesViewModel::RecoveryCodesFile() const {
  return Q(core::account::SignUpFlow::RecoveryCodesFile(flow_->CodesUsername(), flow_->RecoveryCodes()));
}

Command* DevicesViewModel::SignOutCommand(const std::string& sessionId) const {
  auto found = signOutCommands_.find(sessionId);
  if (found != signOutCommands_.end()) return found->second;
  // The getter is const, yet a first read has to make a command, which needs a non-const parent
  // and calls the non-const Do. The id is captured by value because the row may be gone when the
  // command runs.
  auto* self = const_cast<DevicesViewModel*>(this);
  auto* command = new Command(
      [self, sessionId] {
        (void)self->Do([self, sessionId](DevicesFlow::Done done) {
          return self->flow_->SignOutAsync(sessionId, {}, std::move(done));
        });
      },
      self);
  signOutCommands_.emplace(sessionId, command);
  return command;
}

std::vector<DeviceItem> DevicesViewModel::Devices() const {
  std::vector<DeviceItem> items;
  const bool enabled = !flow_->Busy();
  for (const auto& row : flow_->Rows()) {
    items.push_back({row.Title, row.LastUsed, row.IsThis, enabled, SignOutCommand(row.SessionId)});
  }
  return items;
}

QVariantList DevicesViewModel::DevicesList() const {
  QVariantList list;
  for (const DeviceItem& item : Devices()) {
    list.push_back(QVariantMap{{QStringLiteral("Title"), Q(item.Title)},
                               {QStringLiteral("LastUsed"), Q(item.LastUsed)},
                               {QStringLiteral("IsThis"), item.IsThis},
                               {QStringLiteral("Enabled"), item.Enabled},
                               {QStringLiteral("SignOut"), QVariant::fromValue(static_cast<QObject*>(item.SignOut))},
                               {QStringLiteral("SignOutName"), Q(item.SignOutName())}});
  }
  return list;
}

std::vector<CodeLine> DevicesViewModel::RecoveryCodeLines() const { return CodeLine::For(flow_->RecoveryCodes()); }
QVariantList DevicesViewModel::RecoveryCodesList() const { return CodeLine::ToVariants(RecoveryCodeLines()); }

void DevicesViewModel::Showing(bool visible) {
  // Leaving the page clears the copied text and the note, but this method keeps the codes and the
  // typed code for the user's return.
  showing_ = visible;
  confirming_ = false;
  if (!visible) {
    ClearCopy();
    codesNote_.clear();
    All();
  } else if (signedIn_) {
    (void)Do([this](DevicesFlow::Done done) { return flow_->LoadAsync({}, std::move(done)); });
  } else {
    All();
  }
}

void DevicesViewModel::SignedInChanged() {
  const bool now = account_->IsSignedIn();
  // A notification without a change must stop here, or it would wipe codes the user hasn't stored
  // yet.
  if (now == signedIn_) return;
  signedIn_ = now;
  confirming_ = false;
  // The old session's data goes before Do or All refreshes the page. signedIn_ is set by now
  // because Do refuses work while it is false.
  ForgetCodes();
  flow_->Reset();
  if (now && showing_) {
    (void)Do([this](DevicesFlow::Done done) { return flow_->LoadAsync({}, std::move(done)); });
  } else {
    All();
  }
}

core::base::Job DevicesViewModel::Do(const std::function<core::base::Job(DevicesFlow::Done)>& work) {
  if (!signedIn_) return core::base::Job::Completed();
  // The done step may run after Do has returned, so it shares ownership of the promise. It must
  // run once: a second set_value would throw.
  auto ended = std::make_shared<std::promise<void>>();
  core::base::Job job(ended->get_future().share());
  // The flow runs its done step on the UI thread once the result is applied (also when it failed
  // or refused the operation at once).
  (void)work([this, life = std::weak_ptr<const void>(life_), ended] {
    if (!life.expired()) {
      if (flow_->Ended()) {
        confirming_ = false;
        ForgetCodes();
        account_->SessionEnded(flow_->EndedMessage());
      }
      All();
    }
    // Fulfilled even when the model is gone, so whoever waits on the job isn't left waiting.
    ended->set_value();
  });
  // Shows the busy state after the start; if the operation ended at once, this only repeats the
  // refresh.
  All();
  return job;
}

void DevicesViewModel::RevealNow() {
  // Copied first, because the box may be emptied before the flow gets the code. A press while busy
  // leaves the text untouched; a well-formed code is cleared as it is sent, a malformed one stays
  // for correction.
  const std::string code = recoveryCode_;
  if (flow_->Busy()) return;
  if (DevicesFlow::IsCode(code)) recoveryCode_.clear();
  ownCodesProblem_.clear();
  codesNote_.clear();
  (void)Do([this, code](DevicesFlow::Done done) { return flow_->NewRecoveryCodesAsync(code, {}, std::move(done)); });
}

void DevicesViewModel::ShowCodesNote(const QString& text, bool isProblem) {
  if (isProblem) {
    codesNote_.clear();
    ownCodesProblem_ = text.toStdString();
  } else {
    codesNote_ = text.toStdString();
    ownCodesProblem_.clear();
  }
  All();
}

// Raises no property notification itself; each caller follows with All or Do. savedSet_ can stay,
// as a later set has a new issue number that an old tick doesn't match.
void DevicesViewModel::ForgetCodes() {
  flow_->ForgetCodes();
  ownCodesProblem_.clear();
  codesNote_.clear();
  recoveryCode_.clear();
  ClearCopy();
}

void DevicesViewModel::ClearCopy() {
  if (copied_.empty()) return;
  // Emptied before the signals go out, so a handler that comes back here finds nothing to clear
  // and the text is announced once.
  const std::string taken = std::exchange(copied_, {});
  ClearClipboard.Emit(taken);
  emit ClearClipboardRaised(Q(taken));
}

void DevicesViewModel::All() {
  for (const std::string_view name : AllNames()) Changed(name);
}

void DevicesViewModel::Changed(std::string_view name) { PropertyAnnouncer::AnnounceOrMirror(*this, name, PropertyChanged); }

}  // namespace velkorand::launcher
