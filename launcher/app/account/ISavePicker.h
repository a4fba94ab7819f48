#pragma once
// The save-file picker of the window, as the recovery-code save uses it: asks the user where to
// save, and answers the chosen file (or none when the user cancelled). Handed to CodesActions, so
// tests can pick a file, cancel or fail. UI thread; the answer arrives on the UI thread, at once or
// later. Pick may throw, and so may a picked file's Write.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkorand::launcher {

struct SaveRequest {
  struct FileType {
    std::string Name;                   // "Text"
    std::vector<std::string> Patterns;  // "*.txt"
    bool operator==(const FileType&) const = default;
  };
  std::string Title;
  std::string SuggestedName;
  std::string DefaultExtension;
  std::vector<FileType> FileTypes;

  bool operator==(const SaveRequest&) const = default;
};

struct PickedFile {
  std::string Name;                      // the file's name, shown in the note
  std::optional<std::string> LocalPath;  // none when the location has no local path
  // Writes the whole file through the picker's own stream, truncating what was there; used only
  // without a local path.
  std::function<void(std::span<const std::uint8_t> bytes)> Write;
};

class ISavePicker {
 public:
  using Chosen = std::function<void(std::optional<PickedFile> file)>;

  virtual ~ISavePicker() = default;

  virtual void Pick(const SaveRequest& request, Chosen chosen) = 0;
};

}  // namespace velkorand::launcher
