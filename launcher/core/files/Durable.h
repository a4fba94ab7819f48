#pragma once
// The one way the launcher writes a file it owns: the new content goes to a temporary beside the
// target, is forced to the disk, is renamed over the target, and the folder is forced last. A
// crash at any moment leaves the old file or the new one, never a mix and never a lost rename.
// Also renames folders and files for the updaters, with a retry while another program holds the
// target. Durable keeps no state beyond its functions, so any thread may use the shared instances
// at once; every call blocks (the retry sleeps), so never call it on the UI thread.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Dir.h"

namespace velkorand::launcher::core::files {

// A rename that stayed held by another program past the deadline. Carries the last attempt's
// message and code, and that error as its nested cause.
class HeldFileException : public base::IoError, public std::nested_exception {
 public:
  explicit HeldFileException(const base::IoError& last) : base::IoError(last.what(), last.Code()) {}
};

class Durable {
 public:
  using Duration = std::chrono::nanoseconds;
  using Elapsed = std::function<Duration()>;
  using StartClock = std::function<Elapsed()>;
  using Delay = std::function<void(Duration)>;
  using RenameFunction = std::function<void(const std::string& source, const std::string& target, bool overwrite)>;
  using OpenTemporary = std::function<base::UniqueFd(const std::string& path)>;

  static constexpr Duration RenameDeadline = std::chrono::seconds(10);
  static constexpr Duration FirstWait = std::chrono::milliseconds(50);
  static constexpr Duration LongestWait = std::chrono::seconds(1);
  // The codes Windows reports for sharing and lock violations. Nothing on Linux or macOS reports
  // them, so nothing there counts as held; the retry rule stays for the systems that do.
  static constexpr std::int32_t SharingViolation = static_cast<std::int32_t>(0x80070020u);
  static constexpr std::int32_t LockViolation = static_cast<std::int32_t>(0x80070021u);

  // Functions not given take their defaults (Native::Rename, and an exclusive create).
  Durable(StartClock startClock, Delay delay, RenameFunction rename = {}, OpenTemporary openTemporary = {});

  // For every owned file but grants.json.
  static const Durable& Default();
  // Creates its temporaries readable and writable by the owner only (0600): grants.json.
  static const Durable& OwnerOnly();

  // Replaces the file at `path` by exactly `bytes`, atomically and durably; throws on failure.
  void WriteAtomically(const std::string& path, std::span<const std::uint8_t> bytes) const;
  void WriteAtomically(const std::string& path, std::string_view bytes) const;

  // One durable rename with the retry while held; then flushes the target's folder.
  void Rename(const std::string& source, const std::string& target, bool overwrite) const;

  // Deletes the leftover temporaries directly in `folder` whose target name `accepts`.
  static void SweepTemporaries(const std::string& folder, const std::function<bool(std::string_view)>& accepts);
  // The same in an open folder.
  static void SweepTemporaries(const Dir& folder, const std::function<bool(std::string_view)>& accepts);

  // Forces an open file's data to the disk; `name` is its full path, for the error text.
  static void FlushFile(int fd, const std::string& name);
  // Forces a folder's entries to the disk.
  static void FlushDirectory(const std::string& folder);

  // Whether `error` is an I/O error that means another program holds the file.
  static bool IsHeld(const std::exception& error);
  static bool IsHeld(const std::exception_ptr& error);

  // The target's file name inside a temporary's name, or none for any other name.
  static std::optional<std::string> TemporaryTarget(std::string_view name);

  // The name of a new temporary for `fileName`: "." + name + "." + 32 lower-case hex + ".tmp".
  static std::string TemporaryNameFor(std::string_view fileName);

  // Thin wrappers over the system calls; each failure keeps its errno in the error.
  struct Native {
    static int Open(const std::string& path, int flags);
    static int Fsync(int fd);
    static int Fcntl(int fd, int command);
    static int Close(int fd);
    // A directory is moved to the target (never over an existing one); a file replaces an
    // existing target only when `overwrite` is set.
    static void Rename(const std::string& source, const std::string& target, bool overwrite);
  };

 private:
  StartClock startClock_;
  Delay delay_;
  RenameFunction rename_;
  OpenTemporary openTemporary_;
};

}  // namespace velkorand::launcher::core::files
