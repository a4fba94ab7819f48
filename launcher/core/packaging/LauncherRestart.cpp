/*
 * Orders the handover so that the lock is free before the new program starts, and turns every
 * failed start into one of three fallbacks. Run builds the program path, calls the given functions
 * in turn, and on an exception keeps its text as the reason and tries to take the lock again. The
 * outcome of that attempt decides whether this launcher stays open or exits.
 */
#include "launcher/core/packaging/LauncherRestart.h"

#include <stdexcept>
#include <system_error>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::packaging {

namespace {

// The reason is put in brackets in the middle of a log sentence, so "not found." becomes "not
// found".
std::string WithoutTrailingPeriods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

// On macOS the path is fixed and launcherFolder isn't used.
std::string LauncherRestart::ProgramFor(int os, const std::string& launcherFolder) {
  if (os == 1) return MacProgram;
  if (os == 0) return files::LauncherPaths::Join('\\', launcherFolder, {"Velkorand Launcher.exe"});
  return files::LauncherPaths::Join('/', launcherFolder, {"velkorand-launcher"});
}

void LauncherRestart::StartDetached(const std::string& program) {
  const std::size_t cut = program.find_last_of('/');
  // "/opt/app/run" gives "/opt/app", "/run" gives "/", and a bare "run" gives ".".
  const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : program.substr(0, cut));
  base::ChildProcess::StartDetached(program, {}, folder);
}

RestartResult LauncherRestart::Run(const std::string& launcherFolder, int os, const std::function<void()>& releaseLock,
                                   const std::function<instance::LockAttempt()>& retakeLock,
                                   const std::function<void(const std::string& program)>& startProgram,
                                   const std::function<void()>& shutDown,
                                   const std::function<void(const std::string&)>& log) {
  // Released first, because the started program would otherwise find the lock still held by this
  // launcher.
  releaseLock();
  const std::string program = ProgramFor(os, launcherFolder);
  std::string reason;
  try {
    startProgram(program);
    if (log) log("[LAUNCHER] restarting to update: " + program + " is started");
    shutDown();
    return {RestartOutcome::Started, ""};
  } catch (const base::IoError& error) {
    reason = WithoutTrailingPeriods(error.what());
  } catch (const std::system_error& error) {
    reason = WithoutTrailingPeriods(error.what());
  } catch (const std::logic_error& error) {
    reason = WithoutTrailingPeriods(error.what());
  } catch (...) {
    // Past the release nothing may leave this launcher without its lock and the restart stuck:
    // any other failure is answered like a failed start, named by its type.
    reason = base::CurrentExceptionShortType();
  }

  const std::string opening = "[LAUNCHER] couldn't start " + program + " to restart to update (" + reason + ")";
  instance::LockAttempt attempt;
  try {
    attempt = retakeLock();
  } catch (const std::exception& error) {
    attempt.Outcome = instance::LockOutcome::Failed;
    attempt.Error = error.what();
  }
  switch (attempt.Outcome) {
    case instance::LockOutcome::Taken:
      if (log) log(opening + "; the staged build is used from the next start");
      return {RestartOutcome::StayedOpen, reason};
    // Another launcher took the lock in the gap since the release. Two can't run side by side, so
    // this one leaves although its own start failed.
    case instance::LockOutcome::HeldElsewhere:
      if (log) log(opening + ", and another launcher holds the lock now, so this one exits");
      shutDown();
      return {RestartOutcome::Exited, reason};
    case instance::LockOutcome::Failed: break;
  }
  if (log) {
    log(opening + ", and couldn't take the single-instance lock again (" + attempt.Error.value_or("") +
        "), so this one stays open without it; the staged build is used from the next start");
  }
  return {RestartOutcome::StayedOpenUnlocked, reason};
}

}  // namespace velkorand::launcher::core::packaging
