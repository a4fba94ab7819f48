// The macOS launcher's start-up up to the point where its window would open: claim the
// single-instance lock, begin start health, run the bundle self-update, then take the place of
// the window. The self-update ends the process with its exit code when it hands over to another
// build. The installed bundle's program is this program (or a link to it); its build is the one
// its bundle's Info.plist names, as the real launcher's compiled-in build is.
//
// Settings of the environment, for running it over folders other than the real ones:
//   VELKORAND_SWAPHOST_APPLICATIONS  the Applications folder (default /Applications)
//   VELKORAND_SWAPHOST_CODESIGN      the code-signature tool (default /usr/bin/codesign)
//   VELKORAND_SWAPHOST_ENDS          what a build does in place of its window, "41=healthy;42=3":
//                                    "healthy" records the start healthy and exits 0, a number
//                                    exits with it before becoming healthy (default healthy)
//   VELKORAND_SWAPHOST_STOP_AT       a checkpoint (Copied, TrialBegun, ...) at which this process
//                                    says "stopped at <step>" on standard output and waits to be
//                                    killed; read once and not passed on to the builds it starts
// The home folder is HOME, as for the launcher.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/instance/SingleInstance.h"
#include "launcher/core/packaging/LauncherHealth.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/packaging/MacBundleSwap.h"
#include "launcher/core/packaging/MacSelfUpdate.h"
#include "launcher/core/packaging/MacSwapHost.h"
#include "launcher/core/packaging/OrdinalText.h"

namespace {

using namespace velkorand::launcher::core;

std::string Setting(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

void LogLine(const std::string& line) {
  const std::string text = line + "\n";
  try {
    base::WriteAll(STDERR_FILENO, text.data(), text.size(), "standard error");
  } catch (const std::exception&) {
  }
}

// "41=healthy;42=3": the end of each build's start, in place of its window.
std::map<std::int32_t, std::string> EndsOf(std::string_view text) {
  std::map<std::int32_t, std::string> ends;
  while (!text.empty()) {
    const std::size_t cut = text.find(';');
    const std::string_view item = text.substr(0, cut);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      if (const std::optional<std::int32_t> build = packaging::LauncherLayout::ParseBuild(item.substr(0, equals))) {
        ends[*build] = std::string(item.substr(equals + 1));
      }
    }
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  }
  return ends;
}

// The launcher's host, stopping at one named checkpoint until it is killed.
class StoppingHost : public packaging::MacSwapHost {
 public:
  StoppingHost(std::string settings, packaging::LauncherStateFile::Log log, std::string codesign, std::string stopAt)
      : MacSwapHost(std::move(settings), std::move(log), std::move(codesign)), stopAt_(std::move(stopAt)) {}

  void At(packaging::MacSwapStep step) override {
    if (stopAt_ != packaging::NameOf(step)) return;
    const std::string line = fmt::format("stopped at {}\n", stopAt_);
    try {
      base::WriteAll(STDOUT_FILENO, line.data(), line.size(), "standard output");
    } catch (const std::exception&) {
    }
    for (;;) ::pause();
  }

 private:
  std::string stopAt_;
};

int Run(int argc, char** argv) {
  const std::string program = argv[0];
  const std::string stopAt = Setting("VELKORAND_SWAPHOST_STOP_AT", "");
  ::unsetenv("VELKORAND_SWAPHOST_STOP_AT");
  const std::string applications = Setting("VELKORAND_SWAPHOST_APPLICATIONS", packaging::MacBundleSwap::Applications);
  const std::string codesign = Setting("VELKORAND_SWAPHOST_CODESIGN", packaging::MacSwapHost::CodesignTool);
  const std::map<std::int32_t, std::string> ends = EndsOf(Setting("VELKORAND_SWAPHOST_ENDS", ""));
  std::vector<std::string> arguments(argv + 1, argv + argc);

  const std::string home = files::LauncherPaths::HomeFolder();
  const files::LauncherPaths paths = files::LauncherPaths::Resolve(1, home, "", files::LauncherPaths::ProcessEnvironment);

  // 1. The single-instance claim.
  instance::InstanceClaim claim;
  const instance::LockAttempt attempt = instance::InstanceLock::TryTake(paths.Settings);
  if (attempt.Outcome == instance::LockOutcome::HeldElsewhere) return 75;
  claim.Lock = attempt.Lock;
  claim.LockError = attempt.Error;
  if (!claim.Lock) LogLine("[LAUNCHER] running without the single-instance lock: " + attempt.Error.value_or(""));

  // 2. The build this start is recorded under: only the installed bundle's program has one.
  const std::string bundle = files::LauncherPaths::Join('/', applications, {packaging::MacBundleSwap::BundleName});
  std::optional<std::int32_t> running;
  if (packaging::OrdinalText::EqualsIgnoringCase(program, packaging::MacBundleSwap::ProgramIn(bundle))) {
    running = packaging::MacBundleSwap::BuildOf(bundle).value_or(base::LauncherBuild);
  }

  // 3. Start health, then the self-update.
  const std::optional<std::string> stateFolder = packaging::LauncherStateFile::DirectoryFor(1, home, "", {});
  auto state = std::make_shared<const packaging::LauncherStateFile>(*stateFolder);
  std::unique_ptr<packaging::LauncherHealth> health = packaging::LauncherHealth::Start(claim, state, running, LogLine);

  packaging::MacSelfUpdate::Places places;
  places.Applications = applications;
  places.CodesignTool = codesign;
  places.Host = std::make_shared<StoppingHost>(paths.Settings, LogLine, codesign, stopAt);
  const std::optional<int> handedOver = packaging::MacSelfUpdate::Run(
      claim, running, paths.Settings, home, arguments, [&claim] { if (claim.Lock) claim.Lock->Dispose(); }, LogLine,
      places);
  if (handedOver) return *handedOver;

  // 4. In place of the window.
  const std::int32_t build = running.value_or(base::LauncherBuild);
  const auto end = ends.find(build);
  const std::string what = end == ends.end() ? "healthy" : end->second;
  if (what != "healthy") return std::atoi(what.c_str());
  if (health) {
    health->SettingsLoaded = true;
    health->WindowOpened = true;
    health->RecordIfHealthy();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    LogLine(std::string("[LAUNCHER] the start-up failed: ") + error.what());
  } catch (...) {
    LogLine("[LAUNCHER] the start-up failed");
  }
  return 1;
}
