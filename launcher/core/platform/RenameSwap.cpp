/*
 * Maps the macOS-style swap call onto the Linux one, resolving relative paths against the current
 * directory as plain rename does.
 */
#include "launcher/core/platform/RenameSwap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace velkorand::launcher::core::platform {

int RenameSwap::RenamexNp(const char* from, const char* to, unsigned flags) noexcept {
  if (flags != RENAME_SWAP) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

}  // namespace velkorand::launcher::core::platform
