/*
 * Decides from the arguments and the environment whether checkout mode is chosen, and checks both
 * named paths against the disk. Read takes each path through Input, passes it to its own check and
 * gathers the complaints into one text, so that a developer sees them together. A bad choice still
 * gives a value, with Problem set; none means that neither path was named.
 */
#include "launcher/core/launch/CheckoutMode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/launch/BuildToolSearch.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;

constexpr int Os = files::LauncherPaths::CurrentOs;

// The required files, relative to the checkout, in the order they are checked.
constexpr std::string_view RequiredFiles[] = {"game/Velkorand.csproj", "game/project.godot"};

// With an empty folder the parts are joined here, so that the result stays relative: {"game"}
// gives "game", with no separator in front.
std::string Joined(std::string_view folder, std::initializer_list<std::string_view> parts) {
  const char separator = files::LauncherPaths::SeparatorOf(Os);
  if (folder.empty()) {
    std::string joined;
    for (std::string_view part : parts) joined += (joined.empty() ? "" : std::string(1, separator)) + std::string(part);
    return joined;
  }
  return files::LauncherPaths::Join(separator, folder, parts);
}

std::string WithSeparators(std::string_view relative) {
  std::string path(relative);
  std::replace(path.begin(), path.end(), '/', files::LauncherPaths::SeparatorOf(Os));
  return path;
}

// The error_code form answers false for a missing or unreadable path instead of throwing.
bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool EndsWithApp(std::string name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  // Keeps the subtraction below from wrapping round for a name of fewer than four characters.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return tail == ".app";
}

}  // namespace

std::string CheckoutMode::GameDir() const { return Joined(Checkout.value_or(""), {"game"}); }

std::optional<std::string> CheckoutMode::Input(const std::vector<std::string>& arguments, std::string_view prefix,
                                               const Environment& environment, std::string_view variable) {
  std::optional<std::string> value;
  // Kept apart from the value because an empty argument counts as given: "--godot=" alone hides
  // the environment variable and answers none.
  bool given = false;
  for (const std::string& argument : arguments) {
    if (argument.starts_with(prefix)) {
      value = argument.substr(prefix.size());
      given = true;
    }
  }
  if (!given && environment) value = environment(variable);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// A relative path is reported on its own, before any file is looked for. Otherwise the missing
// files are named together, as in "The checkout /src has no game/Velkorand.csproj and no
// game/project.godot."
std::optional<std::string> CheckoutMode::CheckoutProblem(const std::string& checkout) {
  if (!BuildToolSearch::IsAbsolute(Os, checkout)) return "The checkout " + checkout + " isn't an absolute path.";
  std::vector<std::string> missing;
  for (std::string_view file : RequiredFiles) {
    if (!IsFile(Joined(checkout, {WithSeparators(file)}))) missing.push_back(WithSeparators(file));
  }
  if (missing.empty()) return std::nullopt;
  std::string problem = "The checkout " + checkout + " has no " + missing[0];
  for (std::size_t i = 1; i < missing.size(); ++i) problem += " and no " + missing[i];
  return problem + ".";
}

std::optional<std::string> CheckoutMode::GodotProblem(const std::string& godot) {
  if (!BuildToolSearch::IsAbsolute(Os, godot)) return "The Godot executable " + godot + " isn't an absolute path.";
  // Tested before IsFile, since a bundle is a folder and would otherwise only be told that it
  // isn't a file. "/Apps/Godot.APP/" counts as a bundle too: trailing separators and ASCII case
  // are ignored.
  if (IsFolder(godot) && EndsWithApp(godot)) {
    return "The Godot executable " + godot + " is an app bundle: name the executable inside it, in " +
           Joined(godot, {"Contents", "MacOS"}) + ".";
  }
  if (!IsFile(godot)) return "The Godot executable " + godot + " isn't a file.";
  return std::nullopt;
}

std::optional<CheckoutMode> CheckoutMode::Read(const std::vector<std::string>& arguments,
                                               const Environment& environment) {
  CheckoutMode mode;
  mode.Checkout = Input(arguments, CheckoutOption, environment, CheckoutVariable);
  mode.Godot = Input(arguments, GodotOption, environment, GodotVariable);
  // One named path is enough to choose the mode; the other one then becomes a problem below.
  if (!mode.Checkout && !mode.Godot) return std::nullopt;
  std::vector<std::string> problems;
  if (!mode.Godot) {
    problems.emplace_back(
        "--godot= (or VELKORAND_LAUNCHER_GODOT) isn't given: the checkout mode needs it and --game-checkout= both.");
  }
  if (mode.Checkout) {
    if (std::optional<std::string> problem = CheckoutProblem(*mode.Checkout)) problems.push_back(std::move(*problem));
  } else {
    problems.emplace_back(
        "--game-checkout= (or VELKORAND_LAUNCHER_GAME_CHECKOUT) isn't given: the checkout mode needs it and --godot= "
        "both.");
  }
  if (mode.Godot) {
    if (std::optional<std::string> problem = GodotProblem(*mode.Godot)) problems.push_back(std::move(*problem));
  }
  if (!problems.empty()) {
    // Two problems become one text with a space between them; each is already a full sentence.
    std::string joined = problems[0];
    for (std::size_t i = 1; i < problems.size(); ++i) joined += " " + problems[i];
    mode.Problem = std::move(joined);
  }
  return mode;
}

}  // namespace velkorand::launcher::core::launch
