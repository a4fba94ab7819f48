#pragma once
// The reader of one game server's public status document at its platform origin. Every read ends
// in a StatusReading; expected failures (no answer, another status code, an unreadable or too long
// body, a refused certificate) are unreachable readings and never escape as errors. Each outcome
// is logged once as "[STATUS] GET /api/v1/status: <outcome>" until another outcome comes.
//
// At most one request is on the wire per client: a read runs on a worker thread of its own, and
// every caller during it shares it and gets the same reading. Any thread may read, never the UI
// thread. Disposing (or destroying) the client aborts a read in flight; what the transfer still
// uses stays alive until it has ended.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/net/HttpHandler.h"
#include "launcher/core/status/IServerStatus.h"

namespace velkorand::launcher::core::status {

class StatusClient final : public IServerStatus {
 public:
  using LogFunction = std::function<void(std::string_view line)>;  // one whole line, no line break
  using Clock = std::function<base::OffsetDateTime()>;              // the current local date and time

  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(10);
  static constexpr std::size_t kMaxBodyBytes = 65536;
  static constexpr std::string_view kPath = "/api/v1/status";

  // Waits until no read of any client is under way (a disposed client's read runs on until its
  // transfer ends); false when the time ran out. For shutdown and for tests that end the process.
  static bool WaitForReads(std::chrono::milliseconds timeout);

  // One shared read. Copies refer to the same read; any thread may wait on it.
  class Flight {
   public:
    // The read's reading. Throws base::Cancelled when the read was cancelled by the token of the
    // call that started it, or when `stop` asks this waiter to stop waiting (the read goes on for
    // the others); rethrows any other failure of the read.
    StatusReading Wait(std::stop_token stop = {}) const;
    bool Done() const;
    bool operator==(const Flight&) const = default;  // the same read

   private:
    friend class StatusClient;
    struct State;
    explicit Flight(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // Throws account::OriginRefused when the origin is refused (label "platform origin") and
  // account::ArgumentError (parameter "handler") for no handler or one that follows redirects.
  // The client owns the handler. The time-out covers the request, the head and the whole body.
  StatusClient(std::unique_ptr<net::IHttpHandler> handler, std::string_view origin, std::int32_t launcherBuild,
               LogFunction log, Clock clock, std::optional<std::chrono::milliseconds> timeout = {});
  ~StatusClient() override;
  StatusClient(const StatusClient&) = delete;
  StatusClient& operator=(const StatusClient&) = delete;

  // Reads once, sharing a read already in flight: Begin(stop).Wait(stop).
  StatusReading ReadAsync(std::stop_token stop) override;
  // The read in flight, or a new one started with `stop` when none is in flight or the last one
  // has ended (with a reading, a failure or a cancellation). Returns at once. Throws
  // std::logic_error once the client is disposed.
  Flight Begin(std::stop_token stop);
  void Dispose() noexcept override;

  // The origin with the path of the status document.
  const std::string& Address() const noexcept { return address_; }

 private:
  struct Shared;
  struct Outcome;
  class BodySink;

  struct LiveReads {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
  };
  static LiveReads& Live();

  static StatusReading ReadOnce(Shared& shared, net::IHttpHandler& handler, std::stop_token caller);
  static Outcome Send(Shared& shared, net::IHttpHandler& handler, std::stop_token linked, std::stop_token caller);
  static std::optional<std::string> ReadCapped(bool transferFailed, BodySink& sink);

  std::string address_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velkorand::launcher::core::status
