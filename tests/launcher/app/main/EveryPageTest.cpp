// Every side page of the window over the account side as the launcher composes it, signed in
// against the local account stand-in: each page shows alone, and a walk of the whole item tree
// finds no text element that would read markup.
#include <QQuickItem>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/LaunchOptionsViewModel.h"
#include "launcher/app/main/ServersViewModel.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/logs/LogCatalog.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/launcher/app/main/PageHostsScene.h"
#include "tests/launcher/app/logs/LogsReading.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

// Puts view models behind one QML scene: some are built here around callbacks that complete at
// once, while the devices and codes models come from the signed-in account fixture. The scene's
// root receives them as properties, then a ready flag, and after that a page number decides which
// host is visible. The order matters: sign in, fill the models, load the scene, hand the models
// over, let the invoker's queue run empty, and then check visibility and text formats. Ready is
// taken back before the local models are destroyed.
class EveryPageTest : public AccountSideFixture {};

// The models are declared before the scene, so the scene and its bindings are destroyed first and
// no binding outlives the model it reads.
TEST_F(EveryPageTest, EachPageShowsAloneAndEveryTextOnItIsPlain) {
  SignIn();
  const core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  // The tag gives the Logs page a text that a markup-reading element would render as bold instead
  // of showing the characters.
  tests::WriteFile(std::filesystem::path(paths.Logs) / "launcher.log", "[LAUNCHER] <b>not bold</b>\n");
  core::files::SettingsStore store(paths.SettingsFile);
  core::files::LoadedSettings loaded = store.Load();
  auto launchOptions = LaunchOptionsViewModel::ForStore(store, loaded, {}, invoker_);
  ServersViewModel servers(
      invoker_, [](std::stop_token) { return core::account::GrantsReading{std::nullopt, false, "Not read here."}; },
      [](const std::string&) { return std::optional<core::account::AccountGrants>(); },
      [](const core::account::AccountGrants&) { return core::base::Job::Completed(); },
      [](std::optional<std::string>, std::optional<std::string>) { return core::base::Job::Completed(); },
      [](const std::string&) {}, std::nullopt, std::nullopt);
  // The grant-code model takes the servers model by name, so servers has to be declared first and
  // destroyed last.
  GrantCodeViewModel grantCode(
      invoker_, [](const std::string&, std::stop_token) { return core::account::Redemption{}; }, servers,
      [] { return core::base::Job::Completed(); }, [](const std::string&) {}, [](std::string_view) {});
  LogsViewModel logs(
      [folder = paths.Logs] { return std::vector<core::logs::LogSource>{core::logs::LogCatalog::Read("Launcher", folder)}; },
      [](const std::string&) { return std::string(); });
  tests::GuiTestApp();
  logs.Reload();
  // Reload's result arrives later, so the log lines must have settled before the scene is built
  // and counted.
  ASSERT_TRUE(tests::SettleLogs(logs));
  LicencesViewModel licences([] { return LicencesViewModel::FromResources(); });
  licences.Load();
  UninstallViewModel uninstall([](const core::packaging::UninstallChoice&) { return core::packaging::UninstallResult{}; },
                               [] { return false; }, [] { return true; }, [] { return core::base::Job::Completed(); },
                               [] {}, invoker_, [](std::string_view) {});

  tests::QmlScene scene(tests::PageHostsScene, QSize(1000, 900));
  QObject* root = scene.Root();
  ASSERT_NE(root, nullptr) << scene.Warnings().join("\n").toStdString();
  // The names must match properties that the scene's root declares; for an unknown name Qt would
  // merely add a dynamic property.
  const auto set = [&](const char* name, QObject* value) { root->setProperty(name, QVariant::fromValue(value)); };
  set("logs", &logs);
  set("licences", &licences);
  set("servers", &servers);
  set("grantCode", &grantCode);
  set("launchOptions", launchOptions.get());
  set("devices", side_.Devices.get());
  set("codes", side_.Codes.get());
  set("uninstall", &uninstall);
  // Set after the last model, so whatever depends on ready finds them in place.
  root->setProperty("ready", true);
  scene.Settle();
  // The devices page reads the account's devices when it shows.
  side_.Devices->Showing(true);
  // The devices read delivers through the invoker; with its queue empty, the page has the content
  // that is counted below.
  Until([&] { return invoker_->PendingCount() == 0; });
  scene.Settle();

  const char* const hosts[] = {"LogsPage", "DevicesHost", "LicencesView", "SetupPage"};
  // Page 0 shows none of the four hosts, because host + 1 is at least 1. Page 2 shows index 1,
  // DevicesHost, and hides the other three.
  for (int page = 0; page <= 4; ++page) {
    SCOPED_TRACE(page);
    root->setProperty("page", page);
    scene.Settle();
    for (int host = 0; host < 4; ++host) {
      QQuickItem* item = tests::FindItem(root->findChild<QQuickItem*>("PageHosts"), hosts[host]);
      ASSERT_NE(item, nullptr) << hosts[host];
      EXPECT_EQ(item->isVisible(), host + 1 == page) << hosts[host];
    }
    // The lower bound gives the next check its meaning: a walk that met no text elements would
    // report no offenders either.
    EXPECT_GT(tests::TextItemCount(scene.Root()), 80);
    EXPECT_EQ(tests::ItemsNotInPlainText(scene.Root()), QStringList());
  }
  // The devices page is there with its own content, not an empty host.
  EXPECT_GT(tests::TextItemCount(tests::FindItem(scene.Root(), "DevicesHost")), 3);
  EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  side_.Devices->Showing(false);
  root->setProperty("ready", false);
  scene.Settle();
}

}  // namespace
}  // namespace velkorand::launcher
