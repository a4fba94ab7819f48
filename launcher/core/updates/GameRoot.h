#pragma once
// The game folder: one version folder per installed release under "versions", the verified
// manifest payload each was built from under "manifests", and the two pointer files "current" and
// "previous" that say which folder is played and which was played before. New releases are built
// in a "~partial" folder and moved into place only when whole, so a crash never leaves half a
// version as current.
//
// GameRoot keeps no state beyond its paths and has no lock. Everything that changes the folder
// runs under the game installer's run lock, one operation at a time; reading the pointers and the
// kept manifests is safe from any thread. Deleting never follows a symbolic link.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/files/Dir.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

// A pointer file read back: Ok with a folder name, Ok with none (no pointer yet), or not Ok (the
// file is bad or could not be read, so nothing may be trusted to it).
struct PointerReading {
  bool Ok = false;
  std::optional<std::string> Folder;

  bool operator==(const PointerReading&) const = default;
};

class GameRoot {
 public:
  using ReadBytes = std::function<std::vector<std::uint8_t>(const std::string& path)>;
  using InUse = std::function<bool(const std::string& folderName)>;

  static constexpr std::string_view CurrentPointer = "current";
  static constexpr std::string_view PreviousPointer = "previous";
  static constexpr std::size_t MaxPointerBytes = 128;

  // No writer: Durable::Default(). No reader: the whole file is read (throws base::IoError).
  explicit GameRoot(std::string root, const files::Durable* durable = nullptr, ReadBytes read = {});

  const std::string& Root() const noexcept { return root_; }
  std::string Versions() const;
  std::string Manifests() const;
  std::string KeptManifestPath(std::string_view folderName) const;
  std::string PartialDir(std::string_view version) const;

  // A valid version, or one followed by "~" and 1 to 9 digits that don't begin with "0".
  static bool IsVersionDirName(std::string_view text);

  // The manifest kept for a version folder, or none when it can't be read or is refused. The
  // payload was verified before it was kept, so its signature is not checked again.
  std::optional<Manifest> Kept(std::string_view folderName) const;
  // The first of V, V~1, V~2, ... that nothing under versions/ is named.
  std::string NextFreeDir(std::string_view version) const;
  // The real folders directly under versions/ with version folder names, in ordinal order; a
  // "versions" that is a link or not a folder throws base::IoError.
  std::vector<std::string> VersionDirs() const;
  // Writes manifests/<folder>.json atomically; throws the write's error.
  void Keep(std::string_view folderName, std::span<const std::uint8_t> payload) const;

  // Makes the folder current; the former current folder becomes "previous" (written first, so a
  // crash between the writes leaves "current" as it was).
  void SwitchTo(const std::string& folderName) const;
  // Makes a repaired copy current without offering the damaged folder as "previous".
  void RepairTo(const std::string& newFolder, const std::string& repairedFolder) const;
  void WritePointer(std::string_view pointer, std::string_view folderName) const;
  // Never throws.
  PointerReading TryReadPointer(std::string_view pointer) const;

  // Deletes every version folder that is neither current nor previous nor partial nor in use,
  // with its kept manifest, and kept manifests without a folder. Deletes nothing while a pointer
  // is bad. Never throws for what it can't delete; that stays for the next clean-up.
  void CleanUp(const InUse& inUse) const;
  // Leftover temporaries of the pointers and of the kept manifests.
  void SweepTemporaries() const;
  // Every partial folder but the one of `version`.
  void DeleteStalePartials(std::string_view version) const;
  static void DeleteStalePartials(const files::Dir& versions, std::string_view version);

  // The folder `name` of the layout ("versions", "manifests") opened without following a link;
  // none when it (or the root) is missing. A link or a file there throws base::IoError whose
  // sentence names the path and says the launcher doesn't follow a link there.
  std::optional<files::Dir> TryLayoutDir(std::string_view name) const;
  // The same, made (0755, whatever the umask) with the root when missing.
  files::Dir MakeLayoutDir(std::string_view name) const;

  // A file, a folder or a symbolic link (even a dangling one).
  static bool Exists(const std::string& path);
  // Removes a file or link, or a real folder with its whole tree, following no link; swallows
  // every I/O and access error.
  static void TryDelete(const std::string& path);
  // The same, but when anything of it couldn't be removed it throws base::IoError with the
  // first failure's errno (after removing all that could go). Nothing there is no error.
  static void Delete(const std::string& path);

 private:
  std::string PointerPath(std::string_view pointer) const;

  std::string root_;
  const files::Durable& durable_;
  ReadBytes read_;
};

}  // namespace velkorand::launcher::core::updates
