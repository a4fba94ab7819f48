/*
 * Waits on one run's pipe until the expected process connects, exchanges greetings with it and
 * answers its token requests in a single loop. Each refusal swaps in a new listening instance, and
 * admission ends the swapping. The current instance and the disposed flag are shared with Dispose
 * under the mutex, while the loop holds a reference of its own, so disposal can't destroy an
 * instance still in use.
 */
#include "launcher/core/launch/GamePipeServer.h"

#include <limits>
#include <new>

#include <fmt/format.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/SocketWait.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "launcher/core/launch/PeerProcess.h"
#include "launcher/core/launch/PipeJson.h"
#include "launcher/core/launch/TokenAnswer.h"
#include "launcher/core/launch/TokenRequest.h"

namespace velkorand::launcher::core::launch {

using instance::LaunchFrame;

std::shared_ptr<GamePipeServer> GamePipeServer::Create(const std::string& name, TokenSource tokens, Log log) {
  return Create(name, std::move(tokens), std::move(log), [] { return std::chrono::system_clock::now(); });
}

std::shared_ptr<GamePipeServer> GamePipeServer::Create(const std::string& name, TokenSource tokens, Log log,
                                                       Clock clock) {
  // Calling an empty std::function throws, so a missing log is replaced before Listen may need it;
  // tokens and clock get no such default.
  if (!log) log = [](std::string_view) {};
  std::shared_ptr<Instance> first = Listen(name, log);
  if (!first) return nullptr;
  return std::shared_ptr<GamePipeServer>(
      new GamePipeServer(name, std::move(tokens), std::move(log), std::move(clock), std::move(first)));
}

GamePipeServer::GamePipeServer(std::string name, TokenSource tokens, Log log, Clock clock,
                               std::shared_ptr<Instance> first)
    : name_(std::move(name)),
      tokens_(std::move(tokens)),
      log_(std::move(log)),
      clock_(std::move(clock)),
      current_(std::move(first)) {}

GamePipeServer::~GamePipeServer() { Dispose(); }

const std::vector<std::uint8_t>& GamePipeServer::Hello() {
  static const std::vector<std::uint8_t> hello = [] {
    PipeJson::Object object = PipeJson::Object::object();
    object["type"] = "hello";
    object["protocol"] = 1;
    return PipeJson::Write(object);
  }();
  return hello;
}

bool GamePipeServer::IsHello(std::span<const std::uint8_t> body) {
  const std::optional<PipeJson::Object> object = PipeJson::Read(body);
  return object && PipeJson::String(*object, "type") == "hello" && PipeJson::Integer(*object, "protocol") == 1;
}

// Turns a failure to listen into null, running out of memory included: Create then returns no
// server, and Again ends the serve loop.
std::shared_ptr<GamePipeServer::Instance> GamePipeServer::Listen(const std::string& name, const Log& log) {
  try {
    return Instance::Create(name, Instances, log);
  } catch (...) {
    log("[LAUNCHER] the game pipe couldn't be made (" + base::CurrentExceptionShortType() + ")");
    return nullptr;
  }
}

// Returns a shared reference, so the instance outlives a Dispose that follows; a loop that starts
// after Dispose gets null and serves nothing.
std::shared_ptr<GamePipeServer::Instance> GamePipeServer::Current() {
  std::lock_guard lock(mutex_);
  return disposed_ ? nullptr : current_;
}

void GamePipeServer::ServeAsync(std::int32_t expected, std::stop_token stop) {
  // Every wait below ends on either the caller's stop or Dispose.
  std::stop_source linked;
  // linked is declared before both callbacks, so they are unregistered before it is destroyed. A
  // token stopped earlier runs its callback at once, so that stop isn't missed.
  const auto cancel = [&linked] { linked.request_stop(); };
  const std::stop_callback byCaller(stop, cancel);
  const std::stop_callback byServer(stop_.get_token(), cancel);
  const std::stop_token token = linked.get_token();

  std::shared_ptr<Instance> instance;
  try {
    instance = Current();
    while (instance && !Admitted(*instance, expected, token)) instance = Again(std::move(instance));
    LogUnlogged();
    if (instance) {
      // Only the admitted game may use this pipe: whoever comes later is refused by the kernel
      // at once rather than left waiting on a socket nobody serves.
      instance->StopListening();
      if (Greeted(*instance, token)) {
        log_("[LAUNCHER] the game connected to its pipe");
        Answer(*instance, token);
      }
    }
  } catch (const std::bad_alloc&) {
    LogUnlogged();
    Close(instance);
    throw;
  } catch (...) {
    if (!token.stop_requested()) log_("[LAUNCHER] the game pipe ended: " + base::CurrentExceptionShortType());
  }
  LogUnlogged();
  Close(instance);
}

bool GamePipeServer::Admitted(Instance& instance, std::int32_t expected, const std::stop_token& stop) {
  try {
    instance.WaitForConnection(stop);
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const base::ForeignPeer&) {
    // A failure that arrives along with a stop counts as the stop: it isn't logged as a refusal,
    // and no new instance is made.
    if (stop.stop_requested()) throw base::Cancelled();
    Refused("a peer the OS turned away (another user)", expected);
    return false;
  } catch (...) {
    if (stop.stop_requested()) throw base::Cancelled();
    Refused("a failed accept (" + base::CurrentExceptionShortType() + ")", expected);
    // Without the pause, an accept that keeps failing would spin the loop; at 100 ms it is retried
    // about ten times a second at most.
    base::SocketWait::Pause(AcceptPause, stop);
    return false;
  }
  const std::optional<pid_t> peer = PeerProcess::IdOf(instance);
  if (peer && *peer == expected) return true;
  Refused("process " + (peer ? std::to_string(*peer) : std::string("unknown")), expected);
  return false;
}

std::shared_ptr<GamePipeServer::Instance> GamePipeServer::Again(std::shared_ptr<Instance> refused) {
  std::shared_ptr<Instance> next;
  {
    // Held across the listen, so Dispose either comes first and nothing is made, or comes later
    // and finds the new instance in current_.
    std::lock_guard lock(mutex_);
    if (disposed_) return nullptr;
    // Made before the refused one closes, so the listening socket stays bound throughout.
    next = Listen(name_, log_);
    // Drops the server's own reference to the refused instance, leaving the parameter's as the
    // last. After a failed listen this stores null and the loop ends.
    current_ = next;
  }
  // The refused peer sees its connection closed before a byte was written to it.
  refused.reset();
  return next;
}

void GamePipeServer::Close(std::shared_ptr<Instance>& instance) {
  {
    std::lock_guard lock(mutex_);
    // Dispose may have taken current_ already, so it is cleared only while it is still this
    // instance.
    if (current_ == instance) current_.reset();
  }
  instance.reset();
}

bool GamePipeServer::Greeted(Instance& instance, const std::stop_token& stop) {
  LaunchFrame::WriteAsync(instance, Hello(), stop);
  const std::optional<std::vector<std::uint8_t>> body = LaunchFrame::ReadAsync(instance, stop);
  if (body && IsHello(*body)) return true;
  log_("[LAUNCHER] the game didn't say hello in protocol 1; the game pipe is closed");
  return false;
}

void GamePipeServer::Answer(Instance& instance, const std::stop_token& stop) {
  for (;;) {
    const std::optional<std::vector<std::uint8_t>> body = LaunchFrame::ReadAsync(instance, stop);
    if (!body) return;
    TokenRequest request;
    // A frame that isn't a token request is skipped without an answer, and the connection stays
    // open.
    if (!TokenRequest::TryRead(*body, request)) continue;
    // Without cancellation: the keeper finishes a request it started even when the run ends,
    // and only the answer's write is given up then.
    const account::GameToken token = tokens_(request.Refused, request.RefusedJti, std::stop_token());
    const TokenAnswer answer = TokenAnswer::AnswerFor(request.Id, token);
    LaunchFrame::WriteAsync(instance, answer.Body(), stop);
    // The token itself never reaches the log.
    if (answer.Token) {
      log_(fmt::format("[LAUNCHER] gave the game a token for player {} (request {}, {})", answer.PlayerId, request.Id,
                       request.Refused ? "refused" : "start or renew"));
    } else {
      log_(fmt::format("[LAUNCHER] gave the game no token (request {}): {}", request.Id, answer.Error));
    }
  }
}

// Logs the first refusal at once and counts later ones, so a peer that keeps retrying can't flood
// the log. With the first at 0 s, refusals at 10 s and 30 s are only counted; one at 61 s makes
// the count 3, logs it and starts the next minute.
void GamePipeServer::Refused(const std::string& who, std::int32_t expected) {
  const auto now = clock_();
  if (!lastRefusalLog_) {
    log_(fmt::format("[LAUNCHER] the game pipe refused a connection from {}: only the game it started, process {}, "
                     "may connect; listening again",
                     who, expected));
    lastRefusalLog_ = now;
    return;
  }
  // Stops at the largest value, since signed overflow is undefined.
  if (unloggedRefusals_ < std::numeric_limits<std::int32_t>::max()) ++unloggedRefusals_;
  latestRefused_ = who;
  if (now - *lastRefusalLog_ < RefusalLogEvery) return;
  LogUnlogged();
  lastRefusalLog_ = now;
}

void GamePipeServer::LogUnlogged() {
  if (unloggedRefusals_ == 0) return;
  log_(fmt::format("[LAUNCHER] the game pipe refused {} more connections, the latest from {}", unloggedRefusals_,
                   latestRefused_));
  unloggedRefusals_ = 0;
}

void GamePipeServer::Dispose() noexcept {
  std::shared_ptr<Instance> taken;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    taken = std::move(current_);
  }
  // request_stop runs the registered callbacks on this thread, so it comes after mutex_ is
  // released and they can't deadlock on it.
  stop_.request_stop();
  // If the serve loop never ran, this drops the last reference; otherwise the loop's own keeps the
  // instance alive until it has finished.
  taken.reset();
}

}  // namespace velkorand::launcher::core::launch
