/*
 * Carries out the bundle swap's system calls and child processes. Exchange reports failure by
 * throwing, whereas Verify turns a tool that can't run, fails or hangs into a logged false, so its
 * caller sees one kind of refusal. Start wraps the spawned child in a small adapter that the
 * caller owns.
 */
#include "launcher/core/packaging/MacSwapHost.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/platform/RenameSwap.h"

namespace velkorand::launcher::core::packaging {

namespace {

class Started : public IStartedBuild {
 public:
  explicit Started(std::unique_ptr<base::ChildProcess> child) : child_(std::move(child)) {}
  bool HasExited() override { return child_->HasExited(); }
  // A child without an exit code, such as one still running, reads as -1, so ask HasExited first.
  int ExitCode() override { return child_->ExitCode().value_or(-1); }

 private:
  std::unique_ptr<base::ChildProcess> child_;
};

std::string Trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "";
  // Both ends are inclusive, hence the + 1: for "  a b\n" first is 2 and the last non-blank is 4,
  // which gives 3 characters, "a b".
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

MacSwapHost::MacSwapHost(std::string settingsFolder, LauncherStateFile::Log log, std::string codesignTool,
                         std::optional<std::chrono::milliseconds> verifyTimeout)
    : settingsFolder_(std::move(settingsFolder)),
      log_(std::move(log)),
      codesignTool_(std::move(codesignTool)),
      verifyTimeout_(verifyTimeout.value_or(DefaultVerifyTimeout)) {}

void MacSwapHost::Log(const std::string& line) const {
  if (log_) log_(line);
}

void MacSwapHost::Exchange(const std::string& a, const std::string& b) {
  if (platform::RenameSwap::RenamexNp(a.c_str(), b.c_str(), platform::RenameSwap::RENAME_SWAP) == 0) return;
  // Saved at once, because building the message below may overwrite errno.
  const int code = errno;
  throw base::IoError::FromErrno(fmt::format("renamex_np({}, {}, RENAME_SWAP) failed", a, b), code);
}

// Being unable to run the check counts as a failed check: the listed exceptions are logged and
// give false. Exceptions of other types still reach the caller.
bool MacSwapHost::Verify(const std::string& bundle) {
  try {
    return RunVerify(bundle);
  } catch (const base::IoError& error) {
    Log("[LAUNCHER] can't run codesign --verify " + bundle + ": " + error.what());
  } catch (const std::system_error& error) {
    Log("[LAUNCHER] can't run codesign --verify " + bundle + ": " + error.what());
  } catch (const std::logic_error& error) {
    Log("[LAUNCHER] can't run codesign --verify " + bundle + ": " + error.what());
  }
  return false;
}

bool MacSwapHost::RunVerify(const std::string& bundle) {
  // Its own process group, so a tool that hangs is killed with whatever it started.
  base::ChildProcess::Options options;
  options.CaptureOutput = true;
  options.OwnProcessGroup = true;
  const std::unique_ptr<base::ChildProcess> tool =
      base::ChildProcess::Spawn(codesignTool_, {"--verify", "--deep", "--strict", bundle}, options);
  // True means that the tool ended within the limit. Only exit code 0 passes; a missing code
  // becomes -1 and so fails.
  if (tool->WaitFor(verifyTimeout_)) {
    const int code = tool->ExitCode().value_or(-1);
    if (code == 0) return true;
    // Fetching the error text has its own limit of one second. If none arrives, the line is logged
    // with nothing after the colon, and the answer is false either way.
    const std::optional<base::ChildProcess::Output> output = tool->CapturedOutput(ErrorTextWait);
    Log(fmt::format("[LAUNCHER] codesign --verify {} exited {}: {}", bundle, code,
                    output ? Trimmed(output->StandardError) : ""));
    return false;
  }
  tool->KillGroup();
  // Waits again after the kill, so that the tool can end before this returns. This wait is bounded
  // as well: with the default of 60 s the two waits take at most about 120 s together.
  tool->WaitFor(verifyTimeout_);
  const double seconds = std::chrono::duration<double>(verifyTimeout_).count();
  Log(fmt::format("[LAUNCHER] codesign --verify {} took longer than {} s: killed", bundle, seconds));
  return false;
}

std::unique_ptr<IStartedBuild> MacSwapHost::Start(const std::string& program, const std::string& workingFolder,
                                                  const std::vector<std::string>& arguments) {
  base::ChildProcess::Options options;
  options.WorkingFolder = workingFolder;
  // Unlike the signature check, this sets neither output capture nor an own process group, and it
  // returns without waiting for the program.
  return std::make_unique<Started>(base::ChildProcess::Spawn(program, arguments, options));
}

void MacSwapHost::Pause() { std::this_thread::sleep_for(PauseLength); }

void MacSwapHost::At(MacSwapStep) {}

int MacSwapHost::Access(const std::string& path, int mode) { return ::access(path.c_str(), mode); }

}  // namespace velkorand::launcher::core::packaging
