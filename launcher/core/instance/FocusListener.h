#pragma once
// The receiving end of the focus pipe in the running launcher: a loop on a worker thread that
// accepts one client at a time, reads one frame within the read time-out, and calls the
// on-focus callback (on that worker thread) when the frame is the focus message. A replacement
// pipe instance listens while each connection is handled; when the pipe can't be made again the
// loop logs it and ends. Dispose may be called from any thread; destruction disposes and waits
// for the loop to end.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "launcher/core/base/Job.h"
#include "launcher/core/instance/NamedPipeServer.h"

namespace velkorand::launcher::core::instance {

class FocusListener {
 public:
  using PipeFactory = std::function<std::unique_ptr<NamedPipeServer>(const std::string& name)>;
  using LogSink = std::function<void(std::string_view line)>;

  static constexpr int DefaultTries = 10;
  static constexpr std::chrono::milliseconds RetryPause{100};

  // Starts listening on `name`; none when the first pipe instance can't be made.
  static std::unique_ptr<FocusListener> TryStart(const std::string& name, std::function<void()> onFocus,
                                                 std::chrono::milliseconds readTimeout, LogSink log = {});
  static std::unique_ptr<FocusListener> TryStart(const std::string& name, std::function<void()> onFocus,
                                                 std::chrono::milliseconds readTimeout, LogSink log,
                                                 PipeFactory factory, int tries);

  // A new listening instance of the focus pipe, or none on any error.
  static std::unique_ptr<NamedPipeServer> TryCreate(const std::string& name);

  FocusListener(const FocusListener&) = delete;
  FocusListener& operator=(const FocusListener&) = delete;
  ~FocusListener();

  // Asks the loop to end; it then closes its pipe. Returns at once.
  void Dispose() noexcept { stop_.request_stop(); }

  // The loop's end, for shutdown and tests.
  const base::Job& Loop() const noexcept { return loop_; }

 private:
  FocusListener(std::string name, std::function<void()> onFocus, PipeFactory factory, LogSink log, int tries,
                std::chrono::milliseconds readTimeout);

  void Run(std::unique_ptr<NamedPipeServer> current);
  std::unique_ptr<NamedPipeServer> Recreate();
  bool IsFocus(NamedPipeServer& server);
  bool PauseBeforeRetry();

  // In this order: the pipe name, the on-focus callback, the cancellation source, the pipe
  // factory, the log sink, the number of tries, the read time-out.
  const std::string name_;
  const std::function<void()> onFocus_;
  std::stop_source stop_;
  const PipeFactory factory_;
  const LogSink log_;
  const int tries_;
  const std::chrono::milliseconds readTimeout_;
  base::Job loop_;
};

}  // namespace velkorand::launcher::core::instance
