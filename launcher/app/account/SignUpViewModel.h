/*
 * Gives the sign-up screen one object to bind to, with getters that compute from the form and the
 * flow on each read and commands that start work on them. Input enters through the setters and
 * lands in the form; results return through FlowChanged, which has All announce the names. The
 * model's own state is small: the screen's own message or note, the copied text, and the step and
 * busy flag seen last, against which FlowChanged detects a transition. The form and its flow are
 * borrowed and must outlive the model, while the invoker is shared. Callers may leave the two
 * callbacks and the log empty.
 */
#pragma once
// The view model of the sign-up wizard (a new account from an invite, the resume of an unfinished
// sign-up, and the enrolment of a new authenticator): it turns the sign-up flow's state into the
// properties the screen binds, wraps the form's and the flow's operations in commands, keeps the
// texts of copy and save results, and says when copied secrets must leave the clipboard. All
// other state and every service call live in the sign-up form and flow.
//
// UI thread only. The form's change event may come from any thread; its handler only posts
// FlowChanged to the UI invoker, which reads the flow when it runs and raises the 59 names in
// order. Each notification is raised as the property's NOTIFY signal and mirrored on
// PropertyChanged.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/account/CodeLine.h"
#include "launcher/app/hud/Command.h"
#include "launcher/core/account/SignUpForm.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

// One pip of the wizard's progress row. A plain value; QML reads it as a map with the members
// Number, Done, Current and ToDo.
struct StepPip {
  // Text rather than a number, as the pip shows it directly. SignUpViewModel::Steps fills it
  // counting from 1.
  std::string Number;  // "1" to "8"
  // Steps sets at most one of Done and Current, as a number can't be both below the current step
  // and equal to it.
  bool Done = false;
  bool Current = false;

  // Derived, so the three states can't contradict each other: a pip with neither flag set is still
  // ahead.
  bool ToDo() const { return !Done && !Current; }
  // Compares the three fields by value, so two lists of pips can be compared with ==.
  bool operator==(const StepPip&) const = default;
};

// QML can name the type but not create it, since the constructor needs a form, callbacks and an
// invoker that QML can't supply.
class SignUpViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the account view model")

  // In the order All raises them.
  Q_PROPERTY(bool IsInvite READ IsInvite NOTIFY IsInviteChanged)
  Q_PROPERTY(bool IsAccount READ IsAccount NOTIFY IsAccountChanged)
  Q_PROPERTY(bool IsPassword READ IsPassword NOTIFY IsPasswordChanged)
  Q_PROPERTY(bool IsEmailCode READ IsEmailCode NOTIFY IsEmailCodeChanged)
  Q_PROPERTY(bool IsAuthenticator READ IsAuthenticator NOTIFY IsAuthenticatorChanged)
  Q_PROPERTY(bool IsAuthenticatorCode READ IsAuthenticatorCode NOTIFY IsAuthenticatorCodeChanged)
  Q_PROPERTY(bool IsRecoveryCodes READ IsRecoveryCodes NOTIFY IsRecoveryCodesChanged)
  Q_PROPERTY(bool IsDone READ IsDone NOTIFY IsDoneChanged)
  Q_PROPERTY(QString DoneLine READ DoneLine NOTIFY DoneLineChanged)
  Q_PROPERTY(bool CanScanOn READ CanScanOn NOTIFY CanScanOnChanged)
  Q_PROPERTY(bool IsResume READ IsResume NOTIFY IsResumeChanged)
  Q_PROPERTY(bool IsResumeCode READ IsResumeCode NOTIFY IsResumeCodeChanged)
  Q_PROPERTY(bool IsEnrolmentCode READ IsEnrolmentCode NOTIFY IsEnrolmentCodeChanged)
  Q_PROPERTY(bool IsExpired READ IsExpired NOTIFY IsExpiredChanged)
  Q_PROPERTY(bool IsInvalid READ IsInvalid NOTIFY IsInvalidChanged)
  Q_PROPERTY(bool IsResumed READ IsResumed NOTIFY IsResumedChanged)
  Q_PROPERTY(bool IsEnrol READ IsEnrol NOTIFY IsEnrolChanged)
  Q_PROPERTY(bool ShowsSteps READ ShowsSteps NOTIFY ShowsStepsChanged)
  Q_PROPERTY(int StepNumber READ StepNumber NOTIFY StepNumberChanged)
  Q_PROPERTY(QString StepText READ StepText NOTIFY StepTextChanged)
  Q_PROPERTY(QVariantList Steps READ StepsList NOTIFY StepsChanged)
  Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
  Q_PROPERTY(bool NotBusy READ NotBusy NOTIFY NotBusyChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(bool HasMessage READ HasMessage NOTIFY HasMessageChanged)
  Q_PROPERTY(QString AddressMessage READ AddressMessage NOTIFY AddressMessageChanged)
  Q_PROPERTY(bool HasAddressMessage READ HasAddressMessage NOTIFY HasAddressMessageChanged)
  Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
  Q_PROPERTY(bool HasNote READ HasNote NOTIFY HasNoteChanged)
  Q_PROPERTY(QString EmailLine READ EmailLine NOTIFY EmailLineChanged)
  Q_PROPERTY(QString ResumeCodeLine READ ResumeCodeLine NOTIFY ResumeCodeLineChanged)
  Q_PROPERTY(bool ResumeCodeIsEmail READ ResumeCodeIsEmail NOTIFY ResumeCodeIsEmailChanged)
  Q_PROPERTY(int ResumeSlots READ ResumeSlots NOTIFY ResumeSlotsChanged)
  Q_PROPERTY(QString OtpauthUri READ OtpauthUri NOTIFY OtpauthUriChanged)
  Q_PROPERTY(QString Secret READ Secret NOTIFY SecretChanged)
  Q_PROPERTY(QString SecretGrouped READ SecretGrouped NOTIFY SecretGroupedChanged)
  Q_PROPERTY(bool HasSecret READ HasSecret NOTIFY HasSecretChanged)
  Q_PROPERTY(bool NoSecret READ NoSecret NOTIFY NoSecretChanged)
  Q_PROPERTY(QVariantList RecoveryCodes READ RecoveryCodesList NOTIFY RecoveryCodesChanged)
  Q_PROPERTY(bool HasCodes READ HasCodes NOTIFY HasCodesChanged)
  Q_PROPERTY(bool NoCodes READ NoCodes NOTIFY NoCodesChanged)
  Q_PROPERTY(bool HidesCodes READ HidesCodes NOTIFY HidesCodesChanged)
  Q_PROPERTY(bool ShowsCodes READ ShowsCodes NOTIFY ShowsCodesChanged)
  Q_PROPERTY(QString ReplacedNote READ ReplacedNote NOTIFY ReplacedNoteChanged)
  Q_PROPERTY(bool HasReplacedNote READ HasReplacedNote NOTIFY HasReplacedNoteChanged)
  Q_PROPERTY(bool ShowsReplacedNote READ ShowsReplacedNote NOTIFY ShowsReplacedNoteChanged)
  Q_PROPERTY(bool CanFinish READ CanFinish NOTIFY CanFinishChanged)
  Q_PROPERTY(int Focus READ Focus NOTIFY FocusChanged)
  Q_PROPERTY(QString Invite READ Invite WRITE SetInvite NOTIFY InviteChanged)
  Q_PROPERTY(QString Username READ Username WRITE SetUsername NOTIFY UsernameChanged)
  Q_PROPERTY(QString Email READ Email WRITE SetEmail NOTIFY EmailChanged)
  Q_PROPERTY(QString Password READ Password WRITE SetPassword NOTIFY PasswordChanged)
  Q_PROPERTY(QString PasswordAgain READ PasswordAgain WRITE SetPasswordAgain NOTIFY PasswordAgainChanged)
  Q_PROPERTY(QString EmailCode READ EmailCode WRITE SetEmailCode NOTIFY EmailCodeChanged)
  Q_PROPERTY(QString AuthenticatorCode READ AuthenticatorCode WRITE SetAuthenticatorCode NOTIFY AuthenticatorCodeChanged)
  Q_PROPERTY(QString ResumeCode READ ResumeCode WRITE SetResumeCode NOTIFY ResumeCodeChanged)
  Q_PROPERTY(QString EnrolmentCode READ EnrolmentCode WRITE SetEnrolmentCode NOTIFY EnrolmentCodeChanged)
  Q_PROPERTY(bool Remember READ Remember WRITE SetRemember NOTIFY RememberChanged)
  Q_PROPERTY(bool Saved READ Saved WRITE SetSaved NOTIFY SavedChanged)
  // Not raised by All: read when a save starts, and written by the screen.
  Q_PROPERTY(QString RecoveryCodesFile READ RecoveryCodesFile NOTIFY RecoveryCodesFileChanged)
  Q_PROPERTY(QString CopiedText READ CopiedText WRITE SetCopiedText NOTIFY CopiedTextChanged)
  Q_PROPERTY(velkorand::launcher::Command* Next READ Next CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* BackToInvite READ BackToInvite CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* NextToPassword READ NextToPassword CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* BackToNames READ BackToNames CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ScanDone READ ScanDone CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* BackToScan READ BackToScan CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* GoOn READ GoOn CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* CreateAccount READ CreateAccount CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* VerifyEmail READ VerifyEmail CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* SendNewCode READ SendNewCode CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* DrawSecret READ DrawSecret CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ConfirmAuthenticator READ ConfirmAuthenticator CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* NewRecoveryCodes READ NewRecoveryCodes CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Finish READ Finish CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* RevealCodes READ RevealCodes CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Resume READ Resume CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ConfirmResume READ ConfirmResume CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Enrol READ Enrol CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* StartSignUp READ StartSignUp CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* StartResume READ StartResume CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Leave READ Leave CONSTANT)

 public:
  using SignedUpCallback = std::function<void(const std::string& notice)>;
  using LeaveCallback = std::function<void()>;
  using Log = std::function<void(std::string_view line)>;

  // Has to agree with the place of Done in SignUpStep: StepNumber counts up to Done by enum value,
  // while Steps and StepText take their total from here. A step inserted before Done needs a
  // higher number here too.
  static constexpr int NumberedSteps = 8;
  // Names of properties, not of signals. RecoveryCodesFile and CopiedText are absent, so a change
  // of the flow doesn't announce them.
  static const std::vector<std::string_view>& AllNames();

  // `log` takes whole "[ACCOUNT] " lines about requests that failed unexpectedly.
  SignUpViewModel(core::account::SignUpForm& form, SignedUpCallback signedUp, LeaveCallback leave,
                  std::shared_ptr<core::base::UiInvoker> invoker, Log log = {}, QObject* parent = nullptr);
  // Makes queued posts harmless and disconnects from the form, so it must run on the UI thread and
  // before the form is destroyed.
  ~SignUpViewModel() override;
  // The form's handler and the commands hold the address of this very object, so it can be neither
  // copied nor moved.
  SignUpViewModel(const SignUpViewModel&) = delete;
  SignUpViewModel& operator=(const SignUpViewModel&) = delete;

  // The step tests compare one flow step with different values, so at most one page is visible at
  // a time.
  bool IsInvite() const;
  bool IsAccount() const;
  bool IsPassword() const;
  bool IsEmailCode() const;
  bool IsAuthenticator() const;
  bool IsAuthenticatorCode() const;
  bool IsRecoveryCodes() const;
  bool IsDone() const;
  // Greets by user name when the flow has one that doesn't look like an address.
  QString DoneLine() const;
  // True when a secret is there to scan and no request is running. It therefore changes with Busy
  // as well as with the secret.
  bool CanScanOn() const;
  bool IsResume() const;
  bool IsResumeCode() const;
  bool IsEnrolmentCode() const;
  bool IsExpired() const;
  bool IsInvalid() const;
  bool IsResumed() const;
  bool IsEnrol() const;
  bool ShowsSteps() const;
  // From 1 to NumberedSteps on the numbered steps and 0 on the others; 0 is what makes ShowsSteps
  // false.
  int StepNumber() const;
  // Meant to be shown while ShowsSteps is true: at step 3 it reads "Step 3 of 8", and on a step
  // without a number it would read "Step 0 of 8".
  QString StepText() const;
  // Builds a new list on each read, so QML holds a snapshot and needs StepsChanged to learn of a
  // new step.
  QVariantList StepsList() const;
  bool Busy() const;
  bool NotBusy() const;
  // A text set by ShowNote comes before the flow's message. Message and Note share one flag, so an
  // own note also silences the flow's message, and the reverse.
  QString Message() const;
  bool HasMessage() const;
  QString AddressMessage() const;
  bool HasAddressMessage() const;
  QString Note() const;
  bool HasNote() const;
  // Names the address when the flow knows it and falls back to a general sentence when it doesn't.
  QString EmailLine() const;
  QString ResumeCodeLine() const;
  bool ResumeCodeIsEmail() const;
  // The number of digits the code box offers: 8 for an emailed code, 6 for one from an
  // authenticator app. The sentences of ResumeCodeLine name the same numbers and must change with
  // it.
  int ResumeSlots() const;
  QString OtpauthUri() const;
  QString Secret() const;
  // For display. FlowChanged compares the copied text with the plain Secret, so a copy of this
  // grouped form would count as out of date at the next step if the grouping changed it.
  QString SecretGrouped() const;
  bool HasSecret() const;
  bool NoSecret() const;
  QVariantList RecoveryCodesList() const;
  bool HasCodes() const;
  bool NoCodes() const;
  // Revealing is a state of the form. Before there are codes, both HidesCodes and ShowsCodes are
  // false and NoCodes is true.
  bool HidesCodes() const;
  bool ShowsCodes() const;
  QString ReplacedNote() const;
  bool HasReplacedNote() const;
  bool ShowsReplacedNote() const;
  // Needs four things at once: no request running, the recovery codes step, the codes revealed,
  // and the user's tick that they are saved. A change in one of them must be followed by
  // CanFinishChanged.
  bool CanFinish() const;
  int Focus() const;
  QString Invite() const;
  // Like the other text setters, this stores the value in the form and raises nothing; the NOTIFY
  // signal comes with the next FlowChanged or from a command that names the property.
  void SetInvite(const QString& value);
  QString Username() const;
  void SetUsername(const QString& value);
  QString Email() const;
  void SetEmail(const QString& value);
  QString Password() const;
  void SetPassword(const QString& value);
  QString PasswordAgain() const;
  void SetPasswordAgain(const QString& value);
  QString EmailCode() const;
  void SetEmailCode(const QString& value);
  QString AuthenticatorCode() const;
  void SetAuthenticatorCode(const QString& value);
  QString ResumeCode() const;
  void SetResumeCode(const QString& value);
  QString EnrolmentCode() const;
  void SetEnrolmentCode(const QString& value);
  bool Remember() const;
  void SetRemember(bool value);
  bool Saved() const;
  // Unlike the other setters it announces at once, because CanFinish depends on the value.
  void SetSaved(bool value);
  // The text for a saved file, made from the flow's user name and its current codes at the time of
  // the read.
  QString RecoveryCodesFile() const;
  QString CopiedText() const { return QString::fromStdString(copiedText_); }
  // Called by the screen when it puts a secret or the codes on the clipboard. Must be the exact
  // text copied, since FlowChanged recognises it by equality; an empty text means there is nothing
  // to clear.
  void SetCopiedText(const QString& value) { copiedText_ = value.toStdString(); }

  // The C++ faces of the two list properties.
  std::vector<StepPip> Steps() const;
  // Made anew from the flow's codes on each call. RecoveryCodesList turns the same lines into
  // values for QML.
  std::vector<CodeLine> RecoveryCodeLines() const;

  // The constructor fills in the whole set before it returns, so these pointers aren't null to a
  // caller, and they stay the same for the model's life, as CONSTANT promises.
  Command* Next() const { return commands_.next; }
  Command* BackToInvite() const { return commands_.backToInvite; }
  Command* NextToPassword() const { return commands_.nextToPassword; }
  Command* BackToNames() const { return commands_.backToNames; }
  Command* ScanDone() const { return commands_.scanDone; }
  Command* BackToScan() const { return commands_.backToScan; }
  Command* GoOn() const { return commands_.goOn; }
  Command* CreateAccount() const { return commands_.createAccount; }
  Command* VerifyEmail() const { return commands_.verifyEmail; }
  Command* SendNewCode() const { return commands_.sendNewCode; }
  Command* DrawSecret() const { return commands_.drawSecret; }
  Command* ConfirmAuthenticator() const { return commands_.confirmAuthenticator; }
  Command* NewRecoveryCodes() const { return commands_.newRecoveryCodes; }
  Command* Finish() const { return commands_.finish; }
  Command* RevealCodes() const { return commands_.revealCodes; }
  Command* Resume() const { return commands_.resume; }
  Command* ConfirmResume() const { return commands_.confirmResume; }
  Command* Enrol() const { return commands_.enrol; }
  Command* StartSignUp() const { return commands_.startSignUp; }
  Command* StartResume() const { return commands_.startResume; }
  Command* Leave() const { return commands_.leave; }

  // Gives mutable access from a const method. Whoever writes a field this way has to see to the
  // notification.
  core::account::SignUpForm& Form() const { return form_; }
  // Shows a text of the screen's own (the note of a copy or a save).
  Q_INVOKABLE void ShowNote(const QString& text, bool isProblem);
  // Does nothing outside the Done step. There it leaves the form and hands the flow's last message
  // to the signed-up callback as the notice.
  void GoOnNow();
  // Ignored while the flow is busy; otherwise the form is left first and the callback told
  // afterwards.
  void LeaveNow();
  // Runs on the UI thread, once for every change of the form.
  void FlowChanged();
  // Raises the names in the order of AllNames, whether or not a value changed; a binding that
  // reads the same value again costs a read and nothing more.
  void All();
  // Expects the property's name, such as "Saved", and both raises the signal and feeds
  // PropertyChanged. Emitting a NOTIFY signal directly would leave listeners of PropertyChanged
  // unaware.
  void Changed(std::string_view name);

  // Mirrors every notification, in order, by property name.
  core::base::Signal<std::string> PropertyChanged;
  // A copied text that must leave the clipboard if the clipboard still holds it.
  core::base::Signal<std::string> ClearClipboard;

 signals:
  // Named after their properties plus "Changed". The bodies come from Qt's moc, so a signal
  // without an entry in Q_PROPERTY or AllNames compiles but isn't raised by All.
  void IsInviteChanged();
  void IsAccountChanged();
  void IsPasswordChanged();
  void IsEmailCodeChanged();
  void IsAuthenticatorChanged();
  void IsAuthenticatorCodeChanged();
  void IsRecoveryCodesChanged();
  void IsDoneChanged();
  void DoneLineChanged();
  void CanScanOnChanged();
  void IsResumeChanged();
  void IsResumeCodeChanged();
  void IsEnrolmentCodeChanged();
  void IsExpiredChanged();
  void IsInvalidChanged();
  void IsResumedChanged();
  void IsEnrolChanged();
  void ShowsStepsChanged();
  void StepNumberChanged();
  void StepTextChanged();
  void StepsChanged();
  void BusyChanged();
  void NotBusyChanged();
  void MessageChanged();
  void HasMessageChanged();
  void AddressMessageChanged();
  void HasAddressMessageChanged();
  void NoteChanged();
  void HasNoteChanged();
  void EmailLineChanged();
  void ResumeCodeLineChanged();
  void ResumeCodeIsEmailChanged();
  void ResumeSlotsChanged();
  void OtpauthUriChanged();
  void SecretChanged();
  void SecretGroupedChanged();
  void HasSecretChanged();
  void NoSecretChanged();
  void RecoveryCodesChanged();
  void HasCodesChanged();
  void NoCodesChanged();
  void HidesCodesChanged();
  void ShowsCodesChanged();
  void ReplacedNoteChanged();
  void HasReplacedNoteChanged();
  void ShowsReplacedNoteChanged();
  void CanFinishChanged();
  void FocusChanged();
  void InviteChanged();
  void UsernameChanged();
  void EmailChanged();
  void PasswordChanged();
  void PasswordAgainChanged();
  void EmailCodeChanged();
  void AuthenticatorCodeChanged();
  void ResumeCodeChanged();
  void EnrolmentCodeChanged();
  void RememberChanged();
  void SavedChanged();
  // This signal and CopiedTextChanged exist for their properties' declarations; neither All nor
  // SetCopiedText raises them.
  void RecoveryCodesFileChanged();
  void CopiedTextChanged();
  // The QML face of ClearClipboard.
  void ClearClipboardRaised(const QString& text);

 private:
  core::account::SignUpStep StepOf() const { return flow_.Step(); }
  // Reads the flow directly rather than lastStep_, which trails behind the flow until the posted
  // FlowChanged has run.
  bool Is(core::account::SignUpStep step) const { return flow_.Step() == step; }
  // An asynchronous command: clears the own texts, starts the operation without waiting for it,
  // then raises `names` at once.
  Command* Send(std::function<core::base::Job()> operation, std::vector<std::string_view> names = {});
  // Wraps an action in a command that has this model as its parent.
  Command* Make(std::function<void()> action);
  // Drops message, note and flag together and raises nothing, so a caller has to make sure that
  // the names are announced afterwards.
  void ClearOwnTexts();

  core::account::SignUpForm& form_;
  // Obtained from the form at construction. Declared before lastStep_, which is initialised from
  // it; members are set in the order of declaration.
  core::account::SignUpFlow& flow_;
  SignedUpCallback signedUp_;
  LeaveCallback leave_;
  // Copied into the form's handler too, so a change that arrives late on another thread still
  // finds a living invoker.
  std::shared_ptr<core::base::UiInvoker> invoker_;
  Log log_;
  // Handlers hold it weakly and test it before they touch the model. The value 0 means nothing;
  // what counts is whether the pointer has expired.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // posts of a gone model land nowhere
  // Kept so that the destructor can take the handler off the form again.
  core::base::Signal<>::Connection connection_ = 0;

  std::string ownMessage_;
  std::string ownNote_;
  // Set while an own text is on show. When it is false, both own strings are empty, which lets
  // Message and Note fall back to them without a further test.
  bool ownTexts_ = false;
  // What the screen last said it had copied. FlowChanged empties it when it asks for the clipboard
  // to be cleared, so one copy leads to at most one request.
  std::string copiedText_;
  // The step at the last FlowChanged. Several changes may happen before a post runs, so this
  // compares what the UI last saw and not each step in between.
  core::account::SignUpStep lastStep_;
  // Busy as of the last FlowChanged; the turn from true to false marks the end of a request.
  bool flowWasBusy_ = false;

  // Groups the pointers without owning them. A command added here also needs its line in the
  // constructor, a getter and a Q_PROPERTY, or QML gets null or can't see it.
  struct Commands {
    Command* next = nullptr;
    Command* backToInvite = nullptr;
    Command* nextToPassword = nullptr;
    Command* backToNames = nullptr;
    Command* scanDone = nullptr;
    Command* backToScan = nullptr;
    Command* goOn = nullptr;
    Command* createAccount = nullptr;
    Command* verifyEmail = nullptr;
    Command* sendNewCode = nullptr;
    Command* drawSecret = nullptr;
    Command* confirmAuthenticator = nullptr;
    Command* newRecoveryCodes = nullptr;
    Command* finish = nullptr;
    Command* revealCodes = nullptr;
    Command* resume = nullptr;
    Command* confirmResume = nullptr;
    Command* enrol = nullptr;
    Command* startSignUp = nullptr;
    Command* startResume = nullptr;
    Command* leave = nullptr;
  } commands_;
};

}  // namespace velkorand::launcher
