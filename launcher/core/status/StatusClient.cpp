#include "launcher/core/status/StatusClient.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/net/Url.h"
#include "launcher/core/net/ServiceOrigin.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/net/CappedSink.h"
#include "launcher/core/status/StatusBody.h"

namespace velkorand::launcher::core::status {
namespace {

constexpr const char* kLogPrefix = "[STATUS] GET /api/v1/status: ";
constexpr const char* kUnreadable = "The server's answer couldn't be read.";
constexpr const char* kRedirected = "The server sent the launcher elsewhere, which it doesn't follow.";
constexpr const char* kCertificateRefused =
    "The server's certificate isn't one the launcher trusts, so nothing was sent. Check the launcher is up to date.";

}  // namespace

struct StatusClient::Flight::State {
  mutable std::mutex mutex;
  mutable std::condition_variable_any ended;
  bool done = false;
  std::optional<StatusReading> reading;
  std::exception_ptr failure;

  void Finish(std::optional<StatusReading> result, std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      reading = std::move(result);
      failure = std::move(error);
      done = true;
    }
    ended.notify_all();
  }
};

// Everything a read uses. A read in flight holds it (and the handler) until it ends, so a client
// disposed meanwhile frees nothing the transfer still touches.
struct StatusClient::Shared {
  std::string address;
  std::string build;
  LogFunction log;
  Clock clock;
  std::chrono::milliseconds timeout{};

  std::mutex mutex;  // guards the members below
  std::shared_ptr<net::IHttpHandler> handler;
  std::shared_ptr<Flight::State> inFlight;
  std::string lastLine;
  bool disposed = false;
  std::stop_source abort;  // asked to stop when the client is disposed
};

struct StatusClient::Outcome {
  StatusReading Reading;
  std::string Text;  // what the log line says after its prefix
};

// Keeps the head's status code; only a 200 answer's body is read, up to the cap.
class StatusClient::BodySink final : public net::CappedSink {
 public:
  BodySink() : CappedSink(kMaxBodyBytes) {}
  bool OnHead(const net::HttpResponseHead& head) override {
    status_ = head.Status;
    return head.Status == 200;
  }
  std::optional<int> Status() const noexcept { return status_; }

 private:
  std::optional<int> status_;
};

StatusReading StatusClient::Flight::Wait(std::stop_token stop) const {
  std::unique_lock lock(state_->mutex);
  if (!state_->ended.wait(lock, stop, [this] { return state_->done; })) throw base::Cancelled();
  if (state_->failure) std::rethrow_exception(state_->failure);
  return *state_->reading;
}

bool StatusClient::Flight::Done() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

StatusClient::StatusClient(std::unique_ptr<net::IHttpHandler> handler, std::string_view origin,
                           std::int32_t launcherBuild, LogFunction log, Clock clock,
                           std::optional<std::chrono::milliseconds> timeout) {
  const std::string checked = net::ServiceOrigin::CheckOrigin(origin, "platform origin");
  if (handler == nullptr) throw account::ArgumentError("handler", "the status client needs a handler");
  if (handler->FollowsRedirects()) {
    throw account::ArgumentError("handler", "the status client's handler follows redirects");
  }
  address_ = net::ServiceOrigin::Address(checked, kPath);
  shared_ = std::make_shared<Shared>();
  shared_->address = address_;
  shared_->build = fmt::format("{}", launcherBuild);
  shared_->log = std::move(log);
  shared_->clock = clock ? std::move(clock) : Clock(&base::OffsetDateTime::Now);
  shared_->timeout = timeout.value_or(kDefaultTimeout);
  shared_->handler = std::move(handler);
}

StatusClient::~StatusClient() { Dispose(); }

void StatusClient::Dispose() noexcept {
  std::shared_ptr<net::IHttpHandler> released;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->disposed = true;
    released = std::move(shared_->handler);
  }
  shared_->abort.request_stop();
  // `released` may free the handler here; a read in flight holds its own reference.
}

StatusClient::LiveReads& StatusClient::Live() {
  // Leaked on purpose: a read that outlives its client ends after its transfer, which may be
  // while the process exits, and exit must not destroy the count under it.
  static auto* const live = new LiveReads;
  return *live;
}

bool StatusClient::WaitForReads(std::chrono::milliseconds timeout) {
  LiveReads& live = Live();
  std::unique_lock count(live.mutex);
  return live.changed.wait_for(count, timeout, [&live] { return live.count == 0; });
}

StatusReading StatusClient::ReadAsync(std::stop_token stop) { return Begin(stop).Wait(stop); }

StatusClient::Flight StatusClient::Begin(std::stop_token stop) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->disposed) throw std::logic_error("the status client was disposed");
  if (shared_->inFlight) {
    std::lock_guard flightLock(shared_->inFlight->mutex);
    if (!shared_->inFlight->done) return Flight(shared_->inFlight);
  }
  auto state = std::make_shared<Flight::State>();
  LiveReads& live = Live();
  {
    std::lock_guard count(live.mutex);
    ++live.count;
  }
  auto ended = [&live] {
    std::lock_guard count(live.mutex);
    --live.count;
    live.changed.notify_all();
  };
  try {
    base::WorkGroup::Current().Start("status read", [shared = shared_, handler = shared_->handler, state, stop,
                                                     ended](const std::stop_token& closing) mutable {
      // A closing group ends the transfer as the client's disposal does.
      const std::stop_callback byClosing(closing, [abort = shared->abort]() mutable { abort.request_stop(); });
      std::optional<StatusReading> reading;
      std::exception_ptr failure;
      try {
        reading = ReadOnce(*shared, *handler, stop);
      } catch (const base::Cancelled&) {
        failure = std::current_exception();
      } catch (...) {
        base::ReportFault("status read", std::current_exception());
        failure = std::current_exception();
      }
      // The transfer's references go before anyone learns that the read is over: when the client
      // was disposed meanwhile, the handler ends here, not behind a waiter's back (or after exit).
      handler.reset();
      shared.reset();
      state->Finish(std::move(reading), std::move(failure));
      // The TLS library keeps per-thread state; free it now rather than at the thread's exit, which
      // may come after the process has begun to end.
      OPENSSL_thread_stop();
      ended();
    });
  } catch (...) {
    ended();
    throw;
  }
  shared_->inFlight = state;
  return Flight(std::move(state));
}

StatusReading StatusClient::ReadOnce(Shared& shared, net::IHttpHandler& handler, std::stop_token caller) {
  // Either the caller or the client's disposal ends the transfer; the time limit rides on the request.
  std::stop_source linked;
  const std::stop_callback byCaller(caller, [&linked] { linked.request_stop(); });
  const std::stop_callback byDisposal(shared.abort.get_token(), [&linked] { linked.request_stop(); });

  Outcome outcome = Send(shared, handler, linked.get_token(), caller);

  std::string line = kLogPrefix + outcome.Text;
  bool fresh = false;
  {
    std::lock_guard lock(shared.mutex);
    fresh = line != shared.lastLine;
    if (fresh) shared.lastLine = line;
  }
  if (fresh && shared.log) shared.log(line);
  return std::move(outcome.Reading);
}

StatusClient::Outcome StatusClient::Send(Shared& shared, net::IHttpHandler& handler, std::stop_token linked,
                                         std::stop_token caller) {
  net::HttpRequest request;
  request.Method = "GET";
  request.Url = shared.address;
  request.Headers.push_back({"X-Launcher-Build", shared.build});
  request.Timeout = shared.timeout;
  request.Version = net::HttpVersion::Http1_1;

  BodySink sink;
  net::HttpResult sent;
  const char* thrown = nullptr;  // the name of what ended the transfer by an exception
  try {
    sent = handler.Send(request, sink, linked);
  } catch (const base::Cancelled&) {
    if (caller.stop_requested()) throw;
    thrown = "Cancelled";  // the client was disposed
  } catch (const base::IoError&) {
    if (caller.stop_requested()) throw base::Cancelled();
    thrown = "IoError";
  }
  const bool failed = thrown != nullptr || sent.Failure != net::HttpFailure::None;
  // The caller's stop always wins over whatever the transfer ended with.
  if (failed && caller.stop_requested()) throw base::Cancelled();
  const base::OffsetDateTime now = shared.clock();

  if (!sink.Status()) {
    if (thrown == nullptr && sent.CertificateRefused()) {
      return {StatusReading::Unreachable(now, kCertificateRefused), "no answer (certificate refused)"};
    }
    return {StatusReading::Unreachable(now, ""),
            fmt::format("no answer ({})", thrown != nullptr ? thrown : sent.FailureName())};
  }
  const std::string code = fmt::format("{}", *sink.Status());
  // Our handlers follow no redirects, so a 3xx is a status like any other below; an answer from
  // another address came through a handler that followed one anyway.
  if (!sent.Url.empty() && !net::Url::SameAddress(shared.address, sent.Url)) {
    return {StatusReading::Unreachable(now, kRedirected), code + ", redirected"};
  }
  if (*sink.Status() != 200) {
    return {StatusReading::Unreachable(now, fmt::format("The server answered {}.", code)), code};
  }
  const std::optional<std::string> body = ReadCapped(failed, sink);
  std::optional<StatusReading> reading;
  if (body) reading = StatusBody::Parse(*body, now);
  if (!reading) return {StatusReading::Unreachable(now, kUnreadable), code + ", unreadable answer"};
  const char* kind = reading->Kind == StatusKind::Up ? "up" : "down";
  return {std::move(*reading), code + " " + kind};
}

std::optional<std::string> StatusClient::ReadCapped(bool transferFailed, BodySink& sink) {
  // A body over the cap stopped the transfer; a cut, failed or timed-out body is as unreadable.
  if (transferFailed || sink.Overflowed()) return std::nullopt;
  return sink.Take();
}

}  // namespace velkorand::launcher::core::status
