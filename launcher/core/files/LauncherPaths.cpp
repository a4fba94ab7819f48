/*
 * Works out the launcher's folders from a system number, the home folder, the local data folder
 * and a reader of environment variables. Current collects these from the process and passes them
 * to Resolve, which only joins text and neither creates nor checks a folder. System 0 builds on
 * `local`, 1 on `home`, and the rest on XDG variables with `home` as the fallback.
 */
#include "launcher/core/files/LauncherPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velkorand::launcher::core::files {
namespace {

// An XDG variable counts only when it is set, not empty and absolute.
std::optional<std::string> XdgFolder(const LauncherPaths::Environment& env, std::string_view name) {
  // An empty `env` counts as having no variables; calling it would throw.
  std::optional<std::string> value = env ? env(name) : std::nullopt;
  if (value && !value->empty() && value->front() == '/') return value;
  return std::nullopt;
}

}  // namespace

std::string LauncherPaths::Join(char separator, std::string_view base, std::initializer_list<std::string_view> parts) {
  while (!base.empty() && base.back() == separator) base.remove_suffix(1);
  // A base of "/" is stripped to nothing here, so joining ".config" to it gives "/.config", not
  // "//.config".
  std::string joined(base);
  for (std::string_view part : parts) {
    joined += separator;
    joined += part;
  }
  return joined;
}

LauncherPaths LauncherPaths::Resolve(int os, std::string_view home, std::string_view local, const Environment& env) {
  const char sep = SeparatorOf(os);
  LauncherPaths paths;
  if (os == 0) {
    paths.Settings = Join(sep, local, {"Velkorand", "settings"});
    paths.DefaultDataRoot = Join(sep, local, {"Velkorand", "game"});
    paths.Logs = Join(sep, local, {"Velkorand", "logs"});
  } else if (os == 1) {
    paths.Settings = Join(sep, home, {"Library", "Application Support", "Velkorand", "settings"});
    paths.DefaultDataRoot = Join(sep, home, {"Library", "Application Support", "Velkorand", "game"});
    paths.Logs = Join(sep, home, {"Library", "Logs", "Velkorand"});
  } else {
    const std::string config = XdgFolder(env, "XDG_CONFIG_HOME").value_or(Join(sep, home, {".config"}));
    const std::string data = XdgFolder(env, "XDG_DATA_HOME").value_or(Join(sep, home, {".local", "share"}));
    const std::string state = XdgFolder(env, "XDG_STATE_HOME").value_or(Join(sep, home, {".local", "state"}));
    paths.Settings = Join(sep, config, {"velkorand"});
    paths.DefaultDataRoot = Join(sep, data, {"velkorand", "game"});
    paths.Logs = Join(sep, state, {"velkorand", "logs"});
  }
  paths.SettingsFile = Join(sep, paths.Settings, {"settings.json"});
  return paths;
}

std::optional<std::string> LauncherPaths::ProcessEnvironment(std::string_view name) {
  // The copy supplies the terminating null that getenv needs and a string_view doesn't promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string LauncherPaths::HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so `found` has to be tested too. Its
  // strings point into `buffer`; the return copies the folder before the buffer goes away.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

std::string LauncherPaths::LocalApplicationData() {
  return XdgFolder(ProcessEnvironment, "XDG_DATA_HOME").value_or(Join('/', HomeFolder(), {".local", "share"}));
}

LauncherPaths LauncherPaths::Current() {
  return Resolve(CurrentOs, HomeFolder(), LocalApplicationData(), ProcessEnvironment);
}

}  // namespace velkorand::launcher::core::files
