// The launch-options row over a real settings.json: what is refused, what is held for the next
// Play, what reaches the file, and which message the row ends with.
#include "launcher/app/main/LaunchOptionsViewModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/files/SettingsStore.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using core::files::LoadedSettings;
using core::files::SettingsStore;

// Runs saves against a real file, with a hand-run invoker that Finish pumps until the save job is
// done. A text that passes is put into the shared LoadedSettings, where the next Play finds it,
// then written to the file, and the message follows; a refused text changes neither place. The
// tests look at the held value, the file and the message separately, because a failed write leaves
// them different. The channel and window keys in this starting file reveal a save that drops other
// settings.
constexpr const char* Initial = R"({"schema": 1, "channel": "beta", "launchOptions": "--old", "window": {"x": 3}})";

class LaunchOptionsViewModelTest : public ::testing::Test {
 protected:
  LaunchOptionsViewModelTest() {
    // A constructor body runs after the members are initialised, so file_ is already usable here.
    tests::GuiTestApp();
    tests::WriteFile(file_, Initial);
  }

  // Reads the file as it is now, so a test must write its starting content before calling this.
  // The model works on the fixture's loaded_, which is how HeldForPlay sees what a save has put
  // there.
  std::unique_ptr<LaunchOptionsViewModel> Model() {
    loaded_ = store_.Load();
    return LaunchOptionsViewModel::ForStore(store_, loaded_, [this](std::string_view line) { log_.emplace_back(line); },
                                            invoker_);
  }

  // Runs queued work on this thread until the job is done. ASSERT_TRUE leaves just this helper, so
  // after a timeout the calling test goes on and fails at its own checks.
  void Finish(const core::base::Job& job) { ASSERT_TRUE(invoker_->RunUntil([&] { return job.Done(); })); }

  nlohmann::json File() const { return nlohmann::json::parse(tests::ReadFile(file_)); }

  // Takes the fields lock because a save can run on another thread while the test reads the same
  // settings.
  std::optional<std::string> HeldForPlay() {
    std::lock_guard fields(SettingsStore::FieldsLock());
    return loaded_.Settings.LaunchOptions;
  }

  tests::TempHome home_;
  // The order of these members counts: the path comes from home_, and the store is built from the
  // path.
  fs::path file_ = home_.Path("settings/settings.json");
  SettingsStore store_{file_.string()};
  LoadedSettings loaded_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::vector<std::string> log_;
};

struct SaveCase {
  const char* name;
  QString text;
  QString message;
  bool problem;
  std::optional<std::string> held;  // what the next Play gets and settings.json holds
  // False for blanks as well, so "  \t " is held and written while HasHeld says there is nothing.
  bool hasHeld;
};

TEST_F(LaunchOptionsViewModelTest, SavesHoldAndWriteWhatPassesAndRefuseTheRest) {
  // A refused case keeps "--old" both held and in the file. In the open-quote case the quote is at
  // index 3 of the text, and the message counts from one: character 4.
  const SaveCase cases[] = {
      {"options", "--disable-vsync \"a b\"", "Saved.", false, "--disable-vsync \"a b\"", true},
      {"the empty text removes the key", "", "Saved.", false, std::nullopt, false},
      {"blanks are held but not counted", "  \t ", "Saved.", false, "  \t ", false},
      {"1024 characters", QString(1024, u'x'), "Saved.", false, std::string(1024, 'x'), true},
      {"1025 characters", QString(1025, u'x'), "Launch options are 1025 characters long; at most 1024 are allowed.",
       true, "--old", true},
      {"a launcher flag", "--platform-url=https://x",
       "The launch option \"--platform-url=https://x\" is refused: --platform-url is the launcher's to set, since it "
       "chooses the server the game and its token go to.",
       true, "--old", true},
      {"an open quote", "-a \"b c",
       "Launch options have a double quote that isn't closed (character 4, in \"b c\").", true, "--old", true},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for each case, so that "--old" is the starting value again whatever the last case
    // saved.
    tests::WriteFile(file_, Initial);
    auto model = Model();
    model->SetText(c.text);
    Finish(model->SaveAsync());

    EXPECT_EQ(model->Message(), c.message);
    EXPECT_EQ(model->IsProblem(), c.problem);
    EXPECT_EQ(model->HasSavedMessage(), !c.problem);
    EXPECT_EQ(HeldForPlay(), c.held);
    EXPECT_EQ(model->Held(), QString::fromStdString(c.held.value_or("")));
    EXPECT_EQ(model->HasHeld(), c.hasHeld);
    const nlohmann::json file = File();
    // No held value means that the key is absent from the file, not that it holds an empty string.
    if (c.held) {
      EXPECT_EQ(file.at("launchOptions"), *c.held);
    } else {
      EXPECT_FALSE(file.contains("launchOptions"));
    }
    // The other settings and the keys this launcher doesn't know stay.
    EXPECT_EQ(file.at("channel"), "beta");
    EXPECT_EQ(file.at("window"), nlohmann::json({{"x", 3}}));
  }
  // A refusal is shown in the row and isn't logged.
  EXPECT_TRUE(log_.empty());
}

TEST_F(LaunchOptionsViewModelTest, StartsFromTheLoadedOptionsAndAnnouncesInItsOrder) {
  auto model = Model();
  EXPECT_EQ(model->Text(), "--old");
  EXPECT_EQ(model->Held(), "--old");
  EXPECT_TRUE(model->Message().isEmpty());

  // Connected after the model was built, so the loading of "--old" isn't among the recorded names.
  tests::PropertyRecorder recorder(model.get());
  std::vector<std::string> mirrored;
  model->Changed.Connect([&](const std::string& name) { mirrored.push_back(name); });
  model->SetText("--a");
  Finish(model->SaveAsync());
  // The three message properties are announced as a group: IsProblem is named although it was
  // false before and stays false.
  EXPECT_EQ(recorder.Names(), QStringList({"Text", "Held", "HasHeld", "Message", "IsProblem", "HasSavedMessage"}));
  EXPECT_EQ(mirrored, (std::vector<std::string>{"Text", "Held", "HasHeld", "Message", "IsProblem", "HasSavedMessage"}));

  // The same text saved again says "Saved." once: the second message changes nothing.
  recorder.Clear();
  Finish(model->SaveAsync());
  // Held and HasHeld are announced by a save that passes even when the value is the same, while an
  // unchanged message is not.
  EXPECT_EQ(recorder.Names(), QStringList({"Held", "HasHeld"}));
  EXPECT_EQ(model->Message(), "Saved.");

  // Any edit empties the message; setting the same text does nothing at all.
  recorder.Clear();
  model->SetText("--a");
  EXPECT_TRUE(recorder.Names().isEmpty());
  model->SetText("--b");
  EXPECT_EQ(recorder.Names(), QStringList({"Text", "Message", "IsProblem", "HasSavedMessage"}));
  EXPECT_TRUE(model->Message().isEmpty());
}

TEST_F(LaunchOptionsViewModelTest, ASettingsFileFromANewerLauncherKeepsTheOptionsForThisRunOnly) {
  tests::WriteFile(file_, R"({"schema": 2, "launchOptions": "--old"})");
  auto model = Model();
  // The higher schema number makes Load mark the settings as not writable, which leads the save to
  // the kept-for-this-run message.
  ASSERT_FALSE(loaded_.Writable);
  model->SetText("--new");
  Finish(model->SaveAsync());
  EXPECT_EQ(model->Message(), "Kept for this run only: settings.json can't be changed (the warning above says why).");
  EXPECT_TRUE(model->IsProblem());
  EXPECT_FALSE(model->HasSavedMessage());
  EXPECT_EQ(HeldForPlay(), "--new");
  // Compared as raw text, so even a rewrite with equal content but other spacing would show.
  EXPECT_EQ(tests::ReadFile(file_), R"({"schema": 2, "launchOptions": "--old"})");
  EXPECT_TRUE(log_.empty());
}

TEST_F(LaunchOptionsViewModelTest, AFailedWriteIsLoggedAndTheOptionsStayHeld) {
  auto model = Model();
  // A folder where the file belongs: the atomic replacement can't rename over it.
  fs::remove(file_);
  // This creates the folder under the file's own name, with a child so that it isn't empty. It
  // comes after Model(), which had to load the real file.
  fs::create_directories(file_ / "in-the-way");
  model->SetText("--new");
  Finish(model->SaveAsync());

  EXPECT_TRUE(model->IsProblem());
  const std::string message = model->Message().toStdString();
  ASSERT_TRUE(message.starts_with("Kept for this run only: ")) << message;
  // The reason comes from the system and can differ, so it is cut out of the message and the log
  // line is compared with it.
  const std::string reason = message.substr(std::string("Kept for this run only: ").size());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(log_, (std::vector<std::string>{"[LAUNCHER] the Launch options couldn't be saved: " + reason}));
  EXPECT_EQ(HeldForPlay(), "--new");
}

TEST_F(LaunchOptionsViewModelTest, AnEditDuringTheWriteHidesThatWritesOutcome) {
  loaded_ = store_.Load();
  std::promise<void> release;
  // A shared future can be copied, which lets the lambda below be stored as a copyable function.
  std::shared_future<void> released = release.get_future().share();
  // The fixture outlives the model and its saves, so the settings are lent, not shared.
  auto write = LaunchOptionsViewModel::StoreSave(
      store_, std::shared_ptr<LoadedSettings>(std::shared_ptr<LoadedSettings>(), &loaded_), {});
  // The save waits for the release before it writes, so the edit below is certain to come while
  // the write is under way.
  LaunchOptionsViewModel model(loaded_, [released, write] {
    released.wait();
    return write();
  }, invoker_);

  model.SetText("--new");
  const core::base::Job job = model.SaveAsync();
  // The second edit comes after the press of Save: it empties the message but doesn't change what
  // that save holds or writes.
  model.SetText("--newer");
  release.set_value();
  Finish(job);
  EXPECT_TRUE(model.Message().isEmpty());
  EXPECT_FALSE(model.IsProblem());
  // The write itself happened, with the options held when Save was pressed.
  EXPECT_EQ(File().at("launchOptions"), "--new");
  EXPECT_EQ(model.Held(), "--new");
}

}  // namespace
}  // namespace velkorand::launcher
