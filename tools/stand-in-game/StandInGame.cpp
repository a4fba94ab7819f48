// A stand-in for the game, for tests and the demo. It reads the launcher's contract from its
// command line, connects to the run's pipe, answers the launcher's hello, asks for tokens and
// reports on standard output, one line each, what it received: that a token came, its length,
// player and expiry, never the token itself. Every other argument is echoed as "option <text>".
//
//   --launcher-pipe=<name>    the run's pipe (required to talk to the launcher)
//   --platform-url=<origin>   the chosen server's platform origin
//   --tokens=<n>              token requests to make, one after another (default 1)
//   --refused                 the requests say the game server refused the current token
//   --refused-jti=<jti>       ... and name that token (implies --refused)
//   --protocol=<n>            the protocol of the game's hello (default 1)
//   --wait-for-input          wait for a line on standard input before connecting
//   --hold                    after the requests, stay until standard input ends
//   --run-for=<ms>            after the requests, stay this long
//   --exit-code=<n>           the exit code once done (default 0)
//   --stay                    after the requests, stay until a signal ends the game
//   --list-fds                once connected, say which descriptors the game holds ("fds 0 1 2 5")
//   --say-folder              say the folder the game was started in ("folder <path>")
//   --report=<path>           append the lines to that file instead of standard output (opened
//                             for each line, so it never shows among the game's descriptors)
//
// Exit codes of its own: 2 for a command line it can't use, 3 when the pipe failed it.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/PipeJson.h"
#include "launcher/core/launch/TokenAnswer.h"
#include "launcher/core/launch/TokenRequest.h"

namespace {

using namespace velkorand::launcher::core;

constexpr int BadCommandLine = 2;
constexpr int PipeFailed = 3;
constexpr std::chrono::milliseconds ConnectTimeout{10000};

struct Options {
  std::optional<std::string> Pipe;
  std::optional<std::string> PlatformUrl;
  std::int64_t Tokens = 1;
  bool Refused = false;
  std::optional<std::string> RefusedJti;
  std::int64_t Protocol = 1;
  bool WaitForInput = false;
  bool Hold = false;
  std::int64_t RunForMs = 0;
  int ExitCode = 0;
  bool Stay = false;
  bool ListFds = false;
  bool SayFolder = false;
  std::vector<std::string> Others;
};

std::optional<std::string> reportPath;

void Say(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  if (reportPath) {
    const int fd = ::open(reportPath->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, text.data(), text.size());
    static_cast<void>(written);
    ::close(fd);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The descriptors open now, in increasing order, without the one that lists them.
std::string OpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return "fds unknown";
  std::vector<int> fds;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    int fd = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (error == std::errc() && end == name.data() + name.size() && fd != ::dirfd(folder)) fds.push_back(fd);
  }
  ::closedir(folder);
  std::sort(fds.begin(), fds.end());
  std::string line = "fds";
  for (const int fd : fds) line += " " + std::to_string(fd);
  return line;
}

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of "<name>=<value>" when `argument` is that option.
std::optional<std::string_view> ValueOf(std::string_view argument, std::string_view name) {
  if (argument.size() <= name.size() || argument.substr(0, name.size()) != name || argument[name.size()] != '=') {
    return std::nullopt;
  }
  return argument.substr(name.size() + 1);
}

bool ReadNumber(std::string_view argument, std::string_view name, std::int64_t& into, bool& bad) {
  const std::optional<std::string_view> value = ValueOf(argument, name);
  if (!value) return false;
  const std::optional<std::int64_t> number = Number(*value);
  if (number) into = *number;
  else bad = true;
  return true;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options options;
  bool bad = false;
  std::int64_t exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (const auto pipe = ValueOf(argument, "--launcher-pipe")) options.Pipe = std::string(*pipe);
    else if (const auto url = ValueOf(argument, "--platform-url")) options.PlatformUrl = std::string(*url);
    else if (const auto jti = ValueOf(argument, "--refused-jti")) options.RefusedJti = std::string(*jti);
    else if (argument == "--refused") options.Refused = true;
    else if (argument == "--wait-for-input") options.WaitForInput = true;
    else if (argument == "--hold") options.Hold = true;
    else if (argument == "--stay") options.Stay = true;
    else if (argument == "--list-fds") options.ListFds = true;
    else if (argument == "--say-folder") options.SayFolder = true;
    else if (const auto report = ValueOf(argument, "--report")) reportPath = std::string(*report);
    else if (ReadNumber(argument, "--tokens", options.Tokens, bad)) continue;
    else if (ReadNumber(argument, "--protocol", options.Protocol, bad)) continue;
    else if (ReadNumber(argument, "--run-for", options.RunForMs, bad)) continue;
    else if (ReadNumber(argument, "--exit-code", exitCode, bad)) continue;
    else options.Others.emplace_back(argument);
  }
  if (bad || exitCode < 0 || exitCode > 255) return std::nullopt;
  options.ExitCode = static_cast<int>(exitCode);
  if (options.RefusedJti) options.Refused = true;
  return options;
}

// Reads standard input until a line ends (wait) or the input ends (hold).
void ReadInput(bool untilEnd) {
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n' && !untilEnd) return;
  }
}

std::vector<std::uint8_t> HelloIn(std::int64_t protocol) {
  if (protocol == 1) return launch::GamePipeServer::Hello();
  launch::PipeJson::Object hello = launch::PipeJson::Object::object();
  hello["type"] = "hello";
  hello["protocol"] = protocol;
  return launch::PipeJson::Write(hello);
}

// Talks to the launcher; answers the exit code.
int Talk(const Options& options) {
  base::UnixSocket pipe = base::UnixSocket::Connect(instance::FocusPipe::SocketPath(*options.Pipe), ConnectTimeout,
                                                    {}, [](std::string_view line) { Say(line); });
  Say("connected");
  if (options.ListFds) Say(OpenDescriptors());
  const auto hello = instance::LaunchFrame::ReadAsync(pipe, {});
  if (!hello) {
    Say("the pipe closed before hello");
    return PipeFailed;
  }
  Say("hello " + std::string(hello->begin(), hello->end()));
  if (!launch::GamePipeServer::IsHello(*hello)) {
    Say("that is not a hello in protocol 1");
    return PipeFailed;
  }
  instance::LaunchFrame::WriteAsync(pipe, HelloIn(options.Protocol), {});
  for (std::int64_t id = 1; id <= options.Tokens; ++id) {
    const launch::TokenRequest request{id, options.Refused, options.RefusedJti};
    instance::LaunchFrame::WriteAsync(pipe, request.Body(), {});
    const auto body = instance::LaunchFrame::ReadAsync(pipe, {});
    if (!body) {
      Say("the pipe closed");
      return PipeFailed;
    }
    const std::optional<launch::TokenAnswer> answer = launch::TokenAnswer::TryRead(*body);
    if (!answer || answer->Id != id) {
      Say(fmt::format("request {}: the answer can't be read", id));
      return PipeFailed;
    }
    if (answer->Token) {
      Say(fmt::format("token {}: received, length {}, player {}, expires {}", id, answer->Token->size(),
                      answer->PlayerId, answer->ExpiresAt));
    } else {
      Say(fmt::format("token_error {}: {}", id, answer->Error));
    }
  }
  if (options.Hold) ReadInput(true);
  if (options.RunForMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.RunForMs));
  if (options.Stay) {
    Say("staying");
    for (;;) ::pause();
  }
  return options.ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    Say("the command line can't be used");
    return BadCommandLine;
  }
  if (options->SayFolder) Say("folder " + std::filesystem::current_path().string());
  if (options->PlatformUrl) Say("platform " + *options->PlatformUrl);
  for (const std::string& other : options->Others) Say("option " + other);
  if (!options->Pipe) {
    Say("no launcher pipe given");
    return BadCommandLine;
  }
  if (options->WaitForInput) ReadInput(false);
  try {
    return Talk(*options);
  } catch (...) {
    Say("the pipe failed (" + base::CurrentExceptionShortType() + ")");
    return PipeFailed;
  }
}
