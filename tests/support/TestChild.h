#pragma once
// A program started by a test as a real child process: its standard input and output are pipes
// of the test, its output read line by line with a time-out. Killed and reaped when it goes away.
// Used from the test's thread only.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkorand::tests {

class TestChild {
 public:
  // Starts `program` with `args` (argv[1…]); throws std::runtime_error when it can't be started.
  TestChild(const std::string& program, const std::vector<std::string>& args);
  // The same with standard error appended to `errorFile`, which it and its own children share.
  TestChild(const std::string& program, const std::vector<std::string>& args, const std::string& errorFile);
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  ~TestChild();

  pid_t Pid() const { return pid_; }

  // The next line the child printed, or none when it printed none within `timeout` or ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends one line to the child's standard input.
  void WriteLine(const std::string& line);
  void CloseInput();
  void Kill();
  // Waits for the end; answers the exit code, or 128 + the signal that ended it.
  int Wait();
  // The same, or none when the child is still running after `timeout`.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

 private:
  void Spawn(const std::string& program, const std::vector<std::string>& args, const std::string* errorFile);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int exit_ = -1;
  std::string buffered_;
};

}  // namespace velkorand::tests
