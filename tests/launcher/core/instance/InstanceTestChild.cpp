// A second process for the single-instance tests. Each mode prints one line per event on
// standard output and ends when its standard input closes (or when it is killed).
//
//   hold <folder> [--listen <pipe name>] [--sleep-child]
//       takes the lock in <folder>; prints "taken", else "not taken <outcome>" and exits 3.
//       --sleep-child starts "sleep 60" and prints "child <pid>"; --listen runs a focus listener
//       and prints "focus <count>" for every focus message. Then prints "ready".
//   as-user <uid> connect <socket path> <frame hex>
//       becomes <uid>, connects without any check of its own, prints "connected" (or
//       "connect failed <errno>" and exits 2), sends the bytes, waits up to 5 s for the other end
//       to close and prints "closed" or "still open".
//   as-user <uid> listen <socket path>
//       becomes <uid>, listens at the path (mode 0666) and prints "ready".
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/instance/InstanceLock.h"

extern char** environ;

namespace {

using namespace velkorand::launcher::core::instance;

void Say(const std::string& line) {
  const std::string whole = line + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, whole.data(), whole.size());
}

void WaitForStdinEnd() {
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

int Hold(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string folder = argv[2];
  std::string listenName;
  bool sleepChild = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--listen" && i + 1 < argc) {
      listenName = argv[++i];
    } else if (arg == "--sleep-child") {
      sleepChild = true;
    }
  }
  const LockAttempt attempt = InstanceLock::TryTake(folder);
  if (attempt.Outcome != LockOutcome::Taken) {
    Say("not taken " + std::to_string(static_cast<int>(attempt.Outcome)));
    return 3;
  }
  Say("taken");
  if (sleepChild) {
    char sleepName[] = "sleep";
    char sixty[] = "60";
    char* args[] = {sleepName, sixty, nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) != 0) return 4;
    Say("child " + std::to_string(pid));
  }
  std::atomic<int> count{0};
  std::unique_ptr<FocusListener> listener;
  if (!listenName.empty()) {
    listener = FocusListener::TryStart(
        listenName, [&count] { Say("focus " + std::to_string(++count)); }, std::chrono::seconds(2));
    if (!listener) return 5;
  }
  Say("ready");
  WaitForStdinEnd();
  return 0;
}

bool BecomeUser(uid_t uid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

int Connect(const std::string& path, const std::string& hex) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int code = errno;
    Say("connect failed " + std::to_string(code));
    return 2;
  }
  Say("connected");
  const std::vector<unsigned char> bytes = FromHex(hex);
  if (!bytes.empty()) {
    [[maybe_unused]] const ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  pollfd wait{fd, POLLIN, 0};
  char buffer[64];
  if (::poll(&wait, 1, 5000) == 1 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
    Say("closed");
  } else {
    Say("still open");
  }
  return 0;
}

int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    const int code = errno;
    Say("listen failed " + std::to_string(code));
    return 2;
  }
  ::chmod(path.c_str(), 0666);
  Say("ready");
  WaitForStdinEnd();
  ::unlink(path.c_str());
  return 0;
}

int AsUser(int argc, char** argv) {
  if (argc < 5) return 64;
  if (!BecomeUser(static_cast<uid_t>(std::stoul(argv[2])))) {
    const int code = errno;
    Say("can't switch user " + std::to_string(code));
    return 6;
  }
  const std::string mode = argv[3];
  if (mode == "connect" && argc >= 6) return Connect(argv[4], argv[5]);
  if (mode == "listen") return Listen(argv[4]);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "hold") return Hold(argc, argv);
  if (mode == "as-user") return AsUser(argc, argv);
  return 64;
}
