#pragma once
// A temporary folder that stands in for the user's home for one test: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR point inside it while it lives, and everything is
// removed afterwards. Construct it on the test's thread, one at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkorand::tests {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Home() const { return root_ / "home"; }
  std::filesystem::path ConfigHome() const { return root_ / "home/.config"; }
  std::filesystem::path DataHome() const { return root_ / "home/.local/share"; }
  std::filesystem::path StateHome() const { return root_ / "home/.local/state"; }
  std::filesystem::path Tmp() const { return root_ / "tmp"; }

  // A path below the root, with its parent folders created.
  std::filesystem::path Path(const std::string& relative) const;

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The bytes of a text.
std::vector<std::uint8_t> Bytes(std::string_view text);
// The permission bits of a path, not following a link (throws when it can't be read).
unsigned ModeOf(const std::filesystem::path& path);
// Reads a whole file as bytes (throws when it can't be read).
std::string ReadFile(const std::filesystem::path& path);
// Writes a whole file, creating its folder (throws on failure).
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velkorand::tests
