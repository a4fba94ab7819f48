#pragma once
// The HTTP layer every service client sends through. A handler owns its own connection pool,
// TLS session cache and certificate check, so a connection accepted under one handler's rule
// never serves another handler's requests. A handler never follows redirects: a 3xx answer reaches
// the caller unchanged. Send blocks its thread (never the UI thread) and may be called from
// several threads at once.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::net {

struct HttpHeader {
  std::string Name;
  std::string Value;
  bool operator==(const HttpHeader&) const = default;
};

enum class HttpVersion : std::int32_t {
  Http1_1 = 0,  // the account and status services
  Http2 = 1,    // downloads may use HTTP/2 (falls back to HTTP/1.1 when the server lacks it)
};

struct HttpRequest {
  static constexpr std::chrono::milliseconds NoTimeout{0};

  std::string Method = "GET";
  std::string Url;  // absolute https URL
  std::vector<HttpHeader> Headers;
  std::optional<std::string> Body;  // the exact bytes to send; none sends no body
  // One limit from the start of the connection to the end of the body; NoTimeout sets none, for
  // callers that end the transfer themselves through the stop token (the downloads client's
  // inactivity limit).
  std::chrono::milliseconds Timeout = std::chrono::seconds(30);
  HttpVersion Version = HttpVersion::Http1_1;
};

struct HttpResponseHead {
  int Status = 0;
  // The status line's reason phrase with anything but printable ASCII dropped; empty when the
  // server sent none (HTTP/2 never does).
  std::string Reason;
  std::vector<HttpHeader> Headers;  // in arrival order, names as the server sent them

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string> Header(std::string_view name) const;
  // Every header of that name, in order (WWW-Authenticate may come several times).
  std::vector<std::string> AllHeaders(std::string_view name) const;
};

// Receives one response: the head once, then the body in pieces. Either may answer false to stop
// the transfer at once (the result then says StoppedBySink).
class IHttpSink {
 public:
  virtual ~IHttpSink() = default;
  virtual bool OnHead(const HttpResponseHead& head) = 0;
  virtual bool OnData(std::span<const std::uint8_t> bytes) = 0;
};

enum class HttpFailure : std::int32_t {
  None = 0,                // the whole answer arrived
  TimedOut = 1,            // the request's time-out passed (before or after the head)
  Network = 2,             // name resolution, connection, TLS or protocol failure, or a cut body
  CertificateRefused = 3,  // the handler's certificate check refused the server (Cause says why)
  StoppedBySink = 4,       // the sink answered false
};

struct HttpResult {
  HttpFailure Failure = HttpFailure::None;
  bool HeadArrived = false;  // whether a status line and headers were received
  HttpResponseHead Head;     // valid when HeadArrived
  // The address the answer came from, once the head arrived (empty before). It is the request's
  // own for a handler that follows no redirects; the clients compare the two, so a handler that
  // follows one anyway is caught there, whatever FollowsRedirects says.
  std::string Url;
  std::string Message;       // a short description of the failure, for logs
  // CertificateRefusedException for a refused certificate; the check's own error when the check
  // itself failed (Failure is then Network); else null.
  std::exception_ptr Cause;

  // The failure's stable name for log lines ("TimedOut", "Network", ...).
  const char* FailureName() const noexcept;
  // Whether the certificate was refused: by the failure, or by a CertificateRefusedException
  // anywhere down the chain of causes (a check may wrap the refusal in its own error).
  bool CertificateRefused() const;
};

class IHttpHandler {
 public:
  virtual ~IHttpHandler() = default;

  // Sends one request. A stop requested through `stop` aborts the transfer at once and throws
  // base::Cancelled; a time-out or a failure is a result, never an exception.
  virtual HttpResult Send(const HttpRequest& request, IHttpSink& sink, std::stop_token stop) = 0;

  // Whether this handler follows redirects (ours never do; the account client refuses one that does).
  virtual bool FollowsRedirects() const = 0;
};

}  // namespace velkorand::launcher::core::net
