/*
 * Runs the launcher's UI process: it sets up Qt and the theme, builds the view models and services
 * in a fixed order, shows the main window and stays in the event loop until exit. Run keeps the Qt
 * application and the QML engine around a single App, whose Compose steps fill members that later
 * steps read, from paths and settings to the window and its hooks. Account restore and install
 * work start last, once the window exists. Qt's aboutToQuit signal starts the shutdown, and App's
 * destruction completes it. RunMoveOnly is a much smaller start that shows one QML window without
 * an App.
 */
#include "launcher/app/compose/App.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QStringList>
#include <QQuickWindow>
#include <QSessionManager>
#include <QString>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "launcher/app/QmlModule.h"
#include "launcher/app/WindowFocus.h"
#include "launcher/app/compose/Accounts.h"
#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/compose/InstallSwitches.h"
#include "launcher/core/packaging/InstallerStager.h"
#include "launcher/core/packaging/MacSelfUpdate.h"
#include "launcher/core/status/ServerStatuses.h"
#include "launcher/app/hud/Theme.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/files/GameRootRule.h"
#include "launcher/core/files/LauncherPaths.h"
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

  // Qt delivers events through notify, so this one override covers event handlers and the slots
  // they call. When Run was given no log, g_crashLog is null and the exception passes on unlogged.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QGuiApplication::notify(receiver, event);
    } catch (...) {
      if (g_crashLog != nullptr) g_crashLog->Crash(std::current_exception(), "UI thread");
      // A bare throw passes on the same exception object, so its type and message survive the
      // logging.
      throw;
    }
  }
};

// Qt's own messages are console lines like any other: through the log, redacted.
void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // One Qt message can span several lines. Splitting gives each its own prefix, and empty ones are
  // dropped: "a\n\nb" becomes two prefixed lines, one for a and one for b.
  const QString text = qFormatLogMessage(type, context, message);
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.isEmpty()) std::cerr << "[LAUNCHER] qt: " << line.toStdString() << '\n';
  }
}

// The program's arguments for Qt, with the window class its X11 windows carry.
struct QtArguments {
  // The name flag and value follow the program's own arguments. With argc 1 the array is {argv[0],
  // "-name", WindowClass, nullptr} and count is 3, because count is taken before the closing null
  // that argv arrays carry by convention.
  explicit QtArguments(int argc, char* argv[]) {
    for (int i = 0; i < argc; ++i) pointers.push_back(argv[i]);
    pointers.push_back(nameFlag.data());
    pointers.push_back(nameValue.data());
    count = static_cast<int>(pointers.size());
    pointers.push_back(nullptr);
  }
  // Qt wants writable char pointers, so the two added arguments live in strings owned here. The
  // pointers vector points into them, so copying or moving this struct would leave it pointing at
  // the old object's text.
  std::string nameFlag = "-name";
  std::string nameValue = App::WindowClass;
  std::vector<char*> pointers;
  int count = 0;
};

// The fonts and the HUD palette; a theme that can't be read is a fault of the build.
bool LoadTheme() {
  // Both callers come here after creating the application object, which Qt's font handling needs,
  // and before creating an engine, so the QML module is registered by the time QML loads. A
  // std::exception from the theme becomes false, which the callers turn into exit code 1; other
  // exceptions pass through.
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

// Returns the event loop's exit code, or 1 when the theme can't be loaded. The log may be null.
// The message handler goes in before the application object so that Qt's messages during its
// construction are caught too.
int App::Run(Program& program, LauncherLog* log, int argc, char* argv[]) {
  g_crashLog = log;
  qInstallMessageHandler(&QtMessages);
  // QGuiApplication keeps referring to the count and the pointer array for its whole life, so
  // arguments must be declared before application and be destroyed after it.
  QtArguments arguments(argc, argv);
  LauncherApplication application(arguments.count, arguments.pointers.data());
  QGuiApplication::setApplicationName(QStringLiteral("Velkorand Launcher"));
  QGuiApplication::setOrganizationName(QStringLiteral("Velkorand"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(WindowClass));
  // Grayscale anti-aliased text: subpixel text smears over the glass layers.
  QQuickWindow::setTextRenderType(QQuickWindow::QtTextRendering);
  if (!LoadTheme()) return 1;

  // The inner scope destroys App and then the engine while the application, the message handler
  // and the crash log are still in place, so Qt's messages during shutdown still get the launcher
  // prefix. App has to be declared after the engine, since it works with that engine until it is
  // gone.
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

// Needs no Program and no log, and leaves Qt's own message handler in place. The caller owns what
// create() returns; as the last local, the window is destroyed before the component and the engine
// it came from. A null result means the QML failed to load, and the component's error text says
// why.
int App::RunMoveOnly(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Velkorand Launcher"));
  if (!LoadTheme()) return 1;
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velkorand/Launcher/packaging/MoveToApplicationsWindow.qml")));
  std::unique_ptr<QObject> window(component.create());
  if (window == nullptr) {
    std::cerr << "velkorand-launcher: " << component.errorString().toStdString() << '\n';
    return 1;
  }
  window->setProperty("visible", true);
  return QGuiApplication::exec();
}

// Serves both the platform status and the status of each listed server, so a fake-status switch
// replaces them all; the origin and the sink are then unused. Unreachable passes true to the fake
// and any other kind passes false. For a real client, the sink gets the client's own lines while
// the HTTP handler's lines go to standard output.
std::shared_ptr<core::status::IServerStatus> App::StatusAt(const std::string& origin,
                                                           std::function<void(std::string_view)> sink) {
  if (const std::optional<FakeStatusKind> fake = DevSwitches::FakeStatus()) {
    return std::make_shared<core::status::FakeServerStatus>(*fake == FakeStatusKind::Unreachable);
  }
  return std::make_shared<core::status::StatusClient>(
      core::net::AccountHttp::Handler(&StandardOutputLine, "STATUS"), origin, core::base::LauncherBuild,
      std::move(sink), &core::base::OffsetDateTime::Now);
}

// lifetime_ is the object behind the UI invoker and also the context of the application-signal
// connections in ComposeWindowHooks. Qt drops those connections when it is destroyed, so their
// lambdas can't run afterwards with a dangling this.
App::App(Program& program, QQmlEngine& engine)
    : program_(program), engine_(engine), invoker_(std::make_shared<QtUiInvoker>(&lifetime_)) {}

// The members' destruction is the shutdown (see the header).
App::~App() = default;

void App::CloseWork() {
  for (const std::string& where : work_.Close(WorkBudget)) {
    std::cout << "[LAUNCHER] still running at exit, left behind: " << where << '\n';
  }
}

// ShutdownRequested normally ends the account side and sets accountEnded_, so this does nothing
// then. It covers an exit without that step, and the null check covers one before
// ComposeAccountSide has finished.
void App::EndAccountSide() {
  if (accounts_.Account && !accountEnded_) Accounts::End(*accounts_.Account);
}

// The order is fixed because each step reads members that earlier ones stored. For example, the
// picker takes accounts_.Grants, the start page depends on uninstaller_ from ComposeModes, and the
// window takes the finished model_ and previous_.
MainWindow& App::MainWindowFor() {
  QStringList arguments;
  for (const std::string& argument : program_.Arguments) arguments << QString::fromStdString(argument);

  ComposeSettings();
  ComposeOrigins();
  ComposeAccountSide();
  ComposePicker();
  const Page start = ComposeModes(arguments);
  ComposeMainModel(start);
  ComposeSidePages(start);
  ComposeUninstall(arguments);
  ComposeWindow();
  ComposeWindowHooks();
  if (!model_->Started()) {
    model_->SetStarted();
    ComposeInstall();
  }
  return *window_;
}

void App::ComposeSettings() {
  paths_ = core::files::LauncherPaths::Current();
  settings_ = std::make_shared<core::files::LoadedSettings>(core::files::SettingsStore(paths_.SettingsFile).Load());
  // A dataRoot that the game-root rule refuses is not used, but settings.json keeps the user's text.
  const core::files::GameRootChoice gameRoot = core::files::GameRootRule::Choose(
      settings_->Settings.DataRoot, paths_.DefaultDataRoot, core::files::LauncherPaths::HomeFolder());
  if (gameRoot.Note) std::cout << *gameRoot.Note << std::endl;
  gameRoot_ = gameRoot.Root;
  // Health is null when this start isn't being tracked. The flag is set before RecordIfHealthy so
  // that its judgement counts the loaded settings; ComposeWindowHooks later ties the window's
  // opening to the same object.
  if (program_.Health) {
    program_.Health->SettingsLoaded = true;
    program_.Health->RecordIfHealthy();
  }
}

// The two origins carry separate problem texts. The platform's is only printed here, while the
// account origin's goes on to Accounts::Create, which logs it and shows it on the sign-in screen.
void App::ComposeOrigins() {
  origins_ = Origins::Read(&core::files::LauncherPaths::ProcessEnvironment);
  status_ = StatusAt(origins_.Platform, &StandardOutputLine);
  if (!origins_.PlatformProblem.empty()) std::cout << "[LAUNCHER] " << origins_.PlatformProblem << '\n';
}

// Lines, MachineName and WebsiteHost keep their defaults. Create throws for an origin the account
// client refuses, and nothing here catches it, so the exception leaves Run. The save picker starts
// with a null window because ComposeWindow hands it over later.
void App::ComposeAccountSide() {
  Accounts::Seams seams;
  seams.Invoker = invoker_;
  seams.Clipboard = std::make_shared<QtClipboard>();
  // Recovery codes are saved through the system's file dialog, on the main window once it exists.
  savePicker_ = std::make_shared<DialogSavePicker>(engine_, nullptr);
  seams.SavePicker = savePicker_;
  accounts_ = Accounts::Create(paths_, origins_.Auth, origins_.AuthProblem, std::move(seams));
}

// The callback holds the account model by raw pointer, so accounts_ must stay alive for as long as
// the picker can report an ended session.
void App::ComposePicker() {
  servers_ = std::make_unique<Servers>(
      paths_, settings_, origins_.Auth, accounts_.Grants,
      [account = accounts_.Account.get()](const std::string& message) { account->SessionEnded(message); }, invoker_);
}

// Checkout mode and uninstalling exclude each other: with a checkout, uninstaller_ stays empty. So
// --uninstall opens Page::Setup only when there is an uninstaller; otherwise the usual start page
// is used and ComposeUninstall prints why.
Page App::ComposeModes(const QStringList& arguments) {
  checkout_ = Installs::ReadCheckout(program_.Arguments, &core::files::LauncherPaths::ProcessEnvironment,
                                     &StandardOutputLine);
  if (!checkout_) {
    uninstaller_ = program_.UninstallFor(gameRoot_, installs_.GameRunning());
  }
  const bool asked = UninstallViewModel::AskedAtStart(arguments);
  return asked && uninstaller_ ? Page::Setup : DevSwitches::StartPage();
}

void App::ComposeMainModel(Page start) {
  // The launch options' saves hold the settings, so a save made just before the window closes
  // still has them when it runs.
  model_ = std::make_unique<MainViewModel>(
      status_, paths_, *settings_, start, invoker_,
      LaunchOptionsViewModel::ForStore(core::files::SettingsStore(paths_.SettingsFile), settings_,
                                       [](std::string_view line) { std::cout << line << std::endl; }, invoker_));
  // The main model gets raw pointers to the account and devices models; accounts_ keeps them
  // alive.
  model_->SetAccount(accounts_.Account.get());
  model_->SetDevices(accounts_.Devices.get());
  accounts_.Devices->Showing(start == Page::Devices);
}

void App::ComposeSidePages(Page start) {
  MainViewModel& model = *model_;
  logs_ = LogsViewModel::ForThisMachine(paths_, &MainViewModel::StartFolder);
  if (start == Page::Logs) logs_->Reload();
  model.SetLogs(logs_.get());
  ServersViewModel& picker = servers_->Picker();
  model.SetServers(&picker);
  // The credential is held by shared pointer, but the picker and the account model are raw, so
  // servers_ and accounts_ must outlive any grant-code work that can still call back.
  grantCode_ = GrantCodeViewModel::ForAccount(
      invoker_, accounts_.Redeemer, picker,
      [credential = accounts_.DownloadCredential, servers = &picker]() {
        return Installs::GrantsChangedAsync(*credential, *servers);
      },
      [account = accounts_.Account.get()](const std::string& message) { account->SessionEnded(message); });
  model.SetGrantCode(grantCode_.get());
  // Each origin gets its own reader, whose lines end with that origin in brackets so that several
  // servers can be told apart in the log.
  model.SetStatuses(std::make_shared<core::status::ServerStatuses>([](const std::string& origin) {
    return StatusAt(origin, [origin](std::string_view line) { std::cout << line << " (" << origin << ")\n"; });
  }));
  previous_ = std::make_unique<PreviousLauncherViewModel>(program_.Previous, &StandardErrorLine, invoker_);
  model.SetPreviousLauncher(previous_.get());
}

void App::ComposeUninstall(const QStringList& arguments) {
  if (uninstaller_) {
    uninstall_ = std::make_unique<UninstallViewModel>(
        [uninstaller = uninstaller_](const core::packaging::UninstallChoice& choice) {
          return uninstaller->Run(choice);
        },
        installs_.GameRunning(), [&program = program_]() { return program.HoldsLock(); },
        [this]() {
          // The install model is looked up when the uninstall asks for the halt, because
          // ComposeInstall creates it after this step. If there is none yet, an already completed
          // job lets the uninstall go on.
          InstallViewModel* install = installs_.Model();
          return install ? install->Flow().HaltAsync() : core::base::Job::Completed();
        },
        []() { QCoreApplication::exit(0); }, invoker_);
  }
  // uninstall_ is null when there is no uninstaller, and the model is then given null.
  model_->SetUninstall(uninstall_.get());
  model_->SetCheckout(checkout_);
  const bool asked = UninstallViewModel::AskedAtStart(arguments);
  // BeginIfAsked runs only when an uninstall model exists. The message appears when there is none
  // or when it declines to begin, and checkout_ picks the wording.
  if (asked && (!uninstall_ || !uninstall_->BeginIfAsked(arguments))) {
    std::cerr << (checkout_ ? "[LAUNCHER] --uninstall: the checkout mode uninstalls nothing (ADR 4367 decision 4367-7)"
                            : "[LAUNCHER] --uninstall: only a launcher installed from the download page uninstalls "
                              "itself, and on Windows not yet")
              << '\n';
  }
}

void App::ComposeWindow() {
  licences_ = std::make_unique<LicencesViewModel>([]() { return LicencesViewModel::FromResources(); });
  // Only ClearCopied replaces a default action; the others stay as DefaultActions made them.
  MainWindow::Actions actions = MainWindow::DefaultActions();
  // The account screens' own clearing, which also clears X11's primary selection.
  actions.ClearCopied = [codes = accounts_.Codes](const QString& text) {
    return codes ? codes->ClearIfHoldsAsync(text.toStdString()) : core::base::Job::Completed();
  };
  MainWindow::Sides sides;
  sides.Licences = licences_.get();
  sides.PreviousLauncher = previous_.get();
  sides.Codes = accounts_.Codes.get();
  window_ = std::make_unique<MainWindow>(engine_, model_.get(), std::move(actions), DevSwitches::DefaultEnvironment(),
                                         sides);
  savePicker_->SetWindow(window_.get());
}

void App::ComposeWindowHooks() {
  MainWindow& window = *window_;
  // The texts are read each time the window asks, so it sees what is copied at that moment and not
  // what was copied at start-up.
  window.SetPendingCopies([devices = accounts_.Devices, account = accounts_.Account]() {
    std::vector<QString> copies;
    if (devices) copies.push_back(devices->Copied());
    if (account && account->SignUp() != nullptr) copies.push_back(account->SignUp()->CopiedText());
    return copies;
  });
  window.SetFirstReadingHook([model = model_.get()](std::function<void()> then) { model->OnFirstReading(std::move(then)); });
  core::packaging::StartHealth::FollowWindow(window.Opened, program_.Health.get());

  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &lifetime_, [this]() { ShutdownRequested(); });
  // The desktop session ends: the window's close for it is not held.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &lifetime_, [this](QSessionManager&) {
    if (window_) window_->SetCloseReason(MainWindow::CloseReason::OSShutdown);
  });

  if (program_.FocusPipeName) {
    focus_ = core::instance::FocusListener::TryStart(*program_.FocusPipeName, WindowFocus::OnFocusFor(&window),
                                                    kFocusReadTimeout, &StandardErrorLine);
  }
  // focus_ is empty both when no pipe name was given and when the listener couldn't start. Either
  // way the launcher runs on without it.
  if (!focus_) std::cerr << "[LAUNCHER] no focus pipe: a second start can't bring this window forward\n";
}

void App::ComposeInstall() {
  AccountViewModel& account = *accounts_.Account;
  // The remembered session is restored in the background; the install side hears of it through
  // its follower, which therefore starts following only after the restore has begun.
  (void)account.StartAsync();
  // The checkout's build thread reads the target and the signed-in state: both come from what
  // the UI thread published, never from the models. The token source holds only the keeper.
  const Installs::TargetFunction target = [server = servers_->Picker().PublishedServer(),
                                           tokens = ServersViewModel::TokenSourceMaker(account.ServerTokenMaker())]() {
    return ServersViewModel::TargetOf(*server, tokens);
  };
  if (checkout_) {
    ComposeCheckout(target);
  } else {
    ComposeInstalledGame(target);
  }
}

void App::ComposeCheckout(const Installs::TargetFunction& target) {
  AccountViewModel& account = *accounts_.Account;
  // The UI thread writes this flag and the checkout's build thread reads it, hence the atomic;
  // shared ownership keeps it alive for both lambdas. A session still being restored counts as
  // signed out: IsSignedIn true with IsRestoring true stores false, and the property change after
  // the restore stores true.
  auto signedIn = std::make_shared<std::atomic<bool>>(account.IsSignedIn() && !account.IsRestoring());
  account.PropertyChanged.Connect([signedIn, &account](const std::string&) {
    signedIn->store(account.IsSignedIn() && !account.IsRestoring());
  });
  model_->SetInstall(&installs_.CreateCheckout(*settings_, *checkout_, target, [signedIn]() { return signedIn->load(); },
                                               &StandardOutputLine, nullptr, invoker_));
}

void App::ComposeInstalledGame(const Installs::TargetFunction& target) {
  ServersViewModel& picker = servers_->Picker();
  Installs::Process process;
  process.Invoker = invoker_;
  if (program_.Stager) {
    process.Stager = std::make_shared<core::packaging::InstallerStager>(
        program_.Stager, [](const std::string& line) { std::cerr << line << '\n'; });
  }
  // Restart is given both a way to release the instance lock and a way to take it back, since the
  // launcher holds that lock while it runs.
  process.Restart = [this]() {
    return Installs::Restart(program_.LauncherDir, [this]() { program_.ReleaseLock(); },
                             [this]() { return program_.RetakeLock(); });
  };
  process.CantWriteBuild = core::packaging::MacSelfUpdate::CantWriteBuild();
  process.Fake = InstallSwitches::Fake(&core::files::LauncherPaths::ProcessEnvironment);
  const core::updates::ChannelRefusal refusal = Installs::Refusal(picker, invoker_);
  // The same ChannelReads object records the download reads here and is handed to FollowChannel
  // below, so both must share this one instance.
  auto reads = std::make_shared<Installs::ChannelReads>();
  InstallViewModel& install = installs_.Create(paths_, *settings_, accounts_.DownloadCredential, target,
                                               reads->Recording([downloads = picker.PublishedDownloads()]() {
                                                 const auto taken = downloads->Take();
                                                 // Take can give nothing, or a holder whose value is
                                                 // itself empty; both reach the install side as
                                                 // nullopt.
                                                 return taken ? *taken : std::nullopt;
                                               }),
                                               refusal, accounts_.Reports, process);
  model_->SetInstall(&install);
  // Copied out because process is local to this function, while the start callback can run after
  // it has returned.
  const std::optional<std::string> fake = process.Fake;
  Installs::FollowAccount(install, *accounts_.Account, accounts_.DownloadCredential,
                          [fake, invoker = invoker_](InstallViewModel& panel) {
                            return Installs::StartAsync(panel, fake, invoker);
                          },
                          accounts_.Reports);
  // The follower lives in the flow's own event, so it holds the flow weakly.
  Installs::FollowChannel(install.Flow(), picker,
                          [flow = std::weak_ptr(install.SharedFlow())]() {
                            if (const auto alive = flow.lock()) (void)alive->CheckAsync();
                          },
                          reads);
}

// Runs on the UI thread from aboutToQuit and may block it while the account side ends. The flag is
// set afterwards so that EndAccountSide doesn't end it a second time.
void App::ShutdownRequested() {
  // A code copied for the user must not stay on the clipboard after the launcher is gone.
  if (window_) window_->ClearPendingCopies();
  // A session that wasn't to be remembered ends with the launcher (at most three seconds).
  if (accounts_.Account) Accounts::End(*accounts_.Account);
  accountEnded_ = true;
  Exiting();
}

// focus_ is null when no listener was started. It is disposed of first, so the listener is told to
// stop before any checkout work is stopped.
void App::Exiting() {
  if (focus_) focus_->Dispose();
  // A checkout build or game ends with the launcher; an installed game is left running.
  installs_.StopCheckout();
}

}  // namespace velkorand::launcher
