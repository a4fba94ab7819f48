#pragma once
// A developer's checkout with its two project files, the stand-in game as its Godot executable,
// and a stub build tool ("dotnet", a shell script each test writes) in a folder of the PATH the
// build tool search is given; the checkout runners a test made are stopped when it ends.
#include <atomic>
#include <csignal>
#include <filesystem>

#include "launcher/core/launch/BuildToolSearch.h"
#include "launcher/core/launch/CheckoutRunner.h"
#include "tests/launcher/core/launch/RunnerFixture.h"

namespace velkorand::launcher::core::launch {

class CheckoutFixture : public RunnerFixture {
 public:
  void SetUp() override {
    tests::WriteFile(std::filesystem::path(checkout_) / "game" / "Velkorand.csproj", "<Project/>");
    tests::WriteFile(std::filesystem::path(checkout_) / "game" / "project.godot", "config_version=5");
    std::filesystem::create_directories(std::filesystem::path(godot_).parent_path());
    std::filesystem::create_symlink(STAND_IN_GAME, godot_);
    std::filesystem::create_directories(tools_);
  }

  void TearDown() override {
    for (const pid_t pid : Games()) ::kill(pid, SIGKILL);
    for (const auto& runner : checkouts_) {
      runner->Stop();
      EXPECT_TRUE(runner->Watch().WaitFor(std::chrono::seconds(10)));
    }
    for (const pid_t pid : Descendants()) ::kill(pid, SIGKILL);
    RunnerFixture::TearDown();
  }

  // The build tool: a shell script named dotnet in a folder on the PATH the search is given.
  void BuildTool(const std::string& body) {
    const std::filesystem::path tool = std::filesystem::path(tools_) / "dotnet";
    tests::WriteFile(tool, "#!/bin/sh\n" + body);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
  std::string Tool() const { return (std::filesystem::path(tools_) / "dotnet").string(); }

  std::shared_ptr<CheckoutRunner> Checkout(std::optional<std::string> problem = std::nullopt) {
    CheckoutMode mode{checkout_, godot_, std::move(problem)};
    const std::string path = "relative/bin:" + tools_ + ":/usr/bin:/bin";
    auto find = [path, home = home_.Home().string()] {
      return BuildToolSearch::Find(
          2, [path](std::string_view name) { return name == "PATH" ? std::optional<std::string>(path) : std::nullopt; },
          home, [](const std::string& file) { return std::filesystem::exists(file); });
    };
    auto runner = std::make_shared<CheckoutRunner>(mode, Settings(), find, LogSink(), [this] { return signedIn_.load(); });
    Follow(*runner);
    checkouts_.push_back(runner);
    return runner;
  }

  static std::optional<std::string> Outcome(const CheckoutRunner::Outcome& outcome) {
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return outcome.get();
  }

  std::string GameDir() const { return checkout_ + "/game"; }

  // The processes the stub build said it started.
  std::vector<pid_t> Descendants() const {
    std::vector<pid_t> pids;
    try {
      const std::string text = tests::ReadFile(std::filesystem::path(home_.Root()) / "pids");
      std::size_t start = 0;
      for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        pids.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
      }
    } catch (...) {
    }
    return pids;
  }

  const std::string checkout_ = (home_.Root() / "checkout").string();
  const std::string godot_ = (home_.Root() / "godot" / "Godot_v4").string();
  const std::string tools_ = (home_.Root() / "tools").string();
  std::atomic<bool> signedIn_ = true;
  std::vector<std::shared_ptr<CheckoutRunner>> checkouts_;
};

}  // namespace velkorand::launcher::core::launch
