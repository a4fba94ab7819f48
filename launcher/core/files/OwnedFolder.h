#pragma once
// Makes the launcher's own folders with the mode they are meant to have, whatever the process
// umask: a umask of 000 would otherwise leave them writable by every local user, who could then
// swap the files inside before the launcher reads them. Stateless; blocking; any thread.
#include <string>
#include <sys/types.h>

namespace velkorand::launcher::core::files {

class OwnedFolder {
 public:
  // The folders of the game root, the launcher builds and the other shared places.
  static constexpr mode_t Shared = 0755;
  // The settings, state and log folders: only this user reads them.
  static constexpr mode_t Private = 0700;
  // Files that hold a secret, and the rest.
  static constexpr mode_t SecretFile = 0600;
  static constexpr mode_t PlainFile = 0644;

  // Creates `path` and every missing folder above it, each set to `mode` after its creation;
  // folders that exist keep their mode. Throws base::IoError "can't create <folder>".
  static void Make(const std::string& path, mode_t mode);
  // Make with Private, and the folder itself narrowed to 0700 when it is this user's and was
  // left open to others (by an earlier launcher that took the umask). Throws base::IoError.
  static void MakePrivate(const std::string& path);
};

}  // namespace velkorand::launcher::core::files
