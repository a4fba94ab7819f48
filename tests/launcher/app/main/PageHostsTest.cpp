// The side pages' hosts on an offscreen window over real view models: one host shows per page,
// none on the Play page, and every text element of every page is plain, so a log line or a
// notice that holds markup shows literally.
#include <QQuickItem>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/LaunchOptionsViewModel.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/logs/LogCatalog.h"
#include "tests/launcher/app/main/PickerFixture.h"
#include "tests/launcher/app/logs/LogsReading.h"
#include "tests/support/TempHome.h"
#include "tests/launcher/app/main/PageHostsScene.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;

// Members are initialised in declaration order and destroyed in reverse, and the fixture relies on
// both. home_ comes first because the paths below it are built from it, picker_ precedes the
// models that take its invoker, and scene_ comes last so the QML tree is torn down while the
// models it points at still exist.
class PageHostsTest : public ::testing::Test {
 protected:
  // The files are written before anything reads them: Load() needs settings.json, and the launch
  // options take the loaded_ that it fills. Failures here use EXPECT because the ASSERT macros
  // return from the function, which a constructor does not allow.
  PageHostsTest() {
    tests::WriteFile(home_.Path("settings/settings.json"), R"({"schema": 1})");
    // The second line carries markup so that the log page has something a rich text element would
    // render as bold.
    tests::WriteFile(logsFolder_ / "launcher.log", "[LAUNCHER] started\n[LAUNCHER] <b>bold?</b> no: plain\n");
    loaded_ = store_.Load();
    launchOptions_ = LaunchOptionsViewModel::ForStore(store_, loaded_, {}, picker_.invoker);
    grantCode_ = std::make_unique<GrantCodeViewModel>(
        picker_.invoker,
        [](const std::string&, std::stop_token) {
          return core::account::Redemption{core::account::RedeemResult::Invalid, "No."};
        },
        *picker_.model, [] { return core::base::Job::Completed(); }, [](const std::string&) {},
        [](std::string_view) {});
    // The source lambda keeps its own copy of the folder as a string, so it does not refer back to
    // the fixture.
    logs_ = std::make_unique<LogsViewModel>(
        [folder = logsFolder_.string()] {
          return std::vector<core::logs::LogSource>{core::logs::LogCatalog::Read("Launcher", folder)};
        },
        [](const std::string&) { return std::string(); });
    licences_ = std::make_unique<LicencesViewModel>([] { return LicencesViewModel::FromResources(); });
    licences_->Load();
    logs_->Reload();
    EXPECT_TRUE(tests::SettleLogs(*logs_));
  }

  // Hands the models to the root and then has the hosts built. It returns void because ASSERT_NE
  // needs that. The devices and codes properties are not set, so they stay null.
  void Show() {
    QObject* root = scene_.Root();
    ASSERT_NE(root, nullptr) << scene_.Warnings().join("\n").toStdString();
    const auto set = [&](const char* name, QObject* value) { root->setProperty(name, QVariant::fromValue(value)); };
    set("logs", logs_.get());
    set("licences", licences_.get());
    set("servers", picker_.model.get());
    set("grantCode", grantCode_.get());
    set("launchOptions", launchOptions_.get());
    set("previousLauncher", &previous_);
    set("uninstall", &uninstall_);
    root->setProperty("settingsProblem", "<b>x</b>");
    // Set after the models: this activates the Loader, so the bindings in PageHosts find their
    // models at creation instead of null.
    root->setProperty("ready", true);
    scene_.Settle();
    ASSERT_NE(Find("PageHosts"), nullptr) << scene_.Warnings().join("\n").toStdString();
  }

  QQuickItem* Find(const char* name) { return tests::FindItem(scene_.Root(), QString::fromLatin1(name)); }
  // isVisible() also reflects the ancestors, so a host inside a hidden parent counts as not shown.
  // A missing item is a failure and not just false, so the hosts expected to be hidden must exist
  // too.
  bool Shows(const char* name) {
    QQuickItem* item = Find(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr && item->isVisible();
  }

  tests::TempHome home_;
  fs::path logsFolder_ = home_.Path("logs");
  core::files::SettingsStore store_{home_.Path("settings/settings.json").string()};
  core::files::LoadedSettings loaded_;
  PickerFixture picker_;
  std::unique_ptr<LaunchOptionsViewModel> launchOptions_;
  std::unique_ptr<GrantCodeViewModel> grantCode_;
  std::unique_ptr<LogsViewModel> logs_;
  std::unique_ptr<LicencesViewModel> licences_;
  PreviousLauncherViewModel previous_{nullptr, [](std::string_view) {}, picker_.invoker};
  UninstallViewModel uninstall_{[](const core::packaging::UninstallChoice&) { return core::packaging::UninstallResult{}; },
                                [] { return false; },
                                [] { return true; },
                                [] { return core::base::Job::Completed(); },
                                [] {},
                                picker_.invoker,
                                [](std::string_view) {}};
  tests::QmlScene scene_{tests::PageHostsScene, QSize(1000, 900)};
};

TEST_F(PageHostsTest, OneHostShowsPerPageAndEveryTextIsPlain) {
  Show();
  struct Case {
    int page;
    const char* shown;  // none on the Play page
  };
  const char* const hosts[] = {"LogsPage", "DevicesHost", "LicencesView", "SetupPage"};
  const Case cases[] = {{0, nullptr}, {1, "LogsPage"}, {2, "DevicesHost"}, {3, "LicencesView"}, {4, "SetupPage"}};
  // For page 2 only DevicesHost is expected to be visible and the other three hidden. For page 0
  // the null check comes first, which keeps std::string from being built from a null pointer, and
  // all four are expected hidden.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    scene_.Root()->setProperty("page", c.page);
    scene_.Settle();
    for (const char* host : hosts) {
      EXPECT_EQ(Shows(host), c.shown != nullptr && std::string(c.shown) == host) << host;
    }
    // The walk covers the whole tree, hidden pages included; it is repeated per page because
    // pages build parts of their content when they show.
    EXPECT_GT(tests::TextItemCount(scene_.Root()), 60);
    // An empty list would also result from a walk that found no text at all; the minimum count
    // above rules that out.
    EXPECT_EQ(tests::ItemsNotInPlainText(scene_.Root()), QStringList());
  }
  // The loop leaves the page at 4, so the problem text is checked with SetupPage showing.
  EXPECT_TRUE(Shows("SettingsProblem"));
  EXPECT_EQ(Find("SettingsProblem")->property("text").toString(), "<b>x</b>");
  // Checked last so that warnings from building the hosts and from each page switch are included.
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

}  // namespace
}  // namespace velkorand::launcher
