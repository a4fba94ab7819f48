#pragma once
// Launcher bundles on disk for the self-update tests: a bundle with its Info.plist, its program
// and a link, a staged build with a file list that matches it, and a reading of what a bundle
// holds. Used from the test's thread.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/files/Durable.h"
#include "launcher/core/packaging/BuildFileList.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/updates/Manifest.h"
#include "tests/support/TempHome.h"

namespace velkorand::tests {

inline std::string PlistFor(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
         "<key>CFBundleExecutable</key><string>velkorand-launcher</string>\n"
         "<key>CFBundleVersion</key>\n<string>" + version + "</string>\n</dict></plist>\n";
}

// A bundle of `build` whose program runs `programBody` (a shell script) or, when `programLink`
// is given, is a link to that program.
inline void MakeBundle(const std::filesystem::path& bundle, int build, const std::string& programBody = "exit 0",
                       const std::string& programLink = "") {
  namespace fs = std::filesystem;
  WriteFile(bundle / "Contents/Info.plist", PlistFor(std::to_string(build)));
  WriteFile(bundle / "Contents/Resources/notice.txt", "build " + std::to_string(build) + "\n");
  const fs::path program = bundle / "Contents/MacOS/velkorand-launcher";
  fs::create_directories(program.parent_path());
  if (programLink.empty()) {
    std::ofstream(program) << "#!/bin/sh\n" << programBody << "\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  } else {
    fs::create_symlink(programLink, program);
  }
  fs::create_symlink("../MacOS/velkorand-launcher", bundle / "Contents/Resources/program");
}

// The build a bundle's Info.plist names, as text ("" when it has none).
inline std::string BuildIn(const std::filesystem::path& bundle) {
  std::error_code error;
  if (!std::filesystem::exists(bundle / "Contents/Info.plist", error)) return "";
  const std::string text = ReadFile(bundle / "Contents/Info.plist");
  const std::string open = "<key>CFBundleVersion</key>\n<string>";
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return "";
  return text.substr(at + open.size(), text.find('<', at + open.size()) - at - open.size());
}

// Whether an interrupted swap left nothing beside the installed bundle.
inline bool SiblingsGone(const std::filesystem::path& applications) {
  namespace fs = std::filesystem;
  return !fs::exists(fs::symlink_status(applications / ".Velkorand Launcher.app.copy")) &&
         !fs::exists(fs::symlink_status(applications / ".Velkorand Launcher.app.swap"));
}

// Stages `build` under the launcher state folder as the stager would leave it: the tree in
// staged/N and a list that matches it in staged/N.files.
inline void StageBundle(const std::filesystem::path& stateFolder, int build, const std::string& programBody = "exit 0",
                        const std::string& programLink = "") {
  namespace fs = std::filesystem;
  const fs::path folder = stateFolder / "staged" / std::to_string(build);
  MakeBundle(folder / "Velkorand Launcher.app", build, programBody, programLink);
  std::vector<launcher::core::updates::ManifestEntry> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(folder);
    launcher::core::updates::ManifestEntry entry;
    entry.Path = relative.generic_string();
    if (it->is_symlink()) {
      entry.SymlinkTarget = fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      entry.Size = static_cast<std::int64_t>(fs::file_size(it->path()));
      entry.Sha256 = launcher::core::packaging::FileWalk::FileSha256Hex(it->path().string());
      entry.Exec = (fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
    } else {
      continue;
    }
    entries.push_back(entry);
  }
  launcher::core::files::Durable::Default().WriteAtomically(
      (stateFolder / "staged" / (std::to_string(build) + ".files")).string(),
      launcher::core::packaging::BuildFileList::Of(entries));
}

}  // namespace velkorand::tests
