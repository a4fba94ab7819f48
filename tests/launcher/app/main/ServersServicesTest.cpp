// The picker as the window composes it, against the local account stand-in: the demo account's
// grants read over HTTPS, kept in grants.json, a grant code redeemed, and the picks saved into
// settings.json and found again by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/compose/Servers.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/GrantCodeRedeemer.h"
#include "launcher/core/account/GrantsReader.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/files/SettingsStore.h"
#include "tests/support/LocalServices.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using core::account::Channel;
using core::files::LauncherPaths;
using core::files::LoadedSettings;
using core::files::SettingsStore;

// Real account client, session keeper and grants reader over the local services. They belong to
// the fixture and so carry the sign-in from one Run to the next, while each Run loads its settings
// from the disk again.
class ServersServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    // The keeper adopts the demo's session first, because the reader and the redeemer both work
    // through this keeper.
    ASSERT_EQ(keeper_->AdoptAsync(services_.SignInDemo(*client_), services_.Demo().Email, false, {}).State,
              core::account::KeeperState::SignedIn);
    // The tests write settings.json themselves before any save, so its folder has to be there.
    fs::create_directories(paths_.Settings);
  }

  // One run of the launcher's picker: settings read from the disk, the model made as the window makes it.
  struct Run {
    std::shared_ptr<LoadedSettings> settings;
    std::unique_ptr<Servers> servers;
    // Points into servers, so it is valid only as long as the Run is.
    ServersViewModel* picker = nullptr;
  };
  std::unique_ptr<Run> Start() {
    auto run = std::make_unique<Run>();
    // Loaded afresh on each start, so a second Run learns of the first one's picks only through
    // the file.
    run->settings = std::make_shared<LoadedSettings>(SettingsStore(paths_.SettingsFile).Load());
    run->servers = std::make_unique<Servers>(paths_, run->settings, services_.AccountOrigin(), reader_,
                                             [this](const std::string& message) { ended_.push_back(message); }, invoker_);
    run->picker = &run->servers->Picker();
    return run;
  }
  void Finish(const core::base::Job& job) {
    // The invoker must run before the Wait below: this thread plays the UI thread, and blocking it
    // first would leave the job's UI steps undone.
    ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
    job.Wait();
  }
  static std::vector<std::string> Labels(const ServersViewModel& picker) {
    std::vector<std::string> labels;
    for (const ChannelItem* row : picker.ChannelRows()) labels.push_back(row->Label());
    return labels;
  }
  static std::vector<std::string> ServerNames(const ServersViewModel& picker) {
    std::vector<std::string> names;
    for (const ServerItem* row : picker.ServerRows()) names.push_back(row->DisplayName());
    return names;
  }
  // Null when the picker has no such row, as with Beta before the code is redeemed.
  static ChannelItem* Row(const ServersViewModel& picker, Channel channel) {
    for (ChannelItem* row : picker.ChannelRows()) {
      if (row->Channel() == channel) return row;
    }
    return nullptr;
  }
  static ServerItem* Row(const ServersViewModel& picker, const std::string& id) {
    for (ServerItem* row : picker.ServerRows()) {
      if (row->Server().Id == id) return row;
    }
    return nullptr;
  }

  // Members are made in the order they are declared. The home comes first because the session
  // store's path is built from it, and the services come before the client and the clocks that use
  // them.
  tests::TempHome home_;
  tests::LocalServices services_;
  tests::LogLines log_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  LauncherPaths paths_ = LauncherPaths::Current();
  core::account::TokenLife::MonoClock mono_ = [this] { return services_.Clock().Now().time_since_epoch(); };
  std::shared_ptr<core::account::AccountClient> client_ = std::make_shared<core::account::AccountClient>(
      services_.AccountHandler(), services_.AccountOrigin(), 38, log_.Sink(), services_.Clock().Function());
  // Needs client_, home_ and mono_, so it has to stay below them.
  std::shared_ptr<core::account::SessionKeeper> keeper_ = std::make_shared<core::account::SessionKeeper>(
      client_,
      std::make_shared<core::account::SecretSessionStore>(std::make_shared<core::account::UnixFileSecret>(
          (home_.ConfigHome() / "velkorand-launcher").string(), core::account::SessionStores::Item)),
      services_.Clock().Function(), mono_);
  std::shared_ptr<core::account::GrantsReader> reader_ =
      std::make_shared<core::account::GrantsReader>(client_, keeper_);
  std::vector<std::string> ended_;
};

TEST_F(ServersServicesTest, ThePicksAndTheKeptGrantsOfOneRunFillTheNextRunAtOnce) {
  // A settings file with a key of some other launcher's, which every save keeps.
  tests::WriteFile(paths_.SettingsFile, R"({"schema": 1, "windowZoom": 1.50, "theme": {"accent": "amber"}})");
  const fs::path grantsFile = fs::path(paths_.Settings) / "grants.json";
  {
    // This block ends the first run before the second starts, so what the second one shows without
    // a read can come only from the files.
    std::unique_ptr<Run> run = Start();
    ServersViewModel& picker = *run->picker;
    const core::base::Job read = picker.SignedInAsync(services_.Demo().Username);
    EXPECT_TRUE(picker.IsLoading()) << "nothing kept on this machine yet";
    Finish(read);
    EXPECT_FALSE(picker.IsLoading());
    EXPECT_EQ(Labels(picker), std::vector<std::string>{"Live"});
    EXPECT_EQ(ServerNames(picker), (std::vector<std::string>{"Velkorand EU", "Velkorand NA"}));
    EXPECT_EQ(picker.PlatformOrigin(), services_.PlatformOrigin(0));
    ASSERT_TRUE(picker.Downloads());
    EXPECT_EQ(picker.Downloads()->DownloadsOrigin, services_.DownloadsOrigin());
    // The grants are written by a job of their own, which Finish doesn't wait for; without this
    // the file might not exist yet.
    picker.LastKeep().Wait();
    // Mode 0600 lets only the owner read or write the grants.
    EXPECT_EQ(tests::ModeOf(grantsFile), 0600u);

    // The demo's grant code adds beta, which only the EU server runs; the grants are read again.
    GrantCodeViewModel entry(
        invoker_,
        [redeemer = std::make_shared<core::account::GrantCodeRedeemer>(client_, keeper_)](const std::string& code,
                                                                                          std::stop_token stop) {
          return redeemer->RedeemAsync(code, stop);
        },
        picker, [&picker] { return picker.ReadAsync(); }, [](const std::string&) {});
    // The blanks around the code check that they don't spoil the redemption.
    entry.SetCode("  " + services_.Demo().GrantCode + " ");
    Finish(entry.RedeemAsync());
    EXPECT_EQ(entry.Line(), "Code redeemed. Your channels and servers are read again.");
    EXPECT_TRUE(entry.IsDone());
    EXPECT_EQ(Labels(picker), (std::vector<std::string>{"Beta", "Live"}));

    // Picked under Live, which both servers run, so that the change to Beta below has to move the
    // selection away from it.
    picker.SetSelectedServer(Row(picker, "na-1"));
    picker.LastSave().Wait();
    picker.SetSelectedChannel(Row(picker, Channel::Beta));
    EXPECT_EQ(ServerNames(picker), std::vector<std::string>{"Velkorand EU"});
    EXPECT_EQ(picker.SelectedServer()->Server().Id, "eu-1") << "NA doesn't run beta";
    // Both jobs must end before the block does, as the files are read right after it.
    picker.LastSave().Wait();
    picker.LastKeep().Wait();
    EXPECT_EQ(tests::ModeOf(grantsFile), 0600u);
  }
  const LoadedSettings saved = SettingsStore(paths_.SettingsFile).Load();
  EXPECT_EQ(saved.Settings.Channel, "beta");
  // The file keeps the server that was picked, na-1, not eu-1, which was selected only because
  // Beta doesn't run on NA.
  EXPECT_EQ(saved.Settings.Server, "na-1");
  EXPECT_EQ(saved.Json.at("theme").at("accent"), "amber");
  // Searched in the raw text, because a parsed number can't tell 1.50 from 1.5. It shows that a
  // save leaves the digits of foreign keys as they were.
  EXPECT_NE(tests::ReadFile(paths_.SettingsFile).find("\"windowZoom\": 1.50"), std::string::npos);

  // The next run, with the account service out of reach: the kept grants and the picks fill the
  // pickers before any read, and the failed read changes nothing shown.
  services_.Account().Answers().Arm(tools::ArmedAnswer::Refusal("GET", "/api/v1/account/me", 503, "unavailable"));
  std::unique_ptr<Run> run = Start();
  ServersViewModel& picker = *run->picker;
  const core::base::Job read = picker.SignedInAsync(services_.Demo().Username);
  // Not loading although the read hasn't been finished: the kept grants already fill the rows.
  EXPECT_FALSE(picker.IsLoading());
  EXPECT_EQ(Labels(picker), (std::vector<std::string>{"Beta", "Live"}));
  EXPECT_EQ(picker.SelectedChannel()->Text(), "Beta");
  // The saved server is na-1, but the saved channel is Beta, so the selection starts on eu-1.
  EXPECT_EQ(picker.SelectedServer()->Server().Id, "eu-1");
  picker.SetSelectedChannel(Row(picker, Channel::Live));
  EXPECT_EQ(picker.SelectedServer()->Server().Id, "na-1") << "the picked server comes back with live";
  Finish(read);
  EXPECT_TRUE(picker.HasProblem());
  // A failed read reports a problem but doesn't hold back play, since the kept grants still give a
  // channel and a server.
  EXPECT_EQ(picker.PlayHold(), "");
  EXPECT_EQ(picker.SelectedServer()->Server().Id, "na-1");
  // The run's settings outlive the save it started.
  picker.LastSave().Wait();
  EXPECT_EQ(SettingsStore(paths_.SettingsFile).Load().Settings.Channel, "live");
}

// Both cases save the same pick, once over a file with a higher schema and once where the write
// itself must fail. The first has to stay silent and leave the file alone, the second has to log
// one line.
TEST_F(ServersServicesTest, SettingsOfANewerLauncherAreNeverWrittenAndARefusedSaveIsLogged) {
  struct Case {
    const char* name;
    std::string before;
    bool makeFolder;  // settings.json is a folder: the rename over it fails, even for root
    bool written;
  };
  const Case cases[] = {
      {"a newer launcher's file", R"({"schema": 2, "channel": "live"})", false, false},
      {"a folder where the file should be", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a file or a whole folder, so each case starts with nothing at the path.
    fs::remove_all(paths_.SettingsFile);
    if (c.makeFolder) {
      // The inner folder also keeps settings.json from being empty.
      fs::create_directories(fs::path(paths_.SettingsFile) / "held");
    } else {
      tests::WriteFile(paths_.SettingsFile, c.before);
    }
    auto settings = std::make_shared<LoadedSettings>(SettingsStore(paths_.SettingsFile).Load());
    if (c.makeFolder) {
      settings->Writable = true;  // as if the file had gone since the start
    }
    auto store = std::make_shared<const SettingsStore>(paths_.SettingsFile);
    std::vector<std::string> lines;
    // The log callback writes to a local vector, so the job is waited for before the lines are
    // read.
    Servers::SavePicks(store, settings, "beta", std::nullopt,
                       [&](std::string_view line) { lines.emplace_back(line); })
        .Wait();
    // The pick reaches the settings in memory in both cases, whether or not the file could take
    // it.
    EXPECT_EQ(settings->Settings.Channel, "beta") << "the pick holds for this run";
    if (c.makeFolder) {
      ASSERT_EQ(lines.size(), 1u);
      // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
      // system's reason open.
      EXPECT_EQ(lines[0].rfind("[LAUNCHER] the channel and server picks couldn't be saved: ", 0), 0u) << lines[0];
      EXPECT_TRUE(fs::is_directory(paths_.SettingsFile));
    } else {
      EXPECT_TRUE(lines.empty());
      // Compared as text, so even a rewrite with the same values would fail here.
      EXPECT_EQ(tests::ReadFile(paths_.SettingsFile), c.before);
    }
  }
}

}  // namespace
}  // namespace velkorand::launcher
