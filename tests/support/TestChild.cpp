/*
 * Runs a child over two pipes, gathers its output in buffered_ until a line is whole, and reaps
 * it. A pid_ above zero stands for a child not yet reaped. Wait and WaitFor set it to -1 when they
 * reap and keep the result in exit_, so later calls answer from there and Kill does nothing. The
 * destructor kills before it waits, because Wait has no time limit.
 */
#include "tests/support/TestChild.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velkorand::tests {

TestChild::TestChild(const std::string& program, const std::vector<std::string>& args) {
  Spawn(program, args, nullptr);
}

TestChild::TestChild(const std::string& program, const std::vector<std::string>& args, const std::string& errorFile) {
  Spawn(program, args, &errorFile);
}

void TestChild::Spawn(const std::string& program, const std::vector<std::string>& args, const std::string* errorFile) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the raw pipe ends out of the child, while the dup2 copies stay open there.
  // If the child inherited in[1], it would never see the end of its own input.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (errorFile != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  }
  // The pointers in argv refer to the strings in this vector, so it must stay unchanged until the
  // spawn is done.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int result = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here too: while out[1] stayed open in the test, reading would
  // never meet the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (result != 0) {
    pid_ = -1;
    throw std::runtime_error("can't start " + program);
  }
}

TestChild::~TestChild() {
  CloseInput();
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> TestChild::ReadLine(std::chrono::milliseconds timeout) {
  // One deadline covers the whole call, so output that arrives in pieces doesn't extend the
  // time-out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered are answered before the time is looked at. When one read brings
    // "a\nb\nc", this call gives "a", the next gives "b", and "c" waits for its newline.
    const auto end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{output_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    // At the end of the output an unfinished last line stays in buffered_ and is not answered.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

void TestChild::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  // A partial write counts as a failure, and so does writing after CloseInput.
  if (input_ < 0 || ::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("can't write to the child");
  }
}

void TestChild::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void TestChild::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int TestChild::Wait() {
  if (pid_ <= 0) return exit_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // An exit with 3 gives 3; a child ended by SIGKILL, signal 9, gives 137.
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_;
}

std::optional<int> TestChild::WaitFor(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG answers 0 while the child runs. This look comes before the deadline check, so a zero
    // time-out still notices a child that has ended.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_;
    }
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace velkorand::tests
