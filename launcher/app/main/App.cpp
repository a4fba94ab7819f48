#include "launcher/app/main/App.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QString>

#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "launcher/app/QmlModule.h"
#include "launcher/app/WindowFocus.h"
#include "launcher/app/account/Accounts.h"
#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/hud/Theme.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/status/FakeServerStatus.h"
#include "launcher/core/status/StatusClient.h"

namespace velkorand::launcher {

namespace {

using core::logs::LauncherLog;

constexpr std::chrono::milliseconds kFocusReadTimeout{2000};

// The log whose crash line an exception escaping a UI-thread handler gets.
LauncherLog* g_crashLog = nullptr;

// The application object: an exception that escapes a handler of the UI thread is logged as
// that thread's crash before it goes on, as it would without the launcher, to end the process.
class LauncherApplication final : public QGuiApplication {
 public:
  using QGuiApplication::QGuiApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QGuiApplication::notify(receiver, event);
    } catch (...) {
      if (g_crashLog != nullptr) g_crashLog->Crash(std::current_exception(), "UI thread");
      throw;
    }
  }
};

// Qt's own messages are console lines like any other: through the log, redacted.
void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString text = qFormatLogMessage(type, context, message);
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.isEmpty()) std::cerr << "[LAUNCHER] qt: " << line.toStdString() << '\n';
  }
}

// The program's arguments for Qt, with the window class its X11 windows carry.
struct QtArguments {
  explicit QtArguments(int argc, char* argv[]) {
    for (int i = 0; i < argc; ++i) pointers.push_back(argv[i]);
    pointers.push_back(nameFlag.data());
    pointers.push_back(nameValue.data());
    count = static_cast<int>(pointers.size());
    pointers.push_back(nullptr);
  }
  std::string nameFlag = "-name";
  std::string nameValue = App::WindowClass;
  std::vector<char*> pointers;
  int count = 0;
};

// The fonts and the HUD palette; a theme that can't be read is a fault of the build.
bool LoadTheme() {
  try {
    Theme::LoadFonts();
    Theme::Instance().Load();
  } catch (const std::exception& error) {
    std::cerr << "[LAUNCHER] the theme can't be loaded: " << error.what() << '\n';
    return false;
  }
  RegisterQmlModule();
  return true;
}

void StandardOutputLine(std::string_view line) { std::cout << line << '\n'; }
void StandardErrorLine(std::string_view line) { std::cerr << line << '\n'; }

}  // namespace

int App::Run(Program& program, LauncherLog* log, int argc, char* argv[]) {
  g_crashLog = log;
  qInstallMessageHandler(&QtMessages);
  QtArguments arguments(argc, argv);
  LauncherApplication application(arguments.count, arguments.pointers.data());
  QGuiApplication::setApplicationName(QStringLiteral("Velkorand Launcher"));
  QGuiApplication::setOrganizationName(QStringLiteral("Velkorand"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(WindowClass));
  // Grayscale anti-aliased text: subpixel text smears over the glass layers.
  QQuickWindow::setTextRenderType(QQuickWindow::QtTextRendering);
  if (!LoadTheme()) return 1;

  int code = 1;
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    App app(program, engine);
    MainWindow& window = app.MainWindowFor();
    window.show();
    code = QGuiApplication::exec();
  }
  qInstallMessageHandler(nullptr);
  g_crashLog = nullptr;
  return code;
}

int App::RunMoveOnly(Program& program) {
  (void)program;
  // Only a launcher started outside /Applications on macOS gets here; this build's window for
  // it lives with the macOS packaging.
  std::cerr << "[LAUNCHER] the move-to-Applications window isn't part of this build\n";
  return 1;
}

std::shared_ptr<core::status::IServerStatus> App::StatusAt(const std::string& origin,
                                                           std::function<void(std::string_view)> sink) {
  if (const std::optional<FakeStatusKind> fake = DevSwitches::FakeStatus()) {
    return std::make_shared<core::status::FakeServerStatus>(*fake == FakeStatusKind::Unreachable);
  }
  return std::make_shared<core::status::StatusClient>(
      core::net::AccountHttp::Handler(&StandardOutputLine, "STATUS"), origin, core::base::LauncherBuild,
      std::move(sink), &core::base::OffsetDateTime::Now);
}

App::App(Program& program, QQmlEngine& engine)
    : program_(program), engine_(engine), invoker_(std::make_shared<QtUiInvoker>(&lifetime_)) {}

App::~App() {
  if (focus_) focus_->Dispose();
}

MainWindow& App::MainWindowFor() {
  paths_ = core::files::LauncherPaths::Current();
  settings_ = std::make_shared<core::files::LoadedSettings>(core::files::SettingsStore(paths_.SettingsFile).Load());
  if (program_.Health) {
    program_.Health->SettingsLoaded = true;
    program_.Health->RecordIfHealthy();
  }
  origins_ = Origins::Read(&core::files::LauncherPaths::ProcessEnvironment);
  status_ = StatusAt(origins_.Platform, &StandardOutputLine);
  if (!origins_.PlatformProblem.empty()) std::cout << "[LAUNCHER] " << origins_.PlatformProblem << '\n';
  Accounts::Seams seams;
  seams.Invoker = invoker_;
  seams.Clipboard = std::make_shared<QtClipboard>();
  accounts_ = Accounts::Create(paths_, origins_.Auth, origins_.AuthProblem, std::move(seams));
  // The servers picker, checkout mode, the uninstaller and the main view model with its side
  // models are composed here, in that order, once their pieces are built.
  return WireWindow(nullptr);
}

MainWindow& App::WireWindow(QObject* model) {
  MainWindow::Actions actions = MainWindow::DefaultActions();
  // The account screens' own clearing, which also clears X11's primary selection.
  actions.ClearCopied = [codes = accounts_.Codes](const QString& text) {
    if (codes) codes->ClearIfHolds(text.toStdString());
  };
  window_ = std::make_unique<MainWindow>(engine_, model, std::move(actions), DevSwitches::DefaultEnvironment());
  MainWindow& window = *window_;
  window.SetPendingCopies([devices = accounts_.Devices, account = accounts_.Account]() {
    std::vector<QString> copies;
    if (devices) copies.push_back(devices->Copied());
    if (account && account->SignUp() != nullptr) copies.push_back(account->SignUp()->CopiedText());
    return copies;
  });
  core::packaging::StartHealth::FollowWindow(window.Opened, program_.Health.get());

  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &lifetime_, [this]() { ShutdownRequested(); });

  if (program_.FocusPipeName) {
    focus_ = core::instance::FocusListener::TryStart(*program_.FocusPipeName, WindowFocus::OnFocusFor(&window),
                                                    kFocusReadTimeout, &StandardErrorLine);
  }
  if (!focus_) std::cerr << "[LAUNCHER] no focus pipe: a second start can't bring this window forward\n";

  // Once: the remembered session is restored in the background, then the install machinery is
  // built and follows the account.
  if (!started_) {
    started_ = true;
    if (accounts_.Account) accounts_.Account->StartAsync();
  }
  return window;
}

void App::ShutdownRequested() {
  // A code copied for the user must not stay on the clipboard after the launcher is gone.
  if (window_) window_->ClearPendingCopies();
  // A session that wasn't to be remembered ends with the launcher (at most three seconds).
  if (accounts_.Account) Accounts::End(*accounts_.Account);
  Exiting();
}

void App::Exiting() {
  if (focus_) focus_->Dispose();
}

}  // namespace velkorand::launcher
