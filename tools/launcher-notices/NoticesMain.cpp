// velkorand-launcher-notices --components=<list.json> --json=<out> --text=<out>
// Writes the launcher's embedded notices and its THIRD-PARTY-NOTICES.txt from the build's list.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/launcher-notices/NoticesGatherer.h"

namespace {

// Takes the first match: "--json=a.json" gives "a.json". "--json=" gives an empty string, and only
// an absent option throws.
std::string Option(int argc, char** argv, std::string_view name) {
  const std::string prefix = fmt::format("--{}=", name);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(prefix)) return std::string(argument.substr(prefix.size()));
  }
  throw std::runtime_error(fmt::format("--{}= is missing", name));
}

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  // The state is tested after close because buffered bytes may reach the disk only then, so a full
  // disk can show up as late as that.
  if (!out) throw std::runtime_error(fmt::format("can't write {}", path));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::ifstream in(Option(argc, argv, "components"), std::ios::binary);
    if (!in) throw std::runtime_error("can't read the components list");
    std::ostringstream list;
    list << in.rdbuf();
    using velkorand::tools::NoticesGatherer;
    // Both documents are complete before either output is opened, so a bad list or an unreadable
    // licence leaves the earlier outputs as they were.
    const auto documents = NoticesGatherer::Gather(NoticesGatherer::ReadList(list.str()));
    Write(Option(argc, argv, "json"), documents.Json);
    Write(Option(argc, argv, "text"), documents.Text);
    return 0;
  } catch (const std::exception& error) {
    // Each std::exception from the steps above ends here, as one line on stderr and exit code 1,
    // which lets the calling build stop.
    std::fprintf(stderr, "velkorand-launcher-notices: %s\n", error.what());
    return 1;
  }
}
