#include "launcher/core/account/UnixFileSecret.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/OwnedFolder.h"

namespace velkorand::launcher::core::account {

namespace {

bool ReadAll(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit) {
  std::uint8_t buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) return false;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace

UnixFileSecret::UnixFileSecret(std::string settingsFolder, SecretItem item)
    : folder_(std::move(settingsFolder)),
      path_(files::LauncherPaths::Join('/', folder_, {item.UnixFile})),
      item_(std::move(item)) {}

SecretRead UnixFileSecret::Load() {
  // Never through a symbolic link: someone who can place a link in the settings folder must not
  // be able to hand the launcher a session of their choosing.
  base::UniqueFd fd = base::UniqueFd::TryOpen(path_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return errno == ENOENT ? SecretRead::None() : SecretRead::Failed(item_.Unreadable);
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return SecretRead::Failed(item_.Unreadable);
  // Others who may write the file may also plant a session of their choosing, or have read it
  // back already: writable counts as exposed, as readable does.
  if ((info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
    fd.Reset();
    // The exposed text tells the user the file is gone; when it isn't, it is only not used.
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) return SecretRead::Failed(item_.Unreadable);
    return SecretRead::Failed(item_.Exposed);
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadAll(fd.Get(), bytes, LargestSecret)) return SecretRead::Failed(item_.Unreadable);
  return SecretRead::Of(std::move(bytes));
}

void UnixFileSecret::Save(std::span<const std::uint8_t> bytes) {
  try {
    files::OwnedFolder::MakePrivate(folder_);
    files::Durable::OwnerOnly().WriteAtomically(path_, bytes);
  } catch (const base::IoError& error) {
    throw SecretStoreException(fmt::format("{} (errno {}).", item_.NotKept, error.Code()), std::current_exception());
  }
}

void UnixFileSecret::Delete() {
  if (unlink(path_.c_str()) == 0 || errno == ENOENT) return;
  const int code = errno;
  throw SecretStoreException(fmt::format("{} (errno {}).", item_.NotForgotten, code),
                             std::make_exception_ptr(base::IoError::FromErrno("can't delete " + path_, code)));
}

}  // namespace velkorand::launcher::core::account
