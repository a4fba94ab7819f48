/*
 * Turns what a test's routes return into HTTP exchanges, with the scripted faults worked in. The
 * inner server calls Serve on its connection threads; Serve records the request, gets the answer
 * through Answer, then writes head and body with the stalls, cuts and closes that the answer asks
 * for. Routes, fallback and records are shared under mutex_, which is let go before a route runs
 * or anything is stalled or written, so one slow answer doesn't block the others.
 */
#include "tests/support/TestHttpsServer.h"

#include <algorithm>
#include <stdexcept>

#include "launcher/core/base/Ascii.h"

namespace velkorand::tests {
namespace {

tools::ServerTls TlsOf(const ServedChain& chain) {
  tools::ServerTls tls;
  // Each up_ref takes a reference that belongs to tls and that its deleter gives back, so the
  // chain may go away after the constructor.
  X509_up_ref(chain.Leaf.Cert());
  tls.Leaf.reset(chain.Leaf.Cert(), X509_free);
  EVP_PKEY_up_ref(chain.Leaf.Key());
  tls.Key.reset(chain.Leaf.Key(), EVP_PKEY_free);
  for (const auto& extra : chain.Extra) {
    X509_up_ref(extra.Cert());
    tls.Extra.emplace_back(extra.Cert(), X509_free);
  }
  return tls;
}

}  // namespace

ScriptedAnswer ScriptedAnswer::Text(int status, std::string body) {
  ScriptedAnswer answer;
  // Only the base part is assigned, so the fault fields keep their defaults.
  static_cast<tools::ServerAnswer&>(answer) = tools::ServerAnswer::Text(status, std::move(body));
  return answer;
}

ScriptedAnswer ScriptedAnswer::Ranged(const RecordedRequest& request, const std::string& body,
                                      const std::string& entityTag) {
  const std::optional<std::string> range = request.Header("Range");
  const std::optional<std::string> ifRange = request.Header("If-Range");
  constexpr std::string_view unit = "bytes=";
  // Only an open range from the front is honoured: "bytes=0-99" fails the last-character test and
  // gets the whole body. The prefix test comes first, so back() never meets an empty string.
  if (!range || range->rfind(unit, 0) != 0 || range->back() != '-' || (ifRange && *ifRange != entityTag)) {
    return Text(200, body);
  }
  const std::string digits = range->substr(unit.size(), range->size() - unit.size() - 1);
  // "bytes=-" leaves no digits and "bytes=-5-" leaves "-5"; both get the whole body.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return Text(200, body);
  const std::size_t from = std::stoull(digits);
  if (from >= body.size()) return Text(416).With("Content-Range", "bytes */" + std::to_string(body.size()));
  return Text(206, body.substr(from))
      .With("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                 std::to_string(body.size()));
}

ScriptedAnswer ScriptedAnswer::Json(int status, std::string body) {
  ScriptedAnswer answer;
  static_cast<tools::ServerAnswer&>(answer) = tools::ServerAnswer::Json(status, std::move(body));
  return answer;
}

// Wraps the base method so that a chained call still yields a ScriptedAnswer with its fault
// fields.
ScriptedAnswer& ScriptedAnswer::With(std::string name, std::string value) {
  tools::ServerAnswer::With(std::move(name), std::move(value));
  return *this;
}

TestHttpsServer::TestHttpsServer(ServedChain chain, HttpsServerOptions options) {
  tools::HttpsServerOptions served;
  served.Alpn = std::move(options.Alpn);
  // Created after the other members exist, because its handler uses them through this and may run
  // as soon as a client connects.
  server_ = std::make_unique<tools::HttpsServer>(
      TlsOf(chain), [this](const RecordedRequest& request, tools::HttpExchange& exchange) { Serve(request, exchange); },
      std::move(served));
}

TestHttpsServer::~TestHttpsServer() { server_.reset(); }

void TestHttpsServer::On(std::string method, std::string path, Route route) {
  std::lock_guard lock(mutex_);
  // A second call for the same method and path replaces the earlier route.
  routes_[{std::move(method), std::move(path)}] = std::move(route);
}

void TestHttpsServer::OnAny(Route route) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(route);
}

std::string TestHttpsServer::Origin(const std::string& host) const { return server_->Origin(host); }

std::string TestHttpsServer::Url(std::string_view target, const std::string& host) const {
  return Origin(host) + std::string(target);
}

std::vector<RecordedRequest> TestHttpsServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestHttpsServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

int TestHttpsServer::Connections() const { return server_->Connections(); }

std::vector<std::string> TestHttpsServer::Alpn() const { return server_->Alpn(); }

int TestHttpsServer::FailedHandshakes() const { return server_->FailedHandshakes(); }

bool TestHttpsServer::WaitForFailedHandshakes(int count, std::chrono::milliseconds timeout) const {
  return server_->WaitForFailedHandshakes(count, timeout);
}

ScriptedAnswer TestHttpsServer::Answer(const RecordedRequest& request) {
  // Copied under the lock, so the route can run without it even while On puts another in its
  // place.
  Route route;
  {
    std::lock_guard lock(mutex_);
    auto found = routes_.find({request.Method, request.Path});
    // A route for the exact method wins over "*", and the fallback comes last.
    if (found == routes_.end()) found = routes_.find({"*", request.Path});
    if (found != routes_.end()) {
      route = found->second;
    } else {
      route = fallback_;
    }
  }
  if (!route) return ScriptedAnswer::Text(404, "no route");
  return route(request);
}

void TestHttpsServer::Serve(const RecordedRequest& request, tools::HttpExchange& exchange) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before any answer, so WaitForRequests also sees requests that are then stalled or
    // dropped.
    requests_.push_back(request);
  }
  changed_.notify_all();

  ScriptedAnswer answer = Answer(request);
  if (answer.CloseWithoutAnswer || !exchange.Hold(answer.StallBeforeHead)) {
    exchange.Close(false);
    return;
  }
  // Framing headers set by the route win: chunked coding is not laid over them, as a message must
  // not announce two framings.
  const bool framed = std::any_of(answer.Headers.begin(), answer.Headers.end(), [](const auto& header) {
    return launcher::core::base::Ascii::EqualsIgnoringCase(header.first, "Content-Length") ||
           launcher::core::base::Ascii::EqualsIgnoringCase(header.first, "Transfer-Encoding");
  });
  const bool chunked = answer.Chunked && !framed && exchange.HasBody(answer.Status);
  // Must come before Head builds the header text below.
  if (chunked) answer.With("Transfer-Encoding", "chunked");
  const bool headSent = exchange.Write(exchange.Head(answer));
  if (headSent && answer.AfterHead) answer.AfterHead();
  if (!headSent || !exchange.Hold(answer.StallAfterHead)) {
    exchange.Close(false);
    return;
  }
  const bool closeAfter = exchange.EndsConnection(answer);
  if (!exchange.HasBody(answer.Status)) {
    if (closeAfter) exchange.Close(false);
    return;
  }
  // A cut beyond the end is limited to the body. With "0123456789", a cut after 4 sends "0123"; a
  // cut after 50 sends all ten bytes but still takes the closing paths below.
  const std::string_view sent =
      std::string_view(answer.Body)
          .substr(0, std::min(answer.CutBodyAfter.value_or(answer.Body.size()), answer.Body.size()));
  const bool written =
      chunked ? exchange.WriteChunked(sent, answer.ChunkBytes, !answer.CutBodyAfter) : exchange.Write(sent);
  // Goes on where the cut stopped: ten bytes cut after 4 with a wait of 50 ms send the other six
  // singly over at least 300 ms, then close. Chunked answers don't trickle and take the plain cut
  // below.
  if (answer.CutBodyAfter && answer.TrickleEvery.count() > 0 && !chunked && written) {
    for (std::size_t at = sent.size(); at < answer.Body.size(); ++at) {
      if (!exchange.Hold(answer.TrickleEvery) || !exchange.Write(std::string_view(answer.Body).substr(at, 1))) break;
    }
    exchange.Close(false);
    return;
  }
  if (answer.CutBodyAfter) {
    // The result doesn't matter here, since the connection is closed whether the stall ran out or
    // was broken off.
    exchange.Hold(answer.StallAfterCut);
    exchange.Close(false);
    return;
  }
  // Reached only without a cut; this is the one close in Serve that passes true, and only after
  // the body was written.
  if (written && closeAfter) exchange.Close(true);
}

}  // namespace velkorand::tests
