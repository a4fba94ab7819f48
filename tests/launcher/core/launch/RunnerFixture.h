#pragma once
// A game folder with installed versions whose launch file is the stand-in game, the launch
// settings a runner reads, and what a test needs to follow real game processes: the runner's log,
// its exits, the game's report file, and the clean-up of every game a test left running.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/LaunchSettings.h"
#include "launcher/core/updates/GameRoot.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManifestSigner.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::launch {

class RunnerFixture : public ::testing::Test {
 public:
  static constexpr const char* PlatformOrigin = "https://eu.velkorand.test";
  static constexpr const char* Launch = "bin/Velkorand.x86_64";
  static constexpr const char* Player = "player-7";

  void TearDown() override {
    // Every game a test left running ends, and every watch with it.
    for (const pid_t pid : Games()) ::kill(pid, SIGKILL);
    for (const auto& runner : runners_) EXPECT_TRUE(runner->Watch().WaitFor(std::chrono::seconds(10)));
  }

  // Installs `folder` with a kept manifest naming `launch` for `platform`; the launch file is a
  // link to the stand-in game unless `withFile` is false. Makes it current when `current`.
  void Install(const std::string& folder, const std::string& launch = Launch, const std::string& platform = "linux-x64",
               bool withFile = true, bool current = true) {
    nlohmann::ordered_json payload = tests::ManifestSigner::SamplePayload("live", 1, "2099-01-01T00:00:00Z", platform);
    auto& game = payload["platforms"][platform]["game"];
    game["launch"] = launch;
    game["files"][0]["path"] = launch;
    game_.Keep(folder, tests::ManifestSigner::Bytes(tests::ManifestSigner::Text(payload)));
    const std::filesystem::path version = std::filesystem::path(game_.Versions()) / folder;
    std::filesystem::create_directories(version);
    if (withFile) {
      const std::filesystem::path file = version / launch;
      std::filesystem::create_directories(file.parent_path());
      std::filesystem::create_symlink(STAND_IN_GAME, file);
    }
    if (current) game_.WritePointer(updates::GameRoot::CurrentPointer, folder);
  }

  std::function<void(std::string_view)> LogSink() const {
    return [logs = logs_](std::string_view line) { logs->Sink()(line); };
  }

  LaunchSettings Settings() {
    LaunchSettings settings;
    settings.Platform = "linux-x64";
    settings.Target = [this]() -> std::optional<LaunchTarget> {
      std::lock_guard lock(mutex_);
      if (!serverChosen_) return std::nullopt;
      return LaunchTarget{PlatformOrigin, [](bool, const std::optional<std::string>&, std::stop_token) {
                            return account::GameToken{account::KeeperOutcome::SignedIn(), "token-secret-1", Player,
                                                      1900000000, std::nullopt};
                          }};
    };
    settings.Options = [this] {
      std::lock_guard lock(mutex_);
      return options_;
    };
    return settings;
  }

  // A runner over the fixture's folders whose exits are counted.
  std::shared_ptr<GameRunner> Runner(updates::GameRoot game) {
    auto runner = std::make_shared<GameRunner>(std::move(game), Settings(), LogSink(), records_);
    Follow(*runner);
    runners_.push_back(runner);
    return runner;
  }
  std::shared_ptr<GameRunner> Runner() { return Runner(game_); }

  void Follow(IGameRun& runner) {
    runner.Exited().Connect([this](IGameRun&) {
      {
        std::lock_guard lock(mutex_);
        ++exits_;
      }
      exited_.notify_all();
    });
  }

  // Waits until `count` exits have been raised in all.
  bool WaitForExits(int count) {
    std::unique_lock lock(mutex_);
    return exited_.wait_for(lock, std::chrono::seconds(10), [&] { return exits_ >= count; });
  }
  int Exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }

  void SetOptions(std::optional<std::string> options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
  }
  void ChooseServer(bool chosen) {
    std::lock_guard lock(mutex_);
    serverChosen_ = chosen;
  }

  // The options that make the stand-in game stay and report to the fixture's file.
  std::string Staying(const std::string& more = "") const {
    return "--stay --report=" + Report() + (more.empty() ? "" : " " + more);
  }
  std::string Report() const { return (home_.Root() / "report.txt").string(); }
  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    std::string text;
    try {
      text = tests::ReadFile(Report());
    } catch (...) {
      return lines;
    }
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // The process ids of the games the runners started, from their "started" lines.
  std::vector<pid_t> Games() const {
    std::vector<pid_t> pids;
    for (const std::string& line : log_.Lines()) {
      if (line.rfind("[LAUNCHER] started ", 0) != 0) continue;
      const std::size_t at = line.find(" (process ");
      if (at != std::string::npos) pids.push_back(std::stoi(line.substr(at + 10)));
    }
    return pids;
  }

  bool WaitForToken(int request = 1) {
    return log_.WaitForLine("[LAUNCHER] gave the game a token for player " + std::string(Player) + " (request " +
                            std::to_string(request) + ", start or renew)");
  }

  std::vector<std::string> RecordNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(records_, error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  tests::TempHome home_;
  const std::string root_ = (home_.Root() / "game").string();
  const std::string records_ = (home_.Root() / "settings" / "running-games").string();
  updates::GameRoot game_{root_};
  // Shared with the runners' pipe threads, which may log a last line after a test ends.
  std::shared_ptr<tests::LogLines> logs_ = std::make_shared<tests::LogLines>();
  tests::LogLines& log_ = *logs_;

  std::mutex mutex_;
  std::condition_variable exited_;
  int exits_ = 0;
  std::optional<std::string> options_;
  bool serverChosen_ = true;
  std::vector<std::shared_ptr<GameRunner>> runners_;
};

}  // namespace velkorand::launcher::core::launch
