/*
 * Takes the lock in a fixed order: the folder, then the file in it, then flock on the open
 * descriptor. The helpers report failure by throwing an IoError with the errno value, and TryTake
 * sorts these into held elsewhere or failed by that code alone. On success the descriptor moves
 * into the InstanceLock, whose lifetime then decides how long the lock is held.
 */
#include "launcher/core/instance/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>

#include <fmt/format.h>
#include "launcher/core/files/OwnedFolder.h"

namespace velkorand::launcher::core::instance {
namespace {

// The settings folder: private to this user, whatever the umask.
void CreateFolder(const std::string& folder) {
  try {
    files::OwnedFolder::MakePrivate(folder);
  } catch (const base::IoError& failure) {
    const std::error_code error(failure.Code(), std::generic_category());
    // The new message names the folder, while the code stays the same for callers that test it.
    throw base::IoError(fmt::format("can't create the folder {}: {} (errno {})", folder, error.message(), error.value()),
                        error.value());
  }
}

base::UniqueFd OpenLocked(const std::string& path) {
  // Owner-only: anyone who may open the file may also lock it, and so keep this user's
  // launcher from starting.
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
  if (!fd) {
    // Saved first, because building the message may change errno.
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + path, code);
  }
  int result;
  int code = 0;
  do {
    // LOCK_NB makes a held lock fail at once instead of waiting; only an interrupting signal leads
    // to another try.
    result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    code = result != 0 ? errno : 0;
  } while (code == EINTR);
  if (result != 0) throw base::IoError::FromErrno("can't lock " + path, code);
  return fd;
}

}  // namespace

bool InstanceLock::IsHeldElsewhere(const base::IoError& error) noexcept {
  return error.Code() == EWOULDBLOCK;
}

LockAttempt InstanceLock::TryTake(const std::string& folder) {
  try {
    CreateFolder(folder);
    base::UniqueFd fd = OpenLocked((std::filesystem::path(folder) / FileName).string());
    return LockAttempt{LockOutcome::Taken, std::shared_ptr<InstanceLock>(new InstanceLock(std::move(fd))), std::nullopt};
  } catch (const base::IoError& error) {
    if (IsHeldElsewhere(error)) return LockAttempt{LockOutcome::HeldElsewhere, nullptr, std::nullopt};
    return LockAttempt{LockOutcome::Failed, nullptr, std::string(error.what())};
  }
}

}  // namespace velkorand::launcher::core::instance
