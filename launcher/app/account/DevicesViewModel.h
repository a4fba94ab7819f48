#pragma once
// The view model of the main window's Devices page, a façade over the devices flow: the devices
// signed in to the account (signing one out, or every one after a confirmation) and a new set of
// recovery codes made with the authenticator's code, copied or saved, ticked as stored and closed.
// It adds the page's own state: whether the page shows, the open confirmation, the typed code, the
// note of the last copy or save, the saved tick and the text last copied.
//
// UI thread only: commands, Showing, the property reads and SignedInChanged (the account view
// model notifies on the UI thread). Flow operations apply their results on the UI thread, and
// the model refreshes after each. Each notification is raised as the property's NOTIFY signal and
// mirrored on PropertyChanged.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/account/AccountViewModel.h"
#include "launcher/app/account/CodeLine.h"
#include "launcher/app/hud/Command.h"
#include "launcher/core/account/DevicesFlow.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

// One device row of the page. A plain value compared by its members; QML reads it as a map with
// the members Title, LastUsed, IsThis, Enabled, SignOut and SignOutName.
struct DeviceItem {
  std::string Title;
  std::string LastUsed;
  bool IsThis = false;
  bool Enabled = false;
  Command* SignOut = nullptr;  // owned by the view model

  std::string SignOutName() const { return "Sign out " + Title; }
  bool operator==(const DeviceItem&) const = default;
};

class DevicesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The account side is composed by Accounts")

  // In the order All raises them.
  Q_PROPERTY(bool NeedsSignIn READ NeedsSignIn NOTIFY NeedsSignInChanged)
  Q_PROPERTY(bool IsSignedIn READ IsSignedIn NOTIFY IsSignedInChanged)
  Q_PROPERTY(bool IsConfirming READ IsConfirming NOTIFY IsConfirmingChanged)
  Q_PROPERTY(bool ShowsCard READ ShowsCard NOTIFY ShowsCardChanged)
  Q_PROPERTY(bool IsLoading READ IsLoading NOTIFY IsLoadingChanged)
  Q_PROPERTY(bool ShowsList READ ShowsList NOTIFY ShowsListChanged)
  Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
  Q_PROPERTY(bool CanTryAgain READ CanTryAgain NOTIFY CanTryAgainChanged)
  Q_PROPERTY(bool NotBusy READ NotBusy NOTIFY NotBusyChanged)
  Q_PROPERTY(QString Problem READ Problem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)
  Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
  Q_PROPERTY(bool HasNote READ HasNote NOTIFY HasNoteChanged)
  Q_PROPERTY(QVariantList Devices READ DevicesList NOTIFY DevicesChanged)
  Q_PROPERTY(bool ShowsCodesPanel READ ShowsCodesPanel NOTIFY ShowsCodesPanelChanged)
  Q_PROPERTY(bool AsksForCode READ AsksForCode NOTIFY AsksForCodeChanged)
  Q_PROPERTY(bool ShowsCodes READ ShowsCodes NOTIFY ShowsCodesChanged)
  Q_PROPERTY(QString RecoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY RecoveryCodeChanged)
  Q_PROPERTY(QVariantList RecoveryCodes READ RecoveryCodesList NOTIFY RecoveryCodesChanged)
  Q_PROPERTY(QString CodesProblem READ CodesProblem NOTIFY CodesProblemChanged)
  Q_PROPERTY(bool HasCodesProblem READ HasCodesProblem NOTIFY HasCodesProblemChanged)
  Q_PROPERTY(QString CodesNote READ CodesNote NOTIFY CodesNoteChanged)
  Q_PROPERTY(bool HasCodesNote READ HasCodesNote NOTIFY HasCodesNoteChanged)
  Q_PROPERTY(bool Saved READ Saved WRITE SetSaved NOTIFY SavedChanged)
  Q_PROPERTY(bool CanDone READ CanDone NOTIFY CanDoneChanged)
  // Not raised by All: read when a save starts, and written by the view after a copy.
  Q_PROPERTY(QString RecoveryCodesFile READ RecoveryCodesFile NOTIFY RecoveryCodesFileChanged)
  Q_PROPERTY(QString Copied READ Copied WRITE SetCopied NOTIFY CopiedChanged)
  Q_PROPERTY(velkorand::launcher::Command* TryAgain READ TryAgain CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* AskEverywhere READ AskEverywhere CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* CancelEverywhere READ CancelEverywhere CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ConfirmEverywhere READ ConfirmEverywhere CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* RevealCodes READ RevealCodes CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* DoneWithCodes READ DoneWithCodes CONSTANT)

 public:
  static const std::vector<std::string_view>& AllNames();

  DevicesViewModel(std::shared_ptr<core::account::DevicesFlow> flow, std::shared_ptr<AccountViewModel> account,
                   QObject* parent = nullptr);
  ~DevicesViewModel() override;
  DevicesViewModel(const DevicesViewModel&) = delete;
  DevicesViewModel& operator=(const DevicesViewModel&) = delete;

  bool NeedsSignIn() const;
  bool IsSignedIn() const;
  bool IsConfirming() const;
  bool ShowsCard() const;
  bool IsLoading() const;
  bool ShowsList() const;
  bool IsEmpty() const;
  bool CanTryAgain() const;
  bool NotBusy() const;
  QString Problem() const;
  bool HasProblem() const;
  QString Note() const;
  bool HasNote() const;
  QVariantList DevicesList() const;
  bool ShowsCodesPanel() const;
  bool AsksForCode() const;
  bool ShowsCodes() const;
  QString RecoveryCode() const;
  void SetRecoveryCode(const QString& value);
  QVariantList RecoveryCodesList() const;
  QString CodesProblem() const;
  bool HasCodesProblem() const;
  QString CodesNote() const;
  bool HasCodesNote() const;
  bool Saved() const;
  void SetSaved(bool value);
  bool CanDone() const;
  QString RecoveryCodesFile() const;
  QString Copied() const { return QString::fromStdString(copied_); }
  void SetCopied(const QString& value) { copied_ = value.toStdString(); }

  // The C++ faces of the two list properties.
  std::vector<DeviceItem> Devices() const;
  std::vector<CodeLine> RecoveryCodeLines() const;

  Command* TryAgain() const { return commands_.tryAgain; }
  Command* AskEverywhere() const { return commands_.askEverywhere; }
  Command* CancelEverywhere() const { return commands_.cancelEverywhere; }
  Command* ConfirmEverywhere() const { return commands_.confirmEverywhere; }
  Command* RevealCodes() const { return commands_.revealCodes; }
  Command* DoneWithCodes() const { return commands_.doneWithCodes; }

  core::account::DevicesFlow& Flow() const { return *flow_; }
  // Whether the Devices page is now the main window's current page.
  Q_INVOKABLE void Showing(bool visible);
  void SignedInChanged();
  // Runs one flow operation while signed in and refreshes the page around it; the job ends once
  // the page shows the operation's result.
  core::base::Job Do(const std::function<core::base::Job(core::account::DevicesFlow::Done)>& work);
  // The note of a copy or a save of the codes.
  Q_INVOKABLE void ShowCodesNote(const QString& text, bool isProblem);
  void ForgetCodes();
  void ClearCopy();
  void All();
  void Changed(std::string_view name);

  // Mirrors every notification, in order, by property name.
  core::base::Signal<std::string> PropertyChanged;
  // A copied text that must leave the clipboard if the clipboard still holds it.
  core::base::Signal<std::string> ClearClipboard;

 signals:
  void NeedsSignInChanged();
  void IsSignedInChanged();
  void IsConfirmingChanged();
  void ShowsCardChanged();
  void IsLoadingChanged();
  void ShowsListChanged();
  void IsEmptyChanged();
  void CanTryAgainChanged();
  void NotBusyChanged();
  void ProblemChanged();
  void HasProblemChanged();
  void NoteChanged();
  void HasNoteChanged();
  void DevicesChanged();
  void ShowsCodesPanelChanged();
  void AsksForCodeChanged();
  void ShowsCodesChanged();
  void RecoveryCodeChanged();
  void RecoveryCodesChanged();
  void CodesProblemChanged();
  void HasCodesProblemChanged();
  void CodesNoteChanged();
  void HasCodesNoteChanged();
  void SavedChanged();
  void CanDoneChanged();
  void RecoveryCodesFileChanged();
  void CopiedChanged();
  // The QML face of ClearClipboard.
  void ClearClipboardRaised(const QString& text);

 private:
  Command* SignOutCommand(const std::string& sessionId) const;
  void RevealNow();
  std::uint64_t CodesIssue() const;

  std::shared_ptr<core::account::DevicesFlow> flow_;
  std::shared_ptr<AccountViewModel> account_;
  std::string recoveryCode_;
  std::string copied_;
  std::string codesNote_;
  std::string ownCodesProblem_;
  // The code set the user ticked as saved, by its issue number: a new set is a new number even
  // when its codes are the same.
  std::optional<std::uint64_t> savedSet_;
  bool showing_ = false;
  bool confirming_ = false;
  bool signedIn_ = false;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // results for a gone model land nowhere
  core::base::Signal<std::string>::Connection accountConnection_ = 0;
  // One sign-out command per session id, made on first use and kept: the rows handed to QML keep
  // pointing at live commands whatever list they came in.
  mutable std::map<std::string, Command*> signOutCommands_;

  struct Commands {
    Command* tryAgain = nullptr;
    Command* askEverywhere = nullptr;
    Command* cancelEverywhere = nullptr;
    Command* confirmEverywhere = nullptr;
    Command* revealCodes = nullptr;
    Command* doneWithCodes = nullptr;
  } commands_;
};

}  // namespace velkorand::launcher
