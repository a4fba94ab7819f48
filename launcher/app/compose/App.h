#pragma once
// The launcher's application and, with the account side (Accounts), the picker (Servers) and the
// install machinery (Installs), the only place where its objects are made and joined: the
// settings, the service origins, the status sources, the account side, the picker, checkout mode,
// the uninstaller, the main view model with every side model, and the main window with its
// lifetime hooks (start health, the focus listener, the account's end and the clipboard at quit).
// Each object is given its collaborators as arguments; nothing it makes is reachable from
// elsewhere. UI thread only, inside Run.
//
// Every worker the launcher starts runs in the App's work group. The members are declared in the
// order they are built, with the shutdown's steps among them, so destroying the App is the
// shutdown, in this order: the window and its models' hooks, then the install flow (stopped) and
// the account side (ended), each within its budget, then the UI invoker (a late post is dropped),
// then the work group (stopped, joined within its budget, stragglers logged), and only then what
// the workers used.
#include <QObject>
#include <QStringList>
#include <QQmlEngine>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/compose/AccountSide.h"
#include "launcher/app/compose/Installs.h"
#include "launcher/app/account/DialogSavePicker.h"
#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/InstallViewModel.h"
#include "launcher/app/main/MainViewModel.h"
#include "launcher/app/main/MainWindow.h"
#include "launcher/app/compose/Origins.h"
#include "launcher/app/compose/Program.h"
#include "launcher/app/compose/Servers.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/logs/LauncherLog.h"
#include "launcher/core/packaging/LauncherUninstall.h"
#include "launcher/core/status/IServerStatus.h"

namespace velkorand::launcher {

class App {
 public:
  // The X11 window-manager class of every window of the launcher.
  static constexpr const char* WindowClass = "velkorand-launcher";

  // Runs the desktop application over the start-up's values until its lifetime ends; answers
  // its exit code. `log` is the started launcher log (Qt's own messages pass through it).
  static int Run(Program& program, core::logs::LauncherLog* log, int argc, char* argv[]);
  // The application showing only the move-to-Applications window: no lock, no log, no wiring.
  static int RunMoveOnly(int argc, char* argv[]);

  // The status source of one platform origin: the fake one when the developer switch asks.
  static std::shared_ptr<core::status::IServerStatus> StatusAt(const std::string& origin,
                                                               std::function<void(std::string_view)> sink);

  // How long the install flow may take to stop, and the workers to end, when the launcher quits.
  static constexpr std::chrono::milliseconds StopBudget{3000};
  static constexpr std::chrono::milliseconds WorkBudget{3000};

  App(Program& program, QQmlEngine& engine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Composes the window and its wiring through the steps below, in their order; answers the
  // window. Called once per App.
  MainWindow& MainWindowFor();
  MainWindow* Window() const { return window_.get(); }
  MainViewModel* Model() const { return model_.get(); }
  // The group every worker of this application runs in; closed once the application is gone.
  core::base::WorkGroup Work() const { return work_; }

 private:
  // One step of the shutdown, run when the member is destroyed: members go in the reverse of
  // their declaration, so a step runs once everything declared after it is gone. A step does
  // nothing for what was never built.
  class ShutdownStep {
   public:
    explicit ShutdownStep(std::function<void()> step) : step_(std::move(step)) {}
    ~ShutdownStep() { step_(); }
    ShutdownStep(const ShutdownStep&) = delete;
    ShutdownStep& operator=(const ShutdownStep&) = delete;

   private:
    std::function<void()> step_;
  };

  // The steps of MainWindowFor.
  void ComposeSettings();
  void ComposeOrigins();
  void ComposeAccountSide();
  void ComposePicker();
  // Checkout mode or the uninstaller; answers the page the window opens on.
  Page ComposeModes(const QStringList& arguments);
  void ComposeMainModel(Page start);
  void ComposeSidePages(Page start);
  void ComposeUninstall(const QStringList& arguments);
  void ComposeWindow();
  void ComposeWindowHooks();
  // The install machinery behind the game panel, once the remembered session is being restored.
  void ComposeInstall();
  void ComposeCheckout(const Installs::TargetFunction& target);
  void ComposeInstalledGame(const Installs::TargetFunction& target);

  void ShutdownRequested();
  void Exiting();
  void EndAccountSide();
  void CloseWork();

  Program& program_;
  QQmlEngine& engine_;
  QObject lifetime_;
  std::shared_ptr<QtUiInvoker> invoker_;
  core::base::WorkGroup work_;
  core::base::WorkGroup::Use usesWork_{work_};
  bool accountEnded_ = false;

  // What the workers use: destroyed only once every worker has ended.
  core::files::LauncherPaths paths_;
  std::shared_ptr<core::files::LoadedSettings> settings_;
  std::string gameRoot_;
  Origins origins_;
  std::shared_ptr<core::status::IServerStatus> status_;
  std::shared_ptr<DialogSavePicker> savePicker_;
  AccountSide accounts_;
  std::unique_ptr<Servers> servers_;
  std::optional<core::launch::CheckoutMode> checkout_;
  std::shared_ptr<core::packaging::LauncherUninstall> uninstaller_;
  std::unique_ptr<MainViewModel> model_;
  std::unique_ptr<LogsViewModel> logs_;
  std::unique_ptr<GrantCodeViewModel> grantCode_;
  std::unique_ptr<PreviousLauncherViewModel> previous_;
  std::unique_ptr<UninstallViewModel> uninstall_;
  std::unique_ptr<LicencesViewModel> licences_;
  // Its machinery is made once the window exists, but the window's bindings read its panel: the
  // owner is here, before the window, so the panel outlives the window.
  Installs installs_;

  // The shutdown, from the bottom up.
  ShutdownStep closeWork_{[this] { CloseWork(); }};
  ShutdownStep closeInvoker_{[this] { invoker_->Close(); }};
  ShutdownStep stopCheckout_{[this] { installs_.StopCheckout(); }};
  ShutdownStep endAccount_{[this] { EndAccountSide(); }};
  ShutdownStep stopInstall_{[this] { installs_.StopFlow(StopBudget); }};

  std::unique_ptr<MainWindow> window_;
  // A code copied for the user leaves the clipboard before the window goes.
  ShutdownStep clearCopies_{[this] {
    if (window_) window_->ClearPendingCopies();
  }};
  std::unique_ptr<core::instance::FocusListener> focus_;
};

}  // namespace velkorand::launcher
