#include "tools/launcher-notices/NoticesGatherer.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "launcher/core/logs/LogText.h"

namespace velkorand::tools {
namespace {

using Json = nlohmann::ordered_json;

// Carriage returns count as blank, so the empty lines of a CRLF file, which reach here as "\r",
// trim to nothing.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("can't read {}", path.string()));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return launcher::core::logs::LogText::Repair(bytes.str());
}

// A final newline adds no extra empty line, and a "\r" before a newline stays in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WithCopyrightWord(std::string line) {
  while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
  if (line.rfind("Copyright", 0) == 0 || line.rfind("(c)", 0) == 0 || line.rfind("(C)", 0) == 0) return line;
  return "Copyright " + line;
}

}  // namespace

// Each key must be present and hold a string, since at() and get() throw otherwise; an empty list
// gives no components.
std::vector<CarriedComponent> NoticesGatherer::ReadList(const std::string& text) {
  std::vector<CarriedComponent> components;
  for (const Json& entry : Json::parse(text)) {
    CarriedComponent component;
    component.Title = entry.at("title").get<std::string>();
    const std::string package = entry.at("package").get<std::string>();
    // An empty package name stays unset here and becomes null in the JSON document.
    if (!package.empty()) component.Package = package;
    component.Version = entry.at("version").get<std::string>();
    component.Licence = entry.at("licence").get<std::string>();
    component.Url = entry.at("url").get<std::string>();
    component.LicenceFile = entry.at("licence_file").get<std::string>();
    components.push_back(std::move(component));
  }
  return components;
}

std::string NoticesGatherer::CopyrightLine(const std::string& licenceText) {
  const std::vector<std::string> lines = Lines(licenceText);
  bool inAllFiles = false;
  for (const std::string& line : lines) {
    if (Trim(line).empty()) {
      inAllFiles = false;
      continue;
    }
    if (Trim(line) == "Files: *") inAllFiles = true;
    if (inAllFiles && line.rfind("Copyright:", 0) == 0) {
      const std::string value = Trim(line.substr(10));
      if (!value.empty()) return WithCopyrightWord(value);
    }
  }
  for (const std::string& line : lines) {
    const std::string trimmed = Trim(line);
    if (trimmed.rfind("Copyright", 0) == 0 && trimmed.rfind("Copyright:", 0) != 0) return WithCopyrightWord(trimmed);
  }
  return "";
}

NoticesGatherer::Documents NoticesGatherer::Gather(const std::vector<CarriedComponent>& components) {
  Json texts = Json::array();
  std::map<std::string, std::size_t> indexOf;
  Json list = Json::array();
  std::string plain =
      "Third-party software in the Velkorand Launcher\n"
      "\n"
      "The launcher includes the software below. Each part's licence follows its entry.\n";
  for (const CarriedComponent& component : components) {
    const std::string text = ReadText(component.LicenceFile);
    // The size is taken before the insertion, so a new text's number equals its position in texts:
    // licences A, B, A get 0, 1, 0.
    auto [at, added] = indexOf.try_emplace(text, indexOf.size());
    if (added) texts.push_back(text);
    const std::string copyright = CopyrightLine(text);
    list.push_back(Json{
        {"title", component.Title},
        {"package", component.Package ? Json(*component.Package) : Json(nullptr)},
        {"version", component.Version},
        {"licence", component.Licence},
        {"copyright", copyright},
        {"url", component.Url},
        {"texts", Json::array({at->second})},
    });
    plain += fmt::format("\n{}\n{}{}\nLicence: {}\n", std::string(72, '='), component.Title,
                         component.Version.empty() ? "" : " " + component.Version, component.Licence);
    if (!copyright.empty()) plain += copyright + "\n";
    if (!component.Url.empty()) plain += component.Url + "\n";
    plain += std::string(72, '-') + "\n" + text;
    // Without this newline the next entry's leading one would only end the licence's last line,
    // and the blank line before the rule would be lost.
    if (!text.empty() && text.back() != '\n') plain += "\n";
  }
  const Json document{{"schema", 1}, {"texts", texts}, {"components", list}};
  return {document.dump(1, '\t', false, Json::error_handler_t::replace) + "\n", plain};
}

}  // namespace velkorand::tools
