/*
 * Exposes a reset flow and its form to QML through getters that work out their value from those
 * two objects at the moment of the read, so neither the step nor the typed text is copied here.
 * What the screen types goes through the setters straight into the form's strings. What the flow
 * decides comes back when FlowChanged announces the property names and the bindings read again.
 * The text kept here is failure_, which stands in for the flow's message while that is empty. The
 * form and the flow are held by reference and must outlive the model.
 */
#pragma once
// The view model of the password-reset screen, a façade over the reset flow and its form: the
// commands, a few derived properties, the notifications and the hand-back when a reset is done.
//
// UI thread only. The form's change event may come from any thread; its handler only posts
// FlowChanged to the UI invoker, which reads the flow when it runs and raises the 21 names in
// order. Each notification is raised as the property's NOTIFY signal and mirrored on
// PropertyChanged.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/hud/Command.h"
#include "launcher/core/account/ResetForm.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class ResetViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the account view model")

  // In the order FlowChanged raises them.
  Q_PROPERTY(int Step READ Step NOTIFY StepChanged)
  Q_PROPERTY(bool IsEmail READ IsEmail NOTIFY IsEmailChanged)
  Q_PROPERTY(bool IsCode READ IsCode NOTIFY IsCodeChanged)
  Q_PROPERTY(bool IsNewPassword READ IsNewPassword NOTIFY IsNewPasswordChanged)
  Q_PROPERTY(bool IsFactor READ IsFactor NOTIFY IsFactorChanged)
  Q_PROPERTY(bool UsesRecovery READ UsesRecovery NOTIFY UsesRecoveryChanged)
  Q_PROPERTY(bool UsesApp READ UsesApp NOTIFY UsesAppChanged)
  Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
  Q_PROPERTY(bool NotBusy READ NotBusy NOTIFY NotBusyChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(bool HasMessage READ HasMessage NOTIFY HasMessageChanged)
  Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
  Q_PROPERTY(bool HasNote READ HasNote NOTIFY HasNoteChanged)
  Q_PROPERTY(QString SentLine READ SentLine NOTIFY SentLineChanged)
  Q_PROPERTY(int Focus READ Focus NOTIFY FocusChanged)
  Q_PROPERTY(QString Email READ Email WRITE SetEmail NOTIFY EmailChanged)
  Q_PROPERTY(QString Code READ Code WRITE SetCode NOTIFY CodeChanged)
  Q_PROPERTY(QString Password READ Password WRITE SetPassword NOTIFY PasswordChanged)
  Q_PROPERTY(QString PasswordAgain READ PasswordAgain WRITE SetPasswordAgain NOTIFY PasswordAgainChanged)
  Q_PROPERTY(QString TotpCode READ TotpCode WRITE SetTotpCode NOTIFY TotpCodeChanged)
  Q_PROPERTY(QString RecoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY RecoveryCodeChanged)
  Q_PROPERTY(velkorand::launcher::Command* SendCode READ SendCode CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* SendNewCode READ SendNewCode CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Confirm READ Confirm CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Next READ Next CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* NextToFactor READ NextToFactor CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* UseRecovery READ UseRecovery CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* UseApp READ UseApp CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Back READ Back CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Leave READ Leave CONSTANT)

 public:
  using DoneCallback = std::function<void(bool usedApp)>;
  using LeaveCallback = std::function<void()>;
  using Log = std::function<void(std::string_view line)>;

  // Handed out as a reference to a const list, so callers share one list and can't change the
  // order of the notifications.
  static const std::vector<std::string_view>& AllNames();

  // `log` takes whole "[ACCOUNT] " lines about requests that failed unexpectedly.
  ResetViewModel(core::account::ResetForm& form, DoneCallback done, LeaveCallback leave,
                 std::shared_ptr<core::base::UiInvoker> invoker, Log log = {}, QObject* parent = nullptr);
  ~ResetViewModel() override;
  // connection_ stands for one handler on the form and life_ for one object's lifetime; a copy
  // would share both with its source.
  ResetViewModel(const ResetViewModel&) = delete;
  ResetViewModel& operator=(const ResetViewModel&) = delete;

  // This is the enum's underlying value, so QML that compares it with a number depends on the
  // order of ResetStep.
  int Step() const { return static_cast<int>(flow_.Step()); }
  // The four step tests compare the same flow step with different values, so at most one is true
  // at a time and a screen can bind one page to each.
  bool IsEmail() const { return flow_.Step() == core::account::ResetStep::Email; }
  bool IsCode() const { return flow_.Step() == core::account::ResetStep::Code; }
  bool IsNewPassword() const { return flow_.Step() == core::account::ResetStep::NewPassword; }
  bool IsFactor() const { return flow_.Step() == core::account::ResetStep::Factor; }
  bool UsesRecovery() const { return flow_.UsesRecovery(); }
  // Defined as the opposite of UsesRecovery, so exactly one of the two holds on whatever step the
  // flow is. A change of one is a change of both, and both names have to be raised.
  bool UsesApp() const { return !UsesRecovery(); }
  bool Busy() const { return flow_.Busy(); }
  bool NotBusy() const { return !Busy(); }
  // The flow's message; while it has none, the sentence of a request that failed unexpectedly.
  QString Message() const { return QString::fromStdString(flow_.Message().empty() ? failure_ : flow_.Message()); }
  // Goes through Message rather than the flow, so a fallback sentence counts too: with an empty
  // flow message and a filled failure_ this is true.
  bool HasMessage() const { return !Message().isEmpty(); }
  QString Note() const { return QString::fromStdString(flow_.Note()); }
  bool HasNote() const { return !flow_.Note().empty(); }
  QString SentLine() const;
  // Comes from the form, not from the flow like the step and the messages.
  int Focus() const { return form_.Focus(); }
  QString Email() const { return QString::fromStdString(form_.Email); }
  // Setters write UTF-8 into the form and raise no signal themselves. "é" is one QString character
  // but two bytes in the form, so a length taken there can differ from the one the screen sees.
  void SetEmail(const QString& value) { form_.Email = value.toStdString(); }
  QString Code() const { return QString::fromStdString(form_.Code); }
  void SetCode(const QString& value) { form_.Code = value.toStdString(); }
  QString Password() const { return QString::fromStdString(form_.Password); }
  // Stored as typed. Nothing here trims the two passwords or compares them with each other.
  void SetPassword(const QString& value) { form_.Password = value.toStdString(); }
  QString PasswordAgain() const { return QString::fromStdString(form_.PasswordAgain); }
  void SetPasswordAgain(const QString& value) { form_.PasswordAgain = value.toStdString(); }
  QString TotpCode() const { return QString::fromStdString(form_.TotpCode); }
  void SetTotpCode(const QString& value) { form_.TotpCode = value.toStdString(); }
  QString RecoveryCode() const { return QString::fromStdString(form_.RecoveryCode); }
  void SetRecoveryCode(const QString& value) { form_.RecoveryCode = value.toStdString(); }

  // The command properties are declared CONSTANT, so QML reads them once and doesn't look again;
  // the pointers must be set by the end of construction and stay as they are.
  Command* SendCode() const { return sendCode_; }
  Command* SendNewCode() const { return sendNewCode_; }
  Command* Confirm() const { return confirm_; }
  Command* Next() const { return next_; }
  Command* NextToFactor() const { return nextToFactor_; }
  Command* UseRecovery() const { return useRecovery_; }
  Command* UseApp() const { return useApp_; }
  Command* Back() const { return back_; }
  Command* Leave() const { return leave_; }

  // The reference is mutable although the method is const. A write through it goes past this
  // class, which raises nothing for it on its own.
  core::account::ResetForm& Form() const { return form_; }
  void LeaveNow();
  // Runs on the UI thread, once for every change of the form.
  void FlowChanged();
  // Takes the property's name, "Busy" for example, and not the name of its signal, "BusyChanged".
  void Changed(std::string_view name);

  // Mirrors every notification, in order, by property name.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  void StepChanged();
  void IsEmailChanged();
  void IsCodeChanged();
  void IsNewPasswordChanged();
  void IsFactorChanged();
  void UsesRecoveryChanged();
  void UsesAppChanged();
  void BusyChanged();
  void NotBusyChanged();
  void MessageChanged();
  void HasMessageChanged();
  void NoteChanged();
  void HasNoteChanged();
  void SentLineChanged();
  void FocusChanged();
  void EmailChanged();
  void CodeChanged();
  void PasswordChanged();
  void PasswordAgainChanged();
  void TotpCodeChanged();
  void RecoveryCodeChanged();

 private:
  // Takes a function that makes the job instead of a job, so the work starts when the command runs
  // and can be started again by a later run.
  Command* Send(std::function<core::base::Job()> operation);

  core::account::ResetForm& form_;
  // The same flow the getters read; a reference can't be pointed elsewhere, so a model serves one
  // flow for its whole life.
  core::account::ResetFlow& flow_;
  DoneCallback done_;
  LeaveCallback leaveCallback_;
  // Shared ownership: the invoker stays alive at least as long as this model does.
  std::shared_ptr<core::base::UiInvoker> invoker_;
  // Empty unless the caller passes one. Calling an empty std::function throws, so it has to be
  // tested first.
  Log log_;
  // A flow message hides this text without erasing it: it shows again once the flow's message is
  // empty, unless it has been cleared meanwhile.
  std::string failure_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // posts of a gone model land nowhere
  core::base::Signal<>::Connection connection_ = 0;

  Command* sendCode_ = nullptr;
  Command* sendNewCode_ = nullptr;
  Command* confirm_ = nullptr;
  Command* next_ = nullptr;
  Command* nextToFactor_ = nullptr;
  Command* useRecovery_ = nullptr;
  Command* useApp_ = nullptr;
  Command* back_ = nullptr;
  Command* leave_ = nullptr;
};

}  // namespace velkorand::launcher
