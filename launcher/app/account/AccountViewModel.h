#pragma once
// The view model of the main window's account area: which face it shows (restoring the kept
// session, the sign-in steps, the sign-up wizard, the password reset, signed in), the sign-in
// screen's fields, flags, texts and commands, and the session operations the rest of the
// launcher calls (restore at start, sign out, a session found gone, game-server tokens, the end
// at exit). All sign-in state lives in the sign-in flow and form; the model adds four flags, two
// texts, the commands and the notifications.
//
// UI thread only, apart from ServerTokens' functions (any thread; they touch only the keeper).
// The forms' and the keeper's change events may come from any thread: their handlers only post
// to the UI invoker, so every notification is raised on the UI thread, in the fixed order of All.
// Each notification is raised as the property's NOTIFY signal and mirrored on PropertyChanged.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/account/ResetViewModel.h"
#include "launcher/app/account/SignUpViewModel.h"
#include "launcher/app/hud/Command.h"
#include "launcher/core/account/ResetForm.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SignInForm.h"
#include "launcher/core/account/SignUpForm.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/launch/GamePipeServer.h"

namespace velkorand::launcher {

class AccountViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The account side is composed by Accounts")

  // In the order All raises them.
  Q_PROPERTY(bool IsRestoring READ IsRestoring NOTIFY IsRestoringChanged)
  Q_PROPERTY(bool IsSignedIn READ IsSignedIn NOTIFY IsSignedInChanged)
  Q_PROPERTY(bool IsSignedOut READ IsSignedOut NOTIFY IsSignedOutChanged)
  Q_PROPERTY(QString SignedInName READ SignedInName NOTIFY SignedInNameChanged)
  Q_PROPERTY(bool ShowsSignIn READ ShowsSignIn NOTIFY ShowsSignInChanged)
  Q_PROPERTY(bool IsSigningUp READ IsSigningUp NOTIFY IsSigningUpChanged)
  Q_PROPERTY(bool IsResetting READ IsResetting NOTIFY IsResettingChanged)
  Q_PROPERTY(bool IsPassword READ IsPassword NOTIFY IsPasswordChanged)
  Q_PROPERTY(bool IsCode READ IsCode NOTIFY IsCodeChanged)
  Q_PROPERTY(bool IsRecovery READ IsRecovery NOTIFY IsRecoveryChanged)
  Q_PROPERTY(bool IsExpired READ IsExpired NOTIFY IsExpiredChanged)
  Q_PROPERTY(bool IsLocked READ IsLocked NOTIFY IsLockedChanged)
  Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
  Q_PROPERTY(bool NotBusy READ NotBusy NOTIFY NotBusyChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(bool HasMessage READ HasMessage NOTIFY HasMessageChanged)
  Q_PROPERTY(QString AddressMessage READ AddressMessage NOTIFY AddressMessageChanged)
  Q_PROPERTY(bool HasAddressMessage READ HasAddressMessage NOTIFY HasAddressMessageChanged)
  Q_PROPERTY(bool ShowsWebsiteLink READ ShowsWebsiteLink NOTIFY ShowsWebsiteLinkChanged)
  Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
  Q_PROPERTY(bool HasNote READ HasNote NOTIFY HasNoteChanged)
  Q_PROPERTY(QString SignedInNotice READ SignedInNotice NOTIFY SignedInNoticeChanged)
  Q_PROPERTY(bool HasSignedInNotice READ HasSignedInNotice NOTIFY HasSignedInNoticeChanged)
  Q_PROPERTY(QString Username READ Username WRITE SetUsername NOTIFY UsernameChanged)
  Q_PROPERTY(QString Password READ Password WRITE SetPassword NOTIFY PasswordChanged)
  Q_PROPERTY(QString Code READ Code WRITE SetCode NOTIFY CodeChanged)
  Q_PROPERTY(QString RecoveryCode READ RecoveryCode WRITE SetRecoveryCode NOTIFY RecoveryCodeChanged)
  Q_PROPERTY(int Focus READ Focus NOTIFY FocusChanged)
  // Never raised by All: these don't change (RememberMe changes only by its own binding).
  Q_PROPERTY(bool RememberMe READ RememberMe WRITE SetRememberMe NOTIFY RememberMeChanged)
  Q_PROPERTY(QString WebsiteLink READ WebsiteLink CONSTANT)
  Q_PROPERTY(velkorand::launcher::SignUpViewModel* SignUp READ SignUp CONSTANT)
  Q_PROPERTY(velkorand::launcher::ResetViewModel* Reset READ Reset CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Continue READ Continue CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* SignInWithCode READ SignInWithCode CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* SignInWithRecovery READ SignInWithRecovery CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* UseRecovery READ UseRecovery CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* UseApp READ UseApp CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* StartAgain READ StartAgain CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* SignOut READ SignOut CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* OpenSignUp READ OpenSignUp CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* OpenReset READ OpenReset CONSTANT)

 public:
  using Log = std::function<void(std::string_view line)>;

  // The address of the game website's account page for a host (a setting).
  static std::string WebsiteLinkFor(std::string_view host);
  static constexpr std::string_view DefaultWebsiteHost = "velkorand.com";
  // How long the revocation of a sign-out may take before it is cancelled.
  static constexpr std::chrono::seconds SignOutBudget{20};
  // How long the end at exit may take; the last EndGrace of it is left to a revocation that was
  // told to stop, so that it unwinds before the process exits.
  static constexpr std::chrono::seconds EndBudget{3};
  static constexpr std::chrono::milliseconds EndGrace{500};
  // The names All raises, in order.
  static const std::vector<std::string_view>& AllNames();

  // The forms keep their flows alive (see OwnedForm). `problem` is the start-up problem text of
  // the account origin, shown until an action clears it. `log` takes whole "[ACCOUNT] " lines.
  AccountViewModel(std::shared_ptr<core::account::SessionKeeper> keeper,
                   std::shared_ptr<core::account::SignInForm> signInForm,
                   std::shared_ptr<core::account::SignUpForm> signUpForm,
                   std::shared_ptr<core::account::ResetForm> resetForm, std::string problem,
                   std::shared_ptr<core::base::UiInvoker> invoker, Log log,
                   std::string websiteLink = WebsiteLinkFor(DefaultWebsiteHost), QObject* parent = nullptr);
  ~AccountViewModel() override;
  AccountViewModel(const AccountViewModel&) = delete;
  AccountViewModel& operator=(const AccountViewModel&) = delete;

  bool IsRestoring() const { return restoring_; }
  bool IsSignedIn() const { return !restoring_ && signedIn_; }
  bool IsSignedOut() const { return !restoring_ && !signedIn_; }
  QString SignedInName() const;
  bool ShowsSignIn() const { return restoring_ || (!signedIn_ && !signingUp_ && !resetting_); }
  bool IsSigningUp() const { return !restoring_ && !signedIn_ && signingUp_; }
  bool IsResetting() const { return !restoring_ && !signedIn_ && resetting_; }
  bool IsPassword() const { return Shows(core::account::SignInStep::Password); }
  bool IsCode() const { return Shows(core::account::SignInStep::Code); }
  bool IsRecovery() const { return Shows(core::account::SignInStep::RecoveryCode); }
  bool IsExpired() const { return Shows(core::account::SignInStep::Expired); }
  bool IsLocked() const { return Shows(core::account::SignInStep::Locked); }
  bool Busy() const { return signInFlow_.Busy(); }
  bool NotBusy() const { return !Busy(); }
  QString Message() const;
  bool HasMessage() const { return !Message().isEmpty(); }
  QString AddressMessage() const;
  bool HasAddressMessage() const { return !AddressMessage().isEmpty(); }
  bool ShowsWebsiteLink() const { return IsPassword() && signInFlow_.ShowsWebsiteLink(); }
  QString WebsiteLink() const { return QString::fromStdString(websiteLink_); }
  QString Note() const;
  bool HasNote() const { return !Note().isEmpty(); }
  QString SignedInNotice() const;
  bool HasSignedInNotice() const { return !SignedInNotice().isEmpty(); }
  QString Username() const;
  void SetUsername(const QString& value);
  QString Password() const;
  void SetPassword(const QString& value);
  QString Code() const;
  void SetCode(const QString& value);
  QString RecoveryCode() const;
  void SetRecoveryCode(const QString& value);
  bool RememberMe() const;
  void SetRememberMe(bool value);
  int Focus() const;

  SignUpViewModel* SignUp() const { return signUp_; }
  ResetViewModel* Reset() const { return reset_; }
  Command* Continue() const { return continue_; }
  Command* SignInWithCode() const { return signInWithCode_; }
  Command* SignInWithRecovery() const { return signInWithRecovery_; }
  Command* UseRecovery() const { return useRecovery_; }
  Command* UseApp() const { return useApp_; }
  Command* StartAgain() const { return startAgain_; }
  Command* SignOut() const { return signOut_; }
  Command* OpenSignUp() const { return openSignUp_; }
  Command* OpenReset() const { return openReset_; }

  core::account::SignInForm& Form() const { return *signInForm_; }
  core::account::SessionKeeper& Keeper() const { return *keeper_; }

  // Restores the kept session (called once, after the main window opened); the job ends once
  // the outcome is shown. A restore that fails is logged and shown, never left restoring.
  core::base::Job StartAsync();
  // The token source of one game server; any thread may call the function it answers.
  core::launch::GamePipeServer::TokenSource ServerTokens(const std::string& serverId) const;
  // ServerTokens for any server, as a function that holds only the keeper: a worker may call it.
  std::function<core::launch::GamePipeServer::TokenSource(const std::string& serverId)> ServerTokenMaker() const;
  // The keeper's end at exit on a worker thread, failing with a time-out after EndBudget. A
  // revocation still running EndGrace before that is told to stop. The worker holds the keeper,
  // so it may outlive this model.
  core::base::Job EndAsync();
  // The session was found gone elsewhere: back to the sign-in steps with the message, unless the
  // face is not signed in or the keeper holds a session again.
  void SessionEnded(const std::string& message);
  // The sign-out command: the face changes at once, the revocation is best effort.
  void SignOutNow();
  // The sign-up wizard's callbacks.
  void SignedUp(const std::string& notice);
  void BackToSignIn();
  // The reset screen's done callback.
  void ResetDone(bool usedApp);
  void OpenResetFlow();
  void OpenSignUpFlow(const std::function<void()>& start);
  void All();
  void Changed(std::string_view name);

  // Mirrors every notification, in order, by property name.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  void IsRestoringChanged();
  void IsSignedInChanged();
  void IsSignedOutChanged();
  void SignedInNameChanged();
  void ShowsSignInChanged();
  void IsSigningUpChanged();
  void IsResettingChanged();
  void IsPasswordChanged();
  void IsCodeChanged();
  void IsRecoveryChanged();
  void IsExpiredChanged();
  void IsLockedChanged();
  void BusyChanged();
  void NotBusyChanged();
  void MessageChanged();
  void HasMessageChanged();
  void AddressMessageChanged();
  void HasAddressMessageChanged();
  void ShowsWebsiteLinkChanged();
  void NoteChanged();
  void HasNoteChanged();
  void SignedInNoticeChanged();
  void HasSignedInNoticeChanged();
  void UsernameChanged();
  void PasswordChanged();
  void CodeChanged();
  void RecoveryCodeChanged();
  void FocusChanged();
  void RememberMeChanged();

 private:
  bool Open() const { return !restoring_ && !signedIn_ && !signingUp_ && !resetting_; }
  bool Shows(core::account::SignInStep step) const { return Open() && signInFlow_.Step() == step; }
  void FlowChanged();
  void Restored(const core::account::KeeperOutcome& outcome);
  void RestoreFailed(const std::string& type);
  void Submit(const std::function<core::base::Job()>& operation);

  std::shared_ptr<core::account::SessionKeeper> keeper_;
  std::shared_ptr<core::account::SignInForm> signInForm_;
  core::account::SignInFlow& signInFlow_;
  std::shared_ptr<core::account::SignUpForm> signUpForm_;
  std::shared_ptr<core::account::ResetForm> resetForm_;
  std::shared_ptr<core::base::UiInvoker> invoker_;
  Log log_;
  std::string websiteLink_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // posts of a gone model land nowhere

  bool restoring_ = true;
  bool signedIn_ = false;
  bool signingUp_ = false;
  bool resetting_ = false;
  std::string ownMessage_;
  std::string signedInNotice_;

  SignUpViewModel* signUp_ = nullptr;
  ResetViewModel* reset_ = nullptr;
  Command* continue_ = nullptr;
  Command* signInWithCode_ = nullptr;
  Command* signInWithRecovery_ = nullptr;
  Command* useRecovery_ = nullptr;
  Command* useApp_ = nullptr;
  Command* startAgain_ = nullptr;
  Command* signOut_ = nullptr;
  Command* openSignUp_ = nullptr;
  Command* openReset_ = nullptr;

  core::base::Signal<>::Connection signInConnection_ = 0;
  core::base::Signal<>::Connection nameConnection_ = 0;
};

}  // namespace velkorand::launcher
