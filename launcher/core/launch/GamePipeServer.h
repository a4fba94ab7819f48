#pragma once
// The launcher's end of one game run's private pipe. It listens from Create on, admits only the
// process the launcher started (a client of another user is turned away by the listener, any
// other process of this user by its process id), greets it in protocol 1 and then answers its
// token requests one after another from the run's token source. Refused connections are closed
// unanswered and the pipe listens again; once the game is admitted nothing else can connect, and
// once the game's connection ends the pipe is not listened on again in this run.
//
// ServeAsync blocks (run it on a worker thread, once); Dispose may come from any thread and ends
// every wait of the serve loop at once. The server is shared with the serve loop, so it lives
// until both its owner and the loop are done with it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/account/GameToken.h"
#include "launcher/core/instance/NamedPipeServer.h"

namespace velkorand::launcher::core::launch {

class GamePipeServer {
 public:
  // (refused, refused token id or none, cancellation) to the token for the run's server. Called
  // on the serve loop's thread, one request at a time, without cancellation.
  using TokenSource =
      std::function<account::GameToken(bool refused, const std::optional<std::string>& refusedJti, std::stop_token)>;
  using Log = std::function<void(std::string_view line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // One instance listens while a refused one is being closed.
  static constexpr int Instances = 2;
  static constexpr std::chrono::milliseconds AcceptPause{100};
  static constexpr std::chrono::seconds RefusalLogEvery{60};

  // The first listening instance of `name`; none when it can't be made (already logged).
  static std::shared_ptr<GamePipeServer> Create(const std::string& name, TokenSource tokens, Log log);
  static std::shared_ptr<GamePipeServer> Create(const std::string& name, TokenSource tokens, Log log, Clock clock);

  GamePipeServer(const GamePipeServer&) = delete;
  GamePipeServer& operator=(const GamePipeServer&) = delete;
  ~GamePipeServer();

  // The run's one serve loop: admits the process `expected`, greets it and answers it until it
  // closes its end, the server is disposed or `stop` is requested. Expected failures end up in
  // the log, not in an exception; only running out of memory passes up.
  void ServeAsync(std::int32_t expected, std::stop_token stop);

  // Ends the server: no instance is made any more, and the serve loop's waits end at once.
  // Safe from any thread; a second call does nothing.
  void Dispose() noexcept;

  const std::string& Name() const noexcept { return name_; }

  // The launcher's greeting, {"type":"hello","protocol":1}, built once.
  static const std::vector<std::uint8_t>& Hello();
  // Whether a frame body is the game's greeting in protocol 1: an object whose "type" is exactly
  // "hello" and whose "protocol" is a plain integer that fits 32 signed bits and equals 1.
  static bool IsHello(std::span<const std::uint8_t> body);

 private:
  using Instance = instance::NamedPipeServer;

  GamePipeServer(std::string name, TokenSource tokens, Log log, Clock clock, std::shared_ptr<Instance> first);

  static std::shared_ptr<Instance> Listen(const std::string& name, const Log& log);
  std::shared_ptr<Instance> Current();
  bool Admitted(Instance& instance, std::int32_t expected, const std::stop_token& stop);
  std::shared_ptr<Instance> Again(std::shared_ptr<Instance> refused);
  void Close(std::shared_ptr<Instance>& instance);
  void Refused(const std::string& who, std::int32_t expected);
  void LogUnlogged();
  bool Greeted(Instance& instance, const std::stop_token& stop);
  void Answer(Instance& instance, const std::stop_token& stop);

  const std::string name_;
  const TokenSource tokens_;
  const Log log_;
  const Clock clock_;
  std::stop_source stop_;

  std::mutex mutex_;
  std::shared_ptr<Instance> current_;  // under mutex_
  bool disposed_ = false;              // under mutex_

  // Touched only by the serve loop.
  std::int32_t unloggedRefusals_ = 0;
  std::string latestRefused_;
  std::optional<std::chrono::system_clock::time_point> lastRefusalLog_;
};

}  // namespace velkorand::launcher::core::launch
