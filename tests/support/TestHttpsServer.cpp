#include "tests/support/TestHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "launcher/core/base/Ascii.h"

namespace velkorand::tests {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return launcher::core::base::Ascii::EqualsIgnoringCase(a, b);
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string Phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

int Listen(int family, int port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int bound = -1;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void* arg) {
  const auto* offered = static_cast<const std::vector<std::string>*>(arg);
  for (const auto& protocol : *offered) {
    for (unsigned int i = 0; i < inLength;) {
      const unsigned int length = in[i];
      if (i + 1 + length > inLength) break;
      if (std::string_view(reinterpret_cast<const char*>(in + i + 1), length) == protocol) {
        *out = in + i + 1;
        *outLength = static_cast<unsigned char>(length);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + length;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
}

bool WriteAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The body in chunked framing; the closing empty chunk only when `last` (a cut body has none).
bool WriteChunked(SSL* ssl, std::string_view body, std::size_t pieceBytes, bool last) {
  pieceBytes = std::max<std::size_t>(pieceBytes, 1);
  for (std::size_t at = 0; at < body.size(); at += pieceBytes) {
    const std::string_view piece = body.substr(at, pieceBytes);
    if (!WriteAll(ssl, fmt::format("{:x}\r\n", piece.size())) || !WriteAll(ssl, piece) ||
        !WriteAll(ssl, "\r\n")) {
      return false;
    }
  }
  return !last || WriteAll(ssl, "0\r\n\r\n");
}

// Reads one request head and body. False when the peer closed or broke the connection.
bool ReadRequest(SSL* ssl, std::string& buffer, RecordedRequest& request) {
  char chunk[16384];
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    const int got = SSL_read(ssl, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  const std::string head = buffer.substr(0, headEnd);
  buffer.erase(0, headEnd + 4);

  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstBlank = requestLine.find(' ');
  const auto lastBlank = requestLine.rfind(' ');
  if (firstBlank == std::string::npos || lastBlank == firstBlank) return false;
  request.Method = requestLine.substr(0, firstBlank);
  request.Target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
  request.Version = requestLine.substr(lastBlank + 1);
  request.Path = request.Target.substr(0, request.Target.find('?'));
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.Headers.emplace_back(line.substr(0, colon), Trim(std::string_view(line).substr(colon + 1)));
  }
  std::size_t length = 0;
  if (const auto value = request.Header("Content-Length")) length = std::stoul(*value);
  while (buffer.size() < length) {
    const int got = SSL_read(ssl, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  request.Body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedAnswer ScriptedAnswer::Text(int status, std::string body) {
  ScriptedAnswer answer;
  answer.Status = status;
  answer.Body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::Ranged(const RecordedRequest& request, const std::string& body,
                                      const std::string& entityTag) {
  const std::optional<std::string> range = request.Header("Range");
  const std::optional<std::string> ifRange = request.Header("If-Range");
  constexpr std::string_view unit = "bytes=";
  if (!range || range->rfind(unit, 0) != 0 || range->back() != '-' || (ifRange && *ifRange != entityTag)) {
    return Text(200, body);
  }
  const std::string digits = range->substr(unit.size(), range->size() - unit.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return Text(200, body);
  const std::size_t from = std::stoull(digits);
  if (from >= body.size()) return Text(416).With("Content-Range", "bytes */" + std::to_string(body.size()));
  return Text(206, body.substr(from))
      .With("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                 std::to_string(body.size()));
}

ScriptedAnswer ScriptedAnswer::Json(int status, std::string body) {
  ScriptedAnswer answer = Text(status, std::move(body));
  answer.Headers.emplace_back("Content-Type", "application/json");
  return answer;
}

ScriptedAnswer& ScriptedAnswer::With(std::string name, std::string value) {
  Headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

TestHttpsServer::TestHttpsServer(ServedChain chain, HttpsServerOptions options) : options_(std::move(options)) {
  // Writing to a connection the client has just abandoned must fail the write, not end the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) throw std::runtime_error("test server: no SSL context");
  SSL_CTX_set_mode(ctx_, SSL_MODE_NO_AUTO_CHAIN);
  if (SSL_CTX_use_certificate(ctx_, chain.Leaf.Cert()) != 1 || SSL_CTX_use_PrivateKey(ctx_, chain.Leaf.Key()) != 1) {
    SSL_CTX_free(ctx_);
    throw std::runtime_error("test server: unusable leaf or key");
  }
  for (const auto& extra : chain.Extra) SSL_CTX_add1_chain_cert(ctx_, extra.Cert());
  SSL_CTX_set_alpn_select_cb(ctx_, SelectAlpn, &options_.Alpn);

  const int v4 = Listen(AF_INET, 0);
  if (v4 < 0) {
    SSL_CTX_free(ctx_);
    throw std::runtime_error("test server: can't listen on 127.0.0.1");
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  getsockname(v4, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
  listeners_.push_back(v4);
  if (const int v6 = Listen(AF_INET6, port_); v6 >= 0) listeners_.push_back(v6);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("test server: no wake pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  const char wake = 1;
  [[maybe_unused]] const auto ignored = write(wakeWrite_, &wake, 1);
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  for (const int fd : listeners_) close(fd);
  close(wakeRead_);
  close(wakeWrite_);
  SSL_CTX_free(ctx_);
}

void TestHttpsServer::On(std::string method, std::string path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::move(route);
}

void TestHttpsServer::OnAny(Route route) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(route);
}

std::string TestHttpsServer::Origin(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_);
}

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

int TestHttpsServer::Connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(alpn_.size());
}

std::vector<std::string> TestHttpsServer::Alpn() const {
  std::lock_guard lock(mutex_);
  return alpn_;
}

int TestHttpsServer::FailedHandshakes() const {
  std::lock_guard lock(mutex_);
  return failedHandshakes_;
}

void TestHttpsServer::AcceptLoop() {
  std::vector<pollfd> polled;
  for (const int fd : listeners_) polled.push_back({fd, POLLIN, 0});
  polled.push_back({wakeRead_, POLLIN, 0});
  while (true) {
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled.back().revents != 0) return;
    for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) == 0) continue;
      const int fd = accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      openFds_.push_back(fd);
      alpn_.emplace_back();
      const int number = static_cast<int>(alpn_.size());
      threads_.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }
}

bool TestHttpsServer::Stall(std::chrono::milliseconds duration) {
  if (duration <= std::chrono::milliseconds::zero()) return true;
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

ScriptedAnswer TestHttpsServer::Answer(const RecordedRequest& request) {
  Route route;
  {
    std::lock_guard lock(mutex_);
    auto found = routes_.find({request.Method, request.Path});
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

void TestHttpsServer::Serve(int fd, int number) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  bool cleanClose = false;
  if (SSL_accept(ssl) != 1) {
    std::lock_guard lock(mutex_);
    ++failedHandshakes_;
  } else {
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
    const std::string alpn(reinterpret_cast<const char*>(protocol), protocolLength);
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    {
      std::lock_guard lock(mutex_);
      alpn_[static_cast<std::size_t>(number - 1)] = alpn;
    }
    std::string buffer;
    while (alpn != "h2") {
      RecordedRequest request;
      request.Alpn = alpn;
      request.Sni = sni != nullptr ? sni : "";
      request.Connection = number;
      if (!ReadRequest(ssl, buffer, request)) break;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      changed_.notify_all();

      const ScriptedAnswer answer = Answer(request);
      if (answer.CloseWithoutAnswer || !Stall(answer.StallBeforeHead)) break;
      const bool closeAfter = answer.CloseAfter || SameName(request.Header("Connection").value_or(""), "close");
      std::string head = "HTTP/1.1 " + std::to_string(answer.Status) + " " +
                         (answer.Reason.empty() ? Phrase(answer.Status) : answer.Reason) + "\r\n";
      bool hasLength = false;
      for (const auto& [name, value] : answer.Headers) {
        hasLength = hasLength || SameName(name, "Content-Length") || SameName(name, "Transfer-Encoding");
        head += name + ": " + value + "\r\n";
      }
      const bool bodyless = answer.Status < 200 || answer.Status == 204 || answer.Status == 304;
      if (answer.Chunked && !hasLength && !bodyless) {
        head += "Transfer-Encoding: chunked\r\n";
      } else if (!hasLength && !bodyless) {
        head += "Content-Length: " + std::to_string(answer.Body.size()) + "\r\n";
      }
      if (closeAfter) head += "Connection: close\r\n";
      head += "\r\n";
      if (!WriteAll(ssl, head) || !Stall(answer.StallAfterHead)) break;
      if (request.Method == "HEAD" || bodyless) {
        if (closeAfter) break;
        continue;
      }
      const std::string_view sent =
          std::string_view(answer.Body).substr(0, answer.CutBodyAfter.value_or(answer.Body.size()));
      const bool written = answer.Chunked ? WriteChunked(ssl, sent, answer.ChunkBytes, !answer.CutBodyAfter)
                                          : WriteAll(ssl, sent);
      if (answer.CutBodyAfter) {
        Stall(answer.StallAfterCut);
        break;
      }
      if (!written) break;
      if (closeAfter) {
        cleanClose = true;
        break;
      }
    }
  }
  if (cleanClose) SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
  std::lock_guard lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  close(fd);
}

}  // namespace velkorand::tests
