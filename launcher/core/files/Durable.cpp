/*
 * Replaces files through a flushed temporary and a rename, and clears away temporaries that
 * earlier writes left behind. A write creates its temporary, fills, flushes and closes it, then
 * hands it to Rename, which retries while the target counts as held and flushes the folder at the
 * end. The clock, the sleep, the raw rename and the creation of the temporary are functions given
 * to the constructor; the two shared instances differ only in the mode of the files they create.
 * TemporaryNameFor and TemporaryTarget build and parse the same name format, so they must change
 * together.
 */
#include "launcher/core/files/Durable.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "launcher/core/base/RandomHex.h"

namespace velkorand::launcher::core::files {
namespace fs = std::filesystem;
namespace {

Durable::Elapsed StopwatchStart() {
  const auto start = std::chrono::steady_clock::now();
  // The start time lives in the returned function, so each Rename measures its own deadline. The
  // steady clock keeps changes to the system time from stretching or cutting the wait.
  return [start] { return std::chrono::duration_cast<Durable::Duration>(std::chrono::steady_clock::now() - start); };
}

void SleepFor(Durable::Duration duration) { std::this_thread::sleep_for(duration); }

base::UniqueFd CreateExclusive(const std::string& path, mode_t mode) {
  // O_EXCL makes an existing name fail with EEXIST, the code WriteAtomically relies on to leave
  // that file alone.
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) {
    // errno is copied first because building the message may allocate and overwrite it.
    const int code = errno;
    throw base::IoError::FromErrno("can't create " + path, code);
  }
  // The mode given to open is narrowed by the umask; the owner-only form must not depend on it.
  if (mode == 0600 && ::fchmod(fd.Get(), 0600) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't restrict " + path, code);
  }
  return fd;
}

// Making the path absolute first gives a bare "a.json" the current folder as its parent instead of
// an empty string.
std::string FolderOf(const std::string& path) { return fs::absolute(fs::path(path)).parent_path().string(); }

}  // namespace

Durable::Durable(StartClock startClock, Delay delay, RenameFunction rename, OpenTemporary openTemporary)
    : startClock_(std::move(startClock)),
      delay_(std::move(delay)),
      rename_(rename ? std::move(rename) : RenameFunction(&Native::Rename)),
      openTemporary_(openTemporary ? std::move(openTemporary)
                                   : OpenTemporary([](const std::string& path) { return CreateExclusive(path, 0666); })) {}

const Durable& Durable::Default() {
  static const Durable instance(&StopwatchStart, &SleepFor);
  return instance;
}

const Durable& Durable::OwnerOnly() {
  static const Durable instance(&StopwatchStart, &SleepFor, {},
                                [](const std::string& path) { return CreateExclusive(path, 0600); });
  return instance;
}

std::string Durable::TemporaryNameFor(std::string_view fileName) {
  return fmt::format(".{}.{}.tmp", fileName, base::RandomHex(16));
}

void Durable::WriteAtomically(const std::string& path, std::string_view bytes) const {
  WriteAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void Durable::WriteAtomically(const std::string& path, std::span<const std::uint8_t> bytes) const {
  const fs::path full = fs::absolute(fs::path(path));
  const fs::path folder = full.parent_path();
  // The temporary shares the target's folder because rename can't move a file across file systems.
  const std::string temporary = (folder / TemporaryNameFor(full.filename().string())).string();
  // Whether a file at the temporary's name is this write's. The name is random and new, so from
  // the create on it is, even when the open fails after creating it (narrowing to 0600); only a
  // file that was already there is someone else's.
  bool ours = false;
  try {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw base::IoError::FromErrno("can't create " + folder.string(), error.value());
    base::UniqueFd fd;
    try {
      ours = true;
      fd = openTemporary_(temporary);
    } catch (const base::IoError& refusal) {
      if (refusal.Code() == EEXIST) ours = false;
      throw;
    }
    // The user knows the file being written, not its temporary.
    base::WriteAll(fd.Get(), bytes.data(), bytes.size(), full.string());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    FlushFile(fd.Get(), temporary);
    // Release hands the descriptor over so that the destructor of `fd` doesn't close it a second
    // time.
    if (Native::Close(fd.Release()) != 0) {
      // A network file system reports a deferred write's failure (a full disk) here.
      const int code = errno;
      throw base::IoError::FromErrno("can't write " + full.string(), code);
    }
    // A failure here doesn't prove the target unchanged: if only the folder flush fails, the new
    // content is already in place and the unlink below finds nothing.
    Rename(temporary, full.string(), true);
  } catch (...) {
    if (ours) ::unlink(temporary.c_str());
    throw;
  }
}

void Durable::Rename(const std::string& source, const std::string& target, bool overwrite) const {
  const Elapsed elapsed = startClock_();
  Duration wait = FirstWait;
  for (;;) {
    try {
      rename_(source, target, overwrite);
      break;
    } catch (const base::IoError& error) {
      if (!IsHeld(error)) throw;
      // The coming wait counts towards the deadline, so no sleep is begun that would pass it. With
      // instant attempts the waits are 50, 100, 200, 400 and 800 ms, then 1 s each; after 9.55 s
      // the next would reach 10.55 s, so it gives up. The exception must be built inside this
      // handler, since its nested cause is the exception being handled.
      if (elapsed() + wait > RenameDeadline) throw HeldFileException(error);
      delay_(wait);
      wait = std::min(wait * 2, LongestWait);
    }
  }
  FlushDirectory(FolderOf(target));
}

void Durable::FlushFile(int fd, const std::string& name) {
  int result = Native::Fsync(fd);
#if defined(__APPLE__)
  // fsync on macOS leaves the data in the drive's cache; only F_FULLFSYNC reaches the medium.
  if (result == 0) result = Native::Fcntl(fd, F_FULLFSYNC);
#endif
  if (result == -1) {
    const int code = errno;
    throw base::IoError(fmt::format("can't flush {} to the disk (errno {})", name, code), code);
  }
}

void Durable::FlushDirectory(const std::string& folder) {
  const int fd = Native::Open(folder, O_RDONLY);
  if (fd < 0) {
    const int code = errno;
    throw base::IoError(fmt::format("can't open {} to flush it (errno {})", folder, code), code);
  }
  const int result = Native::Fsync(fd);
  // Saved before Close can overwrite it; it has meaning only when `result` isn't 0.
  const int code = errno;
  Native::Close(fd);
  if (result != 0) throw base::IoError(fmt::format("can't flush {} (errno {})", folder, code), code);
}

void Durable::SweepTemporaries(const std::string& folder, const std::function<bool(std::string_view)>& accepts) {
  std::optional<Dir> dir = Dir::TryOpenRoot(folder);
  if (dir) SweepTemporaries(*dir, accepts);
}

void Durable::SweepTemporaries(const Dir& folder, const std::function<bool(std::string_view)>& accepts) {
  try {
    for (const std::string& name : folder.TryList()) {
      // A cheap filter ahead of the Stat call; TemporaryTarget checks the full format. The minimum
      // of 5 turns away a bare ".tmp", whose single dot would satisfy both other tests.
      if (name.size() < 5 || name.front() != '.' || !name.ends_with(".tmp")) continue;
      const std::optional<struct stat> status = folder.Stat(name);
      if (!status || !S_ISREG(status->st_mode)) continue;
      const std::optional<std::string> target = TemporaryTarget(name);
      if (!target || !accepts(*target)) continue;
      // The first delete that fails ends the sweep.
      if (folder.Remove(name) != 0) return;
    }
  } catch (const std::exception&) {
    // A sweep is a courtesy: whatever it could not reach stays for the next one.
  }
}

bool Durable::IsHeld(const std::exception& error) {
  const auto* io = dynamic_cast<const base::IoError*>(&error);
  return io != nullptr && (io->Code() == SharingViolation || io->Code() == LockViolation);
}

bool Durable::IsHeld(const std::exception_ptr& error) {
  try {
    // Rethrowing a null pointer is undefined, so a null `error` skips this and counts as not held.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return IsHeld(e);
  } catch (...) {
  }
  return false;
}

std::optional<std::string> Durable::TemporaryTarget(std::string_view name) {
  // 39 is the shortest possible name: a dot, one character, a dot, 32 hex digits and ".tmp". For
  // "a.json" the temporary has 44 characters: the second dot is at 7, the digits at 8 to 39, and
  // the result is the 6 characters from 1.
  if (name.size() < 39 || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  if (name[name.size() - 37] != '.') return std::nullopt;
  for (std::size_t i = name.size() - 36; i < name.size() - 4; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(name.substr(1, name.size() - 38));
}

int Durable::Native::Open(const std::string& path, int flags) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs the launcher starts.
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Durable::Native::Fsync(int fd) { return ::fsync(fd); }

int Durable::Native::Fcntl(int fd, int command) { return ::fcntl(fd, command); }

// Not repeated on EINTR as Open is: on Linux the descriptor is already released then, and its
// number may belong to another thread's file.
int Durable::Native::Close(int fd) { return ::close(fd); }

void Durable::Native::Rename(const std::string& source, const std::string& target, bool overwrite) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a folder is moved as a file. If the
  // source can't be examined this is false, and the rename below reports the failure.
  const bool isDirectory = fs::is_directory(fs::symlink_status(source, error));
  // Plain rename() replaces an empty target folder, and a file even when overwriting is off;
  // RENAME_NOREPLACE refuses both, as the callers expect.
  const bool replace = overwrite && !isDirectory;
  const int result = replace ? ::rename(source.c_str(), target.c_str())
                             : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (result != 0) {
    const int code = errno;
    throw base::IoError::FromErrno(fmt::format("can't move {} to {}", source, target), code);
  }
}

}  // namespace velkorand::launcher::core::files
