#pragma once
// Turns the build's list of carried components into the launcher's notices: the embedded JSON
// document (schema 1, each licence text stored once and shared by index) and the plain-text
// THIRD-PARTY-NOTICES.txt shipped beside the launcher. Runs once per build, single-threaded.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkorand::tools {

struct CarriedComponent {
  std::string Title;
  std::optional<std::string> Package;
  std::string Version;
  std::string Licence;
  std::string Url;
  // The licence text's file: a Debian machine-readable copyright file or a plain licence.
  std::filesystem::path LicenceFile;
};

class NoticesGatherer {
 public:
  // The components of the list the build writes: a JSON array of objects with "title",
  // "package", "version", "licence", "url" and "licence_file".
  static std::vector<CarriedComponent> ReadList(const std::string& text);

  // The rights holders a licence file names first: the "Copyright:" field of a Debian copyright
  // file's "Files: *" paragraph, else its first line that begins with "Copyright".
  static std::string CopyrightLine(const std::string& licenceText);

  // Both documents from the components and their licence texts, in list order. A file that
  // can't be read throws; bytes that aren't UTF-8 become U+FFFD.
  struct Documents {
    std::string Json;
    std::string Text;
  };
  static Documents Gather(const std::vector<CarriedComponent>& components);
};

}  // namespace velkorand::tools
