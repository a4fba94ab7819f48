#pragma once
// The launcher's application and, with the install wiring, the only place where its objects are
// made and joined: the settings, the service origins, the status source, the main window and its
// lifetime hooks (start health, the focus listener, the clipboard on quit), each object given
// its collaborators as arguments. Everything runs on the UI thread inside Run; nothing it makes
// is reachable from elsewhere.
#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <string>
#include <string_view>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/account/AccountSide.h"
#include "launcher/app/main/MainWindow.h"
#include "launcher/app/main/Origins.h"
#include "launcher/app/main/Program.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/logs/LauncherLog.h"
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
  static int RunMoveOnly(Program& program);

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

 private:
  MainWindow& WireWindow(QObject* model);
  void ShutdownRequested();
  void Exiting();

  Program& program_;
  QQmlEngine& engine_;
  core::files::LauncherPaths paths_;
  std::shared_ptr<core::files::LoadedSettings> settings_;
  Origins origins_;
  std::shared_ptr<core::status::IServerStatus> status_;
  QObject lifetime_;
  std::shared_ptr<QtUiInvoker> invoker_;
  AccountSide accounts_;
  bool started_ = false;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<core::instance::FocusListener> focus_;
};

}  // namespace velkorand::launcher
