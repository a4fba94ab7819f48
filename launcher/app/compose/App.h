#pragma once
// The launcher's application and, with the install wiring (Installs), the only place where its
// objects are made and joined: the settings, the service origins, the status sources, the
// account side, the picker, checkout mode, the uninstaller, the main view model with every side
// model, and the main window with its lifetime hooks (start health, the focus listener, the
// account's end and the clipboard at quit). Each object is given its collaborators as
// arguments; nothing it makes is reachable from elsewhere. UI thread only, inside Run.
//
// Every worker the launcher starts runs in the App's work group. The members are declared in the
// order they are built, so what the workers use is destroyed only after the shutdown, which runs
// first in the destructor in this order: the window and its models' hooks, then the install flow
// (stopped) and the account side (ended), each within its budget, then the UI invoker (a late
// post is dropped), then the work group (stopped, joined within its budget, stragglers logged).
#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/compose/AccountSide.h"
#include "launcher/app/account/DialogSavePicker.h"
#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/InstallViewModel.h"
#include "launcher/app/main/MainViewModel.h"
#include "launcher/app/main/MainWindow.h"
#include "launcher/app/compose/Origins.h"
#include "launcher/app/compose/Program.h"
#include "launcher/app/main/ServersViewModel.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/launch/CheckoutRunner.h"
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

  App(Program& program, QQmlEngine& engine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Composes the window and its wiring.
  MainWindow& MainWindowFor();
  MainWindow* Window() const { return window_.get(); }
  MainViewModel* Model() const { return model_.get(); }
  // The group every worker of this application runs in; closed once the application is gone.
  core::base::WorkGroup Work() const { return work_; }

 private:
  MainWindow& WireWindow();
  void StartMachinery();
  void ShutdownRequested();
  void Exiting();
  bool GameRunning() const;
  void Shutdown();

  Program& program_;
  QQmlEngine& engine_;
  QObject lifetime_;
  std::shared_ptr<QtUiInvoker> invoker_;
  core::base::WorkGroup work_;
  core::base::WorkGroup::Use usesWork_{work_};
  bool shutDown_ = false;
  bool accountEnded_ = false;
  core::files::LauncherPaths paths_;
  std::shared_ptr<core::files::LoadedSettings> settings_;
  Origins origins_;
  std::shared_ptr<core::status::IServerStatus> status_;
  std::shared_ptr<DialogSavePicker> savePicker_;
  AccountSide accounts_;
  std::unique_ptr<ServersViewModel> servers_;
  std::optional<core::launch::CheckoutMode> checkout_;
  std::unique_ptr<core::packaging::LauncherUninstall> uninstaller_;
  std::unique_ptr<MainViewModel> model_;
  std::unique_ptr<LogsViewModel> logs_;
  std::unique_ptr<GrantCodeViewModel> grantCode_;
  std::unique_ptr<PreviousLauncherViewModel> previous_;
  std::unique_ptr<UninstallViewModel> uninstall_;
  std::unique_ptr<LicencesViewModel> licences_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<core::instance::FocusListener> focus_;
  std::shared_ptr<core::launch::CheckoutRunner> checkoutRunner_;
  std::unique_ptr<InstallViewModel> install_;
};

}  // namespace velkorand::launcher
