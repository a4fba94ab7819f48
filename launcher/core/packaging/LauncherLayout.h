#pragma once
// Where launcher builds live and how they are named: the launcher folder (Windows, Linux) or the
// launcher state folder (macOS), its build folder ("builds", or "staged" on macOS) of build
// folders N, N~partial, N~replaced and lists N.files, and the "current" and "previous" pointers
// that the entry program writes and this launcher only reads. Staging, clean-up and unstaging of
// builds. Only the holder of the single-instance lock changes these folders, one stage at a time;
// every operation that touches the disk blocks, so call it from a worker.
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/packaging/PackageFile.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::packaging {

// A build number outside 1..999,999,999; ParamName() is "build".
class BuildOutOfRange : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
  static constexpr std::string_view ParamName() { return "build"; }
};

class LauncherLayout {
 public:
  static constexpr std::int32_t MaxBuild = 999'999'999;

  LauncherLayout(const files::Durable& durable, std::string folder, bool macOs);

  const std::string& Folder() const { return folder_; }
  const std::string& BuildFolderName() const { return buildFolderName_; }
  std::string BuildFolder() const;
  // Throws base::IoError when the launcher folder or its build folder is a link or not a folder:
  // a build is never written through one.
  void CheckFolder() const;
  bool IsMacOs() const { return macOs_; }

  // The launcher folder: the user's programs folder on Windows, the XDG data folder on Linux.
  static std::optional<std::string> DirectoryFor(int os, std::string_view home, std::string_view localAppData,
                                                 const files::LauncherPaths::Environment& env);
  // 1 to 9 ASCII digits without a leading "0", and nothing else.
  static std::optional<std::int32_t> ParseBuild(std::string_view text);
  // Throws BuildOutOfRange outside 1..999,999,999.
  static void CheckBuild(std::int64_t build);
  // The build an entry of the build folder belongs to (N, N~partial, N~replaced, N.files).
  static std::optional<std::int32_t> OwnBuild(std::string_view name);

  std::string BuildDir(std::int64_t build) const;
  std::string FileList(std::int64_t build) const;
  // "current" or "previous"; none for a missing, unreadable or odd file, and always on macOS.
  std::optional<std::int32_t> ReadPointer(std::string_view pointer) const;

  // A flat package (Windows and Linux): written into N~partial, listed, then put in place.
  void Stage(std::int64_t build, const std::vector<PackageFile>& files) const;
  // A downloaded tree (macOS), checked against its list and moved in place as it is.
  void StageTree(std::int64_t build, const std::string& downloaded, const std::vector<updates::ManifestEntry>& entries,
                 const std::string& launch) const;
  bool IsStagedAndVerified(std::int64_t build) const;
  std::optional<std::int32_t> StagedAbove(std::int64_t build, const std::set<std::int64_t>& excluded) const;
  void CleanUp(std::optional<std::int64_t> kept, std::optional<std::int64_t> running) const;
  void Unstage(std::int64_t build, std::optional<std::int64_t> running) const;
  // Puts `source` in place of `target`, keeping the old one as target~replaced until it's done.
  void ReplaceWith(const std::string& source, const std::string& target) const;
  // Creates the folder and every missing parent, flushing each parent.
  static void CreateDurably(const std::string& folder);

 private:
  std::set<std::int32_t> PointedBuilds() const;

  const files::Durable& durable_;
  std::string folder_;
  std::string buildFolderName_;
  bool macOs_;
};

}  // namespace velkorand::launcher::core::packaging
