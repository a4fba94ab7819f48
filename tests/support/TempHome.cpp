/*
 * Creates a fresh folder tree, points five environment variables into it and undoes both in the
 * destructor. Each old value is saved just before its override, which is what the destructor
 * restores from. The free functions below help tests with files and report failure by throwing.
 */
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace velkorand::tests {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkorand-test.XXXXXX").string();
  // mkdtemp replaces the X characters inside pattern itself, so root_ can be taken from it only
  // afterwards; the folder methods below all build on root_.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const auto& dir : {Home(), ConfigHome(), DataHome(), StateHome(), Tmp()}) {
    std::filesystem::create_directories(dir);
  }
  const std::pair<const char*, std::filesystem::path> vars[] = {
      {"HOME", Home()},           {"XDG_CONFIG_HOME", ConfigHome()}, {"XDG_DATA_HOME", DataHome()},
      {"XDG_STATE_HOME", StateHome()}, {"TMPDIR", Tmp()}};
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // A variable that was not set is kept as none, apart from an empty one, so that the destructor
    // unsets it instead of leaving it empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  // A test may have taken rights off the root folder, and removal needs them. Both calls use the
  // error_code form because a destructor must not throw.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempHome::Path(const std::string& relative) const {
  // The argument must not start with a slash: joining an absolute path would replace root_
  // altogether.
  std::filesystem::path path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  return path;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("can't stat " + path.string());
  // The mask drops the file type and keeps the set-id and sticky bits: 0100600 gives 0600.
  return info.st_mode & 07777;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path.string());
  std::ostringstream out;
  // For an empty file this insertion sets only the fail state of out, and the result is an empty
  // string.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + path.string());
}

}  // namespace velkorand::tests
