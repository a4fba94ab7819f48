/*
 * Runs the sign-up screen's commands against the form and the flow and derives from their state
 * what the screen shows. A command calls an operation and returns; the result comes back as a
 * change of the form, which is posted to the UI thread, where FlowChanged updates the model's few
 * remembered values and then announces the whole list of names. Copy, save and failure texts live
 * here beside the flow's own and outrank them until the next request, the end of a request or a
 * change of step. The copied text is remembered too, so that a clipboard clear can be asked for
 * once it is out of date.
 */
#include "launcher/app/account/SignUpViewModel.h"

#include <utility>

#include "launcher/app/account/JobWatch.h"
#include "launcher/app/PropertyAnnouncer.h"

namespace velkorand::launcher {

using core::account::SignUpFlow;
using core::account::SignUpStep;

namespace {

// Reads the bytes as UTF-8, the encoding toStdString writes in the setters, so text survives the
// round trip.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Puts a newline between codes and none at the end: "ab" and "cd" give "ab\ncd", an empty list
// gives "". FlowChanged compares the result with copiedText_ for equality, so copied codes have to
// be joined in exactly this form to be recognised.
std::string Joined(const std::vector<std::string>& codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += '\n';
    text += codes[i];
  }
  return text;
}

}  // namespace

// Built on the first call and then shared. The views point at string literals, so they stay valid
// for the whole run, even inside command closures and queued work. A new property that follows the
// flow has to be added here, or its bindings keep the old value after a change.
const std::vector<std::string_view>& SignUpViewModel::AllNames() {
  static const std::vector<std::string_view> names{
      "IsInvite",       "IsAccount",       "IsPassword",        "IsEmailCode",     "IsAuthenticator",
      "IsAuthenticatorCode", "IsRecoveryCodes", "IsDone",        "DoneLine",        "CanScanOn",
      "IsResume",       "IsResumeCode",    "IsEnrolmentCode",   "IsExpired",       "IsInvalid",
      "IsResumed",      "IsEnrol",         "ShowsSteps",        "StepNumber",      "StepText",
      "Steps",          "Busy",            "NotBusy",           "Message",         "HasMessage",
      "AddressMessage", "HasAddressMessage", "Note",            "HasNote",         "EmailLine",
      "ResumeCodeLine", "ResumeCodeIsEmail", "ResumeSlots",     "OtpauthUri",      "Secret",
      "SecretGrouped",  "HasSecret",       "NoSecret",          "RecoveryCodes",   "HasCodes",
      "NoCodes",        "HidesCodes",      "ShowsCodes",        "ReplacedNote",    "HasReplacedNote",
      "ShowsReplacedNote", "CanFinish",    "Focus",             "Invite",          "Username",
      "Email",          "Password",        "PasswordAgain",     "EmailCode",       "AuthenticatorCode",
      "ResumeCode",     "EnrolmentCode",   "Remember",          "Saved"};
  return names;
}

// The handler is connected after the members are set, as a change could arrive from then on.
// lastStep_ starts at the flow's present step, so the first FlowChanged doesn't take an unchanged
// step for a new one.
SignUpViewModel::SignUpViewModel(core::account::SignUpForm& form, SignedUpCallback signedUp, LeaveCallback leave,
                                 std::shared_ptr<core::base::UiInvoker> invoker, Log log, QObject* parent)
    : QObject(parent),
      form_(form),
      flow_(form.Flow()),
      signedUp_(std::move(signedUp)),
      leave_(std::move(leave)),
      invoker_(std::move(invoker)),
      log_(std::move(log)),
      lastStep_(flow_.Step()) {
  // The form may change on any thread; FlowChanged reads it on the UI thread only.
  connection_ = form_.Changed.Connect([invoker = invoker_, life = std::weak_ptr<const void>(life_), this] {
    // This part may run on a foreign thread, so it works with its own copies of the invoker and
    // the weak pointer and merely passes `this` along.
    invoker->Post([life, this] {
      // Tested inside the posted call, on the thread that also destroys the model, so the model
      // can't vanish between the test and the call.
      if (!life.expired()) FlowChanged();
    });
  });
  Commands& c = commands_;
  // Commands from Make run to their end at once and leave the own texts alone; a note about a copy
  // stays until FlowChanged sees a new step or the end of a request.
  c.next = Make([this] { form_.Next(); });
  c.backToInvite = Make([this] { form_.BackToInvite(); });
  c.nextToPassword = Make([this] { form_.NextToPassword(); });
  c.backToNames = Make([this] { form_.BackToNames(); });
  c.scanDone = Make([this] { form_.ScanDone(); });
  c.backToScan = Make([this] { form_.BackToScan(); });
  c.goOn = Make([this] { GoOnNow(); });
  // The two passwords are announced as soon as the operation has started, so their boxes read the
  // form again without waiting for the posted FlowChanged.
  c.createAccount = Send([this] { return form_.CreateAccountAsync({}); }, {"Password", "PasswordAgain"});
  // The code is read from the form inside the lambda, so a run sends what the box holds then, not
  // what it held when the command was made.
  c.verifyEmail = Send([this] { return flow_.SubmitEmailCodeAsync(form_.EmailCode, {}); });
  c.sendNewCode = Send([this] { return flow_.SendNewCodeAsync({}); });
  c.drawSecret = Send([this] { return flow_.DrawSecretAsync({}); });
  c.confirmAuthenticator = Send([this] { return flow_.SubmitAuthenticatorCodeAsync(form_.AuthenticatorCode, {}); });
  c.newRecoveryCodes = Send([this] { return flow_.NewRecoveryCodesAsync({}); });
  c.finish = Send([this] { return form_.FinishAsync({}); });
  c.revealCodes = Make([this] {
    form_.RevealCodes();
    // HidesCodes and ShowsCodes read Revealed directly, and the other two depend on ShowsCodes.
    // They are raised here so the screen follows at once.
    for (const std::string_view name : {"HidesCodes", "ShowsCodes", "ShowsReplacedNote", "CanFinish"}) Changed(name);
  });
  c.resume = Send([this] { return form_.ResumeAsync({}); }, {"Password"});
  c.confirmResume = Send([this] { return flow_.SubmitResumeCodeAsync(form_.ResumeCode, {}); });
  c.enrol = Send([this] { return flow_.SubmitEnrolmentCodeAsync(form_.EnrolmentCode, {}); });
  c.startSignUp = Make([this] { form_.StartSignUp(); });
  c.startResume = Make([this] { form_.StartResume(); });
  c.leave = Make([this] { LeaveNow(); });
}

SignUpViewModel::~SignUpViewModel() {
  // Goes first, so that posts already queued find the model gone. Disconnecting then stops further
  // ones; it needs the form to be still alive.
  life_.reset();
  form_.Changed.Disconnect(connection_);
}

// The model is passed as the command's parent, which is why no destructor here deletes the
// commands.
Command* SignUpViewModel::Make(std::function<void()> action) { return new Command(std::move(action), this); }

// The closure keeps the operation and the names, so the command can run many times and makes a
// fresh job on each run.
Command* SignUpViewModel::Send(std::function<core::base::Job()> operation, std::vector<std::string_view> names) {
  return Make([this, operation = std::move(operation), names = std::move(names)] {
    // Has to come before the operation: while ownTexts_ is set, an old failure text would cover
    // whatever message the flow sets for this request.
    ClearOwnTexts();
    // Not awaited: the outcome arrives through the flow's change event. Only a request that
    // failed unexpectedly (the flow has lifted Busy by then) is told here, so the screen says so.
    const core::base::Job job = operation();
    for (const std::string_view name : names) Changed(name);
    JobWatch::OnFailure(job, invoker_, life_, [this](const std::string& type) {
      // The log is optional, and calling an empty std::function would throw.
      if (log_) log_("[ACCOUNT] a sign-up request failed (" + type + ")");
      ShowNote(QString::fromStdString("The request couldn't be finished (" + type + "). Try again."), true);
    });
  });
}

// Text and flag go together: with the flag left set, two empty own texts would hide the flow's.
// Raises nothing; the callers rely on later notifications.
void SignUpViewModel::ClearOwnTexts() {
  ownMessage_.clear();
  ownNote_.clear();
  ownTexts_ = false;
}

bool SignUpViewModel::IsInvite() const { return Is(SignUpStep::Invite); }
bool SignUpViewModel::IsAccount() const { return Is(SignUpStep::Account); }
bool SignUpViewModel::IsPassword() const { return Is(SignUpStep::Password); }
bool SignUpViewModel::IsEmailCode() const { return Is(SignUpStep::EmailCode); }
bool SignUpViewModel::IsAuthenticator() const { return Is(SignUpStep::Authenticator); }
bool SignUpViewModel::IsAuthenticatorCode() const { return Is(SignUpStep::AuthenticatorCode); }
bool SignUpViewModel::IsRecoveryCodes() const { return Is(SignUpStep::RecoveryCodes); }
bool SignUpViewModel::IsDone() const { return Is(SignUpStep::Done); }
bool SignUpViewModel::IsResume() const { return Is(SignUpStep::Resume); }
bool SignUpViewModel::IsResumeCode() const { return Is(SignUpStep::ResumeCode); }
bool SignUpViewModel::IsEnrolmentCode() const { return Is(SignUpStep::EnrolmentCode); }
bool SignUpViewModel::IsExpired() const { return Is(SignUpStep::Expired); }
bool SignUpViewModel::IsInvalid() const { return Is(SignUpStep::Invalid); }
bool SignUpViewModel::IsResumed() const { return Is(SignUpStep::Resumed); }
// Looks at the mode, not the step, so it can be true together with one of the step tests above.
bool SignUpViewModel::IsEnrol() const { return flow_.Mode() == SignUpFlow::EnrolMode; }

QString SignUpViewModel::DoneLine() const {
  // A name with an "@" is taken for an address and left out of the greeting: "mira" gives "You're
  // in, mira", while "a@b" or an empty name gives "You're in".
  const std::string& name = flow_.Username();
  if (!name.empty() && name.find('@') == std::string::npos) return Q("You're in, " + name);
  return QStringLiteral("You're in");
}

bool SignUpViewModel::CanScanOn() const { return !Busy() && HasSecret(); }

int SignUpViewModel::StepNumber() const {
  const auto step = static_cast<int>(flow_.Step());
  // Relies on the enum's order: values up to Done count from one, so value 2 is step 3, and steps
  // placed after Done give 0, meaning no number.
  return step <= static_cast<int>(SignUpStep::Done) ? step + 1 : 0;
}

// Enrolment hides the row even on a step that has a number, since it doesn't walk through the
// numbered steps from the start.
bool SignUpViewModel::ShowsSteps() const { return flow_.Mode() != SignUpFlow::EnrolMode && StepNumber() > 0; }

QString SignUpViewModel::StepText() const {
  return Q("Step " + std::to_string(StepNumber()) + " of " + std::to_string(NumberedSteps));
}

std::vector<StepPip> SignUpViewModel::Steps() const {
  const int current = StepNumber();
  std::vector<StepPip> pips;
  // At step 3, pips 1 and 2 are done, 3 is current and 4 to 8 are still to do. At step 0 no pip is
  // done or current.
  for (int n = 1; n <= NumberedSteps; ++n) pips.push_back({std::to_string(n), n < current, n == current});
  return pips;
}

QVariantList SignUpViewModel::StepsList() const {
  QVariantList list;
  for (const StepPip& pip : Steps()) {
    list.push_back(QVariantMap{{QStringLiteral("Number"), Q(pip.Number)},
                               {QStringLiteral("Done"), pip.Done},
                               {QStringLiteral("Current"), pip.Current},
                               {QStringLiteral("ToDo"), pip.ToDo()}});
  }
  return list;
}

bool SignUpViewModel::Busy() const { return flow_.Busy(); }
bool SignUpViewModel::NotBusy() const { return !Busy(); }

QString SignUpViewModel::Message() const {
  // The flag decides, not the own text: after a successful copy ownMessage_ is empty, and this
  // returns "" even if the flow has a message. Without the flag the own texts are empty, so the
  // last line then yields "".
  if (!ownTexts_ && !flow_.Message().empty()) return Q(flow_.Message());
  return Q(ownMessage_);
}
bool SignUpViewModel::HasMessage() const { return !Message().isEmpty(); }
QString SignUpViewModel::AddressMessage() const { return Q(flow_.AddressMessage()); }
bool SignUpViewModel::HasAddressMessage() const { return !flow_.AddressMessage().empty(); }

QString SignUpViewModel::Note() const {
  if (!ownTexts_ && !flow_.Note().empty()) return Q(flow_.Note());
  return Q(ownNote_);
}
bool SignUpViewModel::HasNote() const { return !Note().isEmpty(); }

QString SignUpViewModel::EmailLine() const {
  if (flow_.Email().empty()) return QStringLiteral("We sent an 8-digit code to the address you signed up with.");
  return Q("We sent an 8-digit code to " + flow_.Email() + ".");
}

// Any other kind, an empty one included, is treated as an authenticator code, with 6 slots instead
// of 8.
bool SignUpViewModel::ResumeCodeIsEmail() const { return flow_.ResumeKind() == "email"; }

QString SignUpViewModel::ResumeCodeLine() const {
  if (ResumeCodeIsEmail()) return QStringLiteral("We emailed a code to the address you verified. Enter its 8 digits.");
  // Asked after the email case, because waiting for a next code makes sense just for an
  // authenticator.
  if (flow_.ResumeWantsNextCode()) {
    return QStringLiteral("If your authenticator still shows the code you just used, wait for its next one.");
  }
  return QStringLiteral("Enter the 6 digits your authenticator app shows for Velkorand.");
}

int SignUpViewModel::ResumeSlots() const { return ResumeCodeIsEmail() ? 8 : 6; }
QString SignUpViewModel::OtpauthUri() const { return Q(flow_.OtpauthUri()); }
QString SignUpViewModel::Secret() const { return Q(flow_.Secret()); }
QString SignUpViewModel::SecretGrouped() const { return Q(SignUpFlow::Grouped(flow_.Secret())); }
bool SignUpViewModel::HasSecret() const { return !flow_.Secret().empty(); }
bool SignUpViewModel::NoSecret() const { return !HasSecret(); }

std::vector<CodeLine> SignUpViewModel::RecoveryCodeLines() const { return CodeLine::For(flow_.RecoveryCodes()); }
QVariantList SignUpViewModel::RecoveryCodesList() const { return CodeLine::ToVariants(RecoveryCodeLines()); }
bool SignUpViewModel::HasCodes() const { return !flow_.RecoveryCodes().empty(); }
bool SignUpViewModel::NoCodes() const { return !HasCodes(); }
// With codes present exactly one of HidesCodes and ShowsCodes is true; without codes both are
// false.
bool SignUpViewModel::HidesCodes() const { return HasCodes() && !form_.Revealed; }
bool SignUpViewModel::ShowsCodes() const { return HasCodes() && form_.Revealed; }

QString SignUpViewModel::RecoveryCodesFile() const {
  return Q(SignUpFlow::RecoveryCodesFile(flow_.Username(), flow_.RecoveryCodes()));
}

QString SignUpViewModel::ReplacedNote() const {
  if (flow_.CodesReplaced() && HasCodes()) {
    return QStringLiteral("These replace any recovery codes you saved before: the old ones no longer work.");
  }
  return {};
}
bool SignUpViewModel::HasReplacedNote() const { return !ReplacedNote().isEmpty(); }
// The warning leaves the screen once the codes are revealed, though ReplacedNote itself still
// returns its text.
bool SignUpViewModel::ShowsReplacedNote() const { return HasReplacedNote() && !ShowsCodes(); }

bool SignUpViewModel::CanFinish() const {
  return !Busy() && Is(SignUpStep::RecoveryCodes) && ShowsCodes() && form_.Saved;
}

int SignUpViewModel::Focus() const { return form_.Focus(); }

QString SignUpViewModel::Invite() const { return Q(form_.Invite); }
void SignUpViewModel::SetInvite(const QString& value) { form_.Invite = value.toStdString(); }
QString SignUpViewModel::Username() const { return Q(form_.Username); }
void SignUpViewModel::SetUsername(const QString& value) { form_.Username = value.toStdString(); }
QString SignUpViewModel::Email() const { return Q(form_.Email); }
void SignUpViewModel::SetEmail(const QString& value) { form_.Email = value.toStdString(); }
QString SignUpViewModel::Password() const { return Q(form_.Password); }
void SignUpViewModel::SetPassword(const QString& value) { form_.Password = value.toStdString(); }
QString SignUpViewModel::PasswordAgain() const { return Q(form_.PasswordAgain); }
void SignUpViewModel::SetPasswordAgain(const QString& value) { form_.PasswordAgain = value.toStdString(); }
QString SignUpViewModel::EmailCode() const { return Q(form_.EmailCode); }
void SignUpViewModel::SetEmailCode(const QString& value) { form_.EmailCode = value.toStdString(); }
QString SignUpViewModel::AuthenticatorCode() const { return Q(form_.AuthenticatorCode); }
void SignUpViewModel::SetAuthenticatorCode(const QString& value) { form_.AuthenticatorCode = value.toStdString(); }
QString SignUpViewModel::ResumeCode() const { return Q(form_.ResumeCode); }
void SignUpViewModel::SetResumeCode(const QString& value) { form_.ResumeCode = value.toStdString(); }
QString SignUpViewModel::EnrolmentCode() const { return Q(form_.EnrolmentCode); }
void SignUpViewModel::SetEnrolmentCode(const QString& value) { form_.EnrolmentCode = value.toStdString(); }
bool SignUpViewModel::Remember() const { return form_.Remember; }
void SignUpViewModel::SetRemember(bool value) { form_.Remember = value; }
bool SignUpViewModel::Saved() const { return form_.Saved; }

void SignUpViewModel::SetSaved(bool value) {
  form_.Saved = value;
  Changed("Saved");
  // CanFinish reads Saved, so ticking the box must announce it as well or the button would keep
  // its old state.
  Changed("CanFinish");
}

// Holds one text at a time: a problem empties the note and a note empties the message. Both pairs
// of names are therefore raised, after the flag is set, because bindings read the getters during
// the notification.
void SignUpViewModel::ShowNote(const QString& text, bool isProblem) {
  if (isProblem) {
    ownMessage_ = text.toStdString();
    ownNote_.clear();
  } else {
    ownNote_ = text.toStdString();
    ownMessage_.clear();
  }
  ownTexts_ = true;
  for (const std::string_view name : {"Note", "HasNote", "Message", "HasMessage"}) Changed(name);
}

void SignUpViewModel::GoOnNow() {
  if (!Is(SignUpStep::Done)) return;
  // Copied before Leave, which may change the flow's message.
  const std::string notice = flow_.Message();
  form_.Leave();
  if (signedUp_) signedUp_(notice);
}

void SignUpViewModel::LeaveNow() {
  // Leaving is ignored while a request runs; neither the form nor the callback hears of it.
  if (flow_.Busy()) return;
  form_.Leave();
  if (leave_) leave_();
}

void SignUpViewModel::FlowChanged() {
  // Busy turning off means a request has ended, so the flow's answer takes over from the own
  // texts. If it went on and off before this post ran, the change isn't seen here, but Send had
  // already cleared the texts.
  if (flowWasBusy_ && !flow_.Busy()) ClearOwnTexts();
  flowWasBusy_ = flow_.Busy();
  if (flow_.Step() != lastStep_) {
    lastStep_ = flow_.Step();
    ClearOwnTexts();
    // A copied key stays wanted while it is still the current key, copied codes while they are
    // still shown; anything else must leave the clipboard now.
    if (!copiedText_.empty() && copiedText_ != flow_.Secret() && copiedText_ != Joined(flow_.RecoveryCodes())) {
      // Emptied before the signals go out, so a later step doesn't ask for the same clear again
      // and a handler already sees the new state.
      const std::string taken = std::exchange(copiedText_, {});
      ClearClipboard.Emit(taken);
      emit ClearClipboardRaised(Q(taken));
    }
  }
  // Comes last, so bindings read the updated texts. Names are raised without checking whether
  // their values changed.
  All();
}

void SignUpViewModel::All() {
  for (const std::string_view name : AllNames()) Changed(name);
}

void SignUpViewModel::Changed(std::string_view name) { PropertyAnnouncer::AnnounceOrMirror(*this, name, PropertyChanged); }

}  // namespace velkorand::launcher
