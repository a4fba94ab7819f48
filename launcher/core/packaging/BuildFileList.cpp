/*
 * Writes, reads and checks the text list of a build's files. Both forms of Of sort by name and
 * write the same line format, one from files on disk and one from manifest entries. Matches parses
 * such a list, walks the folder, and compares the names before it hashes any content. The two
 * sides are paired by position, so the sort order in Of and in Matches has to stay the same.
 */
#include "launcher/core/packaging/BuildFileList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/packaging/FileWalk.h"

namespace velkorand::launcher::core::packaging {

namespace {

// With at most 18 digits the largest size is 999999999999999999, which fits a signed 64-bit
// number, so the conversion in Parse can't overflow. "0" passes and "007" doesn't, which leaves
// one spelling for each size.
bool IsSizeText(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> LinkTarget(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without saying so. A completely filled buffer may therefore be a
    // cut one: a target of 256 bytes fills the first buffer and is read again with 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Every entry below `folder` by its relative name; an empty folder is named with a final "/".
bool Collect(const std::string& folder, const std::string& prefix, std::vector<std::string>& names) {
  const auto entries = FileWalk::Names(folder);
  if (!entries) return false;
  for (const std::string& name : *entries) {
    const std::string path = folder + "/" + name;
    const std::string relative = prefix + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      const auto inner = FileWalk::Names(path);
      if (!inner) return false;
      // An empty folder has no file below it to show that it exists, so it is entered itself. A
      // folder with "bin/a" and an empty "logs" gives "bin/a" and "logs/", and a stray folder thus
      // counts as a difference.
      if (inner->empty()) {
        names.push_back(relative + "/");
      } else if (!Collect(path, relative + "/", names)) {
        return false;
      }
    } else {
      names.push_back(relative);
    }
  }
  return true;
}

// Looks at the entry itself and not at what a link points to, so a link standing in for a listed
// file fails. Kind, size and execute bit are compared first, as hashing has to read the whole
// file.
bool Holds(const std::string& path, const BuildFileList::Entry& entry) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (entry.Kind == 'l') {
    if (!S_ISLNK(info.st_mode)) return false;
    const auto target = LinkTarget(path);
    return target && static_cast<std::int64_t>(target->size()) == entry.Size &&
           base::Sha256::Hex(*target) == entry.Hash;
  }
  if (!S_ISREG(info.st_mode) || info.st_size != entry.Size) return false;
  // Only the owner's execute bit counts: mode 0755 fits "x" and 0644 fits "-".
  if (((info.st_mode & S_IXUSR) != 0) != (entry.Kind == 'x')) return false;
  return BuildFileList::Hash(path) == entry.Hash;
}

}  // namespace

std::string BuildFileList::Hash(const std::string& path) { return FileWalk::FileSha256Hex(path); }

std::string BuildFileList::Of(const std::string& folder, const std::vector<PackageFile>& files) {
  std::vector<const PackageFile*> ordered;
  for (const PackageFile& file : files) ordered.push_back(&file);
  // Names compare byte by byte, so "B" comes before "a".
  std::sort(ordered.begin(), ordered.end(), [](const PackageFile* a, const PackageFile* b) { return a->Name < b->Name; });
  std::string list;
  for (const PackageFile* file : ordered) {
    const std::string path = folder + "/" + file->Name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't list " + path, code);
    }
    // The kind is taken from the package and not from the disk, so a file that was written without
    // its execute bit fails in Matches later.
    list += fmt::format("{} {} {} {}\n", Hash(path), info.st_size, file->Exec ? 'x' : '-', file->Name);
  }
  return list;
}

std::string BuildFileList::Of(const std::vector<updates::ManifestEntry>& entries) {
  std::vector<const updates::ManifestEntry*> ordered;
  for (const auto& entry : entries) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->Path < b->Path; });
  std::string list;
  for (const auto* entry : ordered) {
    if (entry->IsSymlink()) {
      // A link to "lib.so.1" is listed with size 8 and the hash of those 8 characters, the same
      // values that Holds works out from the link on disk.
      list += fmt::format("{} {} l {}\n", base::Sha256::Hex(*entry->SymlinkTarget), entry->SymlinkTarget->size(),
                          entry->Path);
    } else {
      list += fmt::format("{} {} {} {}\n", entry->Sha256, entry->Size, entry->Exec ? 'x' : '-', entry->Path);
    }
  }
  return list;
}

std::optional<std::vector<BuildFileList::Entry>> BuildFileList::Parse(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  // The last line end is dropped so that the loop doesn't meet an empty line after it. An empty
  // text was refused above, so a parsed list has at least one entry.
  text.remove_suffix(1);
  std::vector<Entry> entries;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string_view parts[4];
    // Only the first three blanks separate fields and the rest is the name, so "h 12 - read
    // me.txt" keeps "read me.txt" whole. The hash isn't checked for form; a malformed one just
    // never equals a computed one.
    for (int i = 0; i < 3; ++i) {
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      parts[i] = line.substr(0, blank);
      line.remove_prefix(blank + 1);
    }
    parts[3] = line;
    if (parts[2] != "x" && parts[2] != "-" && parts[2] != "l") return std::nullopt;
    if (!IsSizeText(parts[1])) return std::nullopt;
    Entry entry;
    entry.Hash = std::string(parts[0]);
    entry.Size = std::stoll(std::string(parts[1]));
    entry.Kind = parts[2][0];
    entry.Name = std::string(parts[3]);
    entries.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

bool BuildFileList::Matches(const std::string& listPath, const std::string& folder) {
  try {
    // A list names every file by a line of at least 68 bytes; 64 MiB is far beyond any build.
    const auto text = FileWalk::ReadSmall(listPath, 64u << 20);
    if (!text) return false;
    const auto entries = Parse(*text);
    if (!entries || !FileWalk::IsDirectory(folder)) return false;
    std::vector<std::string> names;
    if (!Collect(folder, "", names)) return false;
    // Sorting waits until the walk is done because it must run over whole relative names: "a-b"
    // comes before "a/c", although the folder name "a" comes before "a-b".
    std::sort(names.begin(), names.end());
    // Names on disk are distinct, so equal counts and equal names at each position rule out a
    // missing file, an extra one and a line given twice.
    if (names.size() != entries->size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != (*entries)[i].Name) return false;
    }
    for (const Entry& entry : *entries) {
      if (!Holds(folder + "/" + entry.Name, entry)) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velkorand::launcher::core::packaging
