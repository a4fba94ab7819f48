/*
 * Accepts loopback connections on one thread and gives each its own thread, which does the TLS
 * handshake and then loops: read a request, run the handler, go on until the exchange is closed or
 * the peer is gone. The exchange only records that the connection should end; the loop acts on it
 * after the handler returns. Acceptor, connection threads and outside callers share the socket
 * list, counters and stopping flag under mutex_. A finished thread leaves its number behind, and
 * the acceptor joins it at a later wake-up or the destructor does at the end.
 */
#include "tools/service-kit/HttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::tools {
namespace {

bool SameName(std::string_view a, std::string_view b) { return launcher::core::base::Ascii::EqualsIgnoringCase(a, b); }

// Strips spaces and tabs only. Text made of nothing else gives an empty string, as there is no
// first or last character to cut at.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Returns a listening loopback socket, or -1 with the descriptor already closed. Port 0 lets the
// kernel choose the port.
int Listen(int family, int port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // Lets a restarted server bind its fixed port while old connections still linger in TIME_WAIT.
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

// Picks the protocol from the client's list, where a length byte precedes each name. For 2 "h2" 8
// "http/1.1" the scan stands at 0, then at 3, and ends at 12. The server's list is the outer loop,
// so its order decides. Without a match the handshake goes on with no ALPN, and the connection is
// then served as HTTP/1.1.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void* arg) {
  const auto* offered = static_cast<const std::vector<std::string>*>(arg);
  for (const auto& protocol : *offered) {
    for (unsigned int i = 0; i < inLength;) {
      const unsigned int length = in[i];
      if (i + 1 + length > inLength) break;
      // The result points into the client's list, which OpenSSL permits, so nothing has to be kept
      // alive for it.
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

// SSL_write takes an int length, so large bodies go out in pieces of at most 1 MiB. Empty input
// succeeds without a call, since a zero-length SSL_write has no defined result.
bool WriteAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Accepts the text only when it is digits from end to end: "1a" in base 16 gives 26, while "",
// "-1", "0x1a", "12 " and a value too large for size_t give none.
std::optional<std::size_t> Number(std::string_view text, int base) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// How a request came out: read, the peer went away, or it can't be used (answered with the status).
struct Reading {
  bool Ok = false;
  int Refusal = 0;  // 0: the peer closed or broke the connection
};

// One reader must serve the whole connection: a read may bring in the start of the next request
// too, and those bytes wait in buffer_ for the next Read.
class RequestReader {
 public:
  RequestReader(SSL* ssl, const HttpsServerOptions& options) : ssl_(ssl), options_(options) {}

  // Fills a fresh request, since headers and chunked body bytes are appended to it. An empty
  // Reading means there is nobody left to answer; a Refusal means the client can still be told,
  // but the place where its next request starts is lost.
  Reading Read(ServerRequest& request) {
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > options_.MaxHeadBytes) return {false, 431};
      if (!Fill()) return {};
    }
    // The loop checks the size only while the head is unfinished. The read that completes it can
    // carry it past the limit, so the length found is checked again.
    if (headEnd > options_.MaxHeadBytes) return {false, 431};
    const std::string head = buffer_.substr(0, headEnd);
    buffer_.erase(0, headEnd + 4);
    if (!ParseHead(head, request)) return {false, 400};

    // Transfer-Encoding is looked at before Content-Length and decides the framing alone when
    // present. Only plain "chunked" is understood; "gzip, chunked" is answered 501.
    const auto encoding = request.Header("Transfer-Encoding");
    if (encoding && SameName(Trim(*encoding), "chunked")) return ReadChunked(request);
    if (encoding) return {false, 501};
    // Without a Content-Length the body is empty; waiting for the end of the stream would hang a
    // kept connection.
    std::size_t length = 0;
    if (const auto value = request.Header("Content-Length")) {
      const auto parsed = Number(Trim(*value), 10);
      if (!parsed) return {false, 400};
      length = *parsed;
    }
    // Tested before reading on, so a body announced as too long is refused without being buffered.
    if (length > options_.MaxBodyBytes) return {false, 413};
    while (buffer_.size() < length) {
      if (!Fill()) return {};
    }
    request.Body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return {true, 0};
  }

 private:
  // Blocks until bytes arrive. A TLS close, a broken connection and the destructor's shutdown all
  // come back as false, and the callers treat them alike.
  bool Fill() {
    char chunk[16384];
    const int got = SSL_read(ssl_, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // One CRLF-ended line from the buffer, reading more as needed; none when the peer went away.
  std::optional<std::string> Line() {
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      // A line still unended beyond MaxHeadBytes also gives none, so the connection ends without
      // an answer.
      if (buffer_.size() > options_.MaxHeadBytes || !Fill()) return std::nullopt;
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
  }

  // Decodes chunks into Body. For "5;x=1", "hello", "0" and an empty line, the extension after the
  // semicolon is dropped, 7 bytes are awaited (5 and the CRLF), "hello" is appended, and size 0
  // leads on to the trailers.
  Reading ReadChunked(ServerRequest& request) {
    while (true) {
      const auto sizeLine = Line();
      if (!sizeLine) return {};
      const auto size = Number(Trim(sizeLine->substr(0, sizeLine->find(';'))), 16);
      if (!size) return {false, 400};
      if (*size == 0) break;
      if (request.Body.size() + *size > options_.MaxBodyBytes) return {false, 413};
      while (buffer_.size() < *size + 2) {
        if (!Fill()) return {};
      }
      if (buffer_.compare(*size, 2, "\r\n") != 0) return {false, 400};
      request.Body.append(buffer_, 0, *size);
      buffer_.erase(0, *size + 2);
    }
    // Trailers are dropped, but they must be consumed, or the next request on the connection would
    // begin with them.
    while (true) {  // trailers, up to the empty line
      const auto trailer = Line();
      if (!trailer) return {};
      if (trailer->empty()) return {true, 0};
    }
  }

  // Splits the request line at its first and last blank: "GET /a?b=1 HTTP/1.1" gives the target
  // "/a?b=1" and the path "/a". A line with fewer than two blanks fails, which becomes a 400. A
  // head with no header lines leaves lineEnd at npos and skips the loop.
  static bool ParseHead(const std::string& head, ServerRequest& request) {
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
      // The head was cut before its closing blank line, so the last header has no CRLF and runs to
      // the end of the text.
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      // Only the first colon splits, so a value such as "localhost:8443" stays whole. Lines
      // without a colon were skipped above.
      request.Headers.emplace_back(line.substr(0, colon), Trim(std::string_view(line).substr(colon + 1)));
    }
    return true;
  }

  SSL* ssl_;
  // Refers to the server's own options, which outlast the reader because the destructor joins the
  // connection threads.
  const HttpsServerOptions& options_;
  std::string buffer_;
};

// Takes over the caller's reference to an OpenSSL object and releases it with the matching free
// function once the last shared_ptr is gone.
template <class T, void (*Free)(T*)>
std::shared_ptr<T> Owned(T* raw) {
  return std::shared_ptr<T>(raw, [](T* p) { Free(p); });
}

}  // namespace

ServerTls ServerTls::FromPemFiles(const std::filesystem::path& chainPem, const std::filesystem::path& keyPem) {
  ServerTls tls;
  FILE* chain = std::fopen(chainPem.c_str(), "rb");
  if (chain == nullptr) throw std::runtime_error("can't open " + chainPem.string());
  while (X509* cert = PEM_read_X509(chain, nullptr, nullptr, nullptr)) {
    auto owned = Owned<X509, X509_free>(cert);
    if (!tls.Leaf) {
      tls.Leaf = owned;
    } else {
      tls.Extra.push_back(owned);
    }
  }
  std::fclose(chain);
  // The read that finds no further certificate leaves an error in the thread's OpenSSL queue,
  // where a later call's error check could pick it up.
  ERR_clear_error();
  if (!tls.Leaf) throw std::runtime_error("no certificate in " + chainPem.string());
  FILE* key = std::fopen(keyPem.c_str(), "rb");
  if (key == nullptr) throw std::runtime_error("can't open " + keyPem.string());
  EVP_PKEY* privateKey = PEM_read_PrivateKey(key, nullptr, nullptr, nullptr);
  std::fclose(key);
  if (privateKey == nullptr) {
    ERR_clear_error();
    throw std::runtime_error("no private key in " + keyPem.string());
  }
  tls.Key = Owned<EVP_PKEY, EVP_PKEY_free>(privateKey);
  return tls;
}

// Each path falls back separately, so using another certificate takes both files; giving one alone
// pairs it with the development file for the other.
ServerTls ServerTls::Development(const std::optional<std::string>& chainPem, const std::optional<std::string>& keyPem) {
  const std::filesystem::path trust = VELKORAND_DEV_TRUST_DIR;
  return FromPemFiles(chainPem ? std::filesystem::path(*chainPem) : trust / "localhost.chain.pem",
                      keyPem ? std::filesystem::path(*keyPem) : trust / "localhost.key.pem");
}

std::optional<std::string> ServerRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

ServerAnswer ServerAnswer::Text(int status, std::string body) {
  ServerAnswer answer;
  answer.Status = status;
  answer.Body = std::move(body);
  return answer;
}

ServerAnswer ServerAnswer::Json(int status, std::string body) {
  ServerAnswer answer = Text(status, std::move(body));
  answer.Headers.emplace_back("Content-Type", "application/json");
  return answer;
}

// Appends without replacing: naming a header twice sends it twice.
ServerAnswer& ServerAnswer::With(std::string name, std::string value) {
  Headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// HTTP gives these answers no body. On a kept connection the client would take such bytes for the
// start of the next answer.
bool HttpExchange::HasBody(int status) const {
  return request_.Method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

bool HttpExchange::EndsConnection(const ServerAnswer& answer) const {
  return answer.CloseAfter || SameName(request_.Header("Connection").value_or(""), "close");
}

// An earlier Close also counts here, so the head announces an ending the handler has already asked
// for.
std::string HttpExchange::Head(const ServerAnswer& answer) const {
  const bool closing = close_ || EndsConnection(answer);
  std::string head = "HTTP/1.1 " + std::to_string(answer.Status) + " " +
                     (answer.Reason.empty() ? HttpsServer::Phrase(answer.Status) : answer.Reason) + "\r\n";
  bool framed = false;
  for (const auto& [name, value] : answer.Headers) {
    framed = framed || SameName(name, "Content-Length") || SameName(name, "Transfer-Encoding");
    head += name + ": " + value + "\r\n";
  }
  // Looks at the status alone, not at HEAD: an answer to HEAD still states the length its body
  // would have had.
  const bool bodyless = answer.Status < 200 || answer.Status == 204 || answer.Status == 304;
  if (!framed && !bodyless) head += "Content-Length: " + std::to_string(answer.Body.size()) + "\r\n";
  if (closing) head += "Connection: close\r\n";
  return head + "\r\n";
}

// Marks the connection for closing only after the body is written. If a write fails, Write has
// already marked it as an abrupt end.
bool HttpExchange::Answer(const ServerAnswer& answer) {
  const bool closing = EndsConnection(answer);
  if (!Write(Head(answer))) return false;
  if (HasBody(answer.Status) && !Write(answer.Body)) return false;
  if (closing) Close(true);
  return true;
}

// A failed write ends the exchange abruptly, because SSL_shutdown must not follow a fatal error on
// the connection.
bool HttpExchange::Write(std::string_view bytes) {
  if (WriteAll(ssl_, bytes)) return true;
  Close(false);
  return false;
}

// A body of 10 bytes in pieces of 4 goes out as chunks of 4, 4 and 2, with sizes in hex. An empty
// body writes no piece, since a chunk of size 0 would end the body.
bool HttpExchange::WriteChunked(std::string_view body, std::size_t pieceBytes, bool last) {
  // A piece size of 0 would keep the loop from advancing.
  pieceBytes = std::max<std::size_t>(pieceBytes, 1);
  for (std::size_t at = 0; at < body.size(); at += pieceBytes) {
    const std::string_view piece = body.substr(at, pieceBytes);
    if (!Write(fmt::format("{:x}\r\n", piece.size())) || !Write(piece) || !Write("\r\n")) return false;
  }
  return !last || Write("0\r\n\r\n");
}

bool HttpExchange::Hold(std::chrono::milliseconds duration) { return server_.Hold(duration); }

bool HttpExchange::ClientGone() const {
  // A hang-up of the peer's side, not readable bytes: a client that gives up sends its TLS
  // close before the FIN, and those bytes would hide the hang-up from a read.
  pollfd polled{SSL_get_fd(ssl_), POLLRDHUP, 0};
  // The zero timeout makes this a snapshot; a failed poll counts as a client still there.
  if (::poll(&polled, 1, 0) <= 0) return false;
  return (polled.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The first call decides: after Close(false), the Close(true) of a later Answer can't make the
// ending clean. The socket itself stays open until the connection loop sees the flag.
void HttpExchange::Close(bool clean) {
  if (!close_) clean_ = clean;
  close_ = true;
}

// The destructor does not run when a constructor throws, so the failing steps below release the
// context and sockets by hand.
HttpsServer::HttpsServer(ServerTls tls, Handler handler, HttpsServerOptions options)
    : options_(std::move(options)), handler_(std::move(handler)) {
  // Writing to a connection the client has just abandoned must fail the write, not end the process.
  signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) throw std::runtime_error("https server: no SSL context");
  // Keeps OpenSSL from completing the chain out of its trust store, so a chain lacking an
  // intermediate reaches the client just as incomplete.
  SSL_CTX_set_mode(ctx_, SSL_MODE_NO_AUTO_CHAIN);
  if (!tls.Leaf || !tls.Key || SSL_CTX_use_certificate(ctx_, tls.Leaf.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, tls.Key.get()) != 1) {
    SSL_CTX_free(ctx_);
    ERR_clear_error();
    throw std::runtime_error("https server: unusable leaf or key");
  }
  // The add1 form takes a reference of its own, so the context does not depend on `tls`, which
  // ends with the constructor.
  for (const auto& extra : tls.Extra) SSL_CTX_add1_chain_cert(ctx_, extra.get());
  // The callback keeps this pointer, so it must aim at the member and not at the constructor's
  // parameter.
  SSL_CTX_set_alpn_select_cb(ctx_, SelectAlpn, &options_.Alpn);

  const int v4 = Listen(AF_INET, options_.Port);
  if (v4 < 0) {
    SSL_CTX_free(ctx_);
    throw std::runtime_error("https server: can't listen on 127.0.0.1 port " + std::to_string(options_.Port));
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // With port 0 only the kernel knows the number it chose; the IPv6 listener below needs it to
  // share the port.
  getsockname(v4, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
  listeners_.push_back(v4);
  // IPv6 is optional: where ::1 is absent or the port is taken there, the server runs on IPv4
  // alone.
  if (const int v6 = Listen(AF_INET6, port_); v6 >= 0) listeners_.push_back(v6);

  int pipeFds[2];
  // The accept loop polls without a timeout; a byte in this pipe is how the destructor wakes it.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    for (const int fd : listeners_) close(fd);
    SSL_CTX_free(ctx_);
    throw std::runtime_error("https server: no wake pipe");
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Started last, because the loop reads the listeners and the pipe without a lock and needs them
  // final.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Order matters: set the flag and shut the sockets down so blocked threads return, join the
// acceptor so threads_ can no longer change, join the connection threads, and only then close the
// descriptors and free the context they were using.
HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shuts down without closing: Serve still owns the descriptor, and closing it here would free
    // its number for reuse under that thread.
    for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  const char wake = 1;
  [[maybe_unused]] const auto ignored = write(wakeWrite_, &wake, 1);
  acceptor_.join();
  for (auto& [number, thread] : threads_) thread.join();
  for (const int fd : listeners_) close(fd);
  close(wakeRead_);
  close(wakeWrite_);
  SSL_CTX_free(ctx_);
}

std::string HttpsServer::Origin(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_);
}

int HttpsServer::Connections() const {
  std::lock_guard lock(mutex_);
  // Each accepted connection adds one entry and none is removed, so the size is the count.
  return static_cast<int>(alpn_.size());
}

std::vector<std::string> HttpsServer::Alpn() const {
  std::lock_guard lock(mutex_);
  return alpn_;
}

int HttpsServer::FailedHandshakes() const {
  std::lock_guard lock(mutex_);
  return failedHandshakes_;
}

// The count runs from the server's start, not from this call, so a number already reached returns
// true at once.
bool HttpsServer::WaitForFailedHandshakes(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return handshakeFailed_.wait_for(lock, timeout, [&] { return failedHandshakes_ >= count; });
}

std::string HttpsServer::Phrase(int status) {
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
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Runs on the acceptor thread. Threads are moved out under the lock and joined after it, so nobody
// waits on mutex_ meanwhile; the joins are short, as listing its number is the last thing Serve
// does.
void HttpsServer::ReapFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    for (const int number : finished_) {
      const auto found =
          std::find_if(threads_.begin(), threads_.end(), [number](const auto& entry) { return entry.first == number; });
      if (found == threads_.end()) continue;
      done.push_back(std::move(found->second));
      threads_.erase(found);
    }
    finished_.clear();
  }
  for (auto& thread : done) thread.join();
}

void HttpsServer::AcceptLoop() {
  std::vector<pollfd> polled;
  for (const int fd : listeners_) polled.push_back({fd, POLLIN, 0});
  polled.push_back({wakeRead_, POLLIN, 0});
  while (true) {
    // An interrupted poll is simply tried again.
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    // The pipe is the last entry and is looked at first, so a stop wins over connections waiting
    // at the same moment.
    if (polled.back().revents != 0) return;
    ReapFinished();
    for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) == 0) continue;
      const int fd = accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Checking the flag and listing the socket form one locked step. Otherwise the destructor
      // could run between them, miss this socket, and wait forever for a thread blocked on it.
      std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      openFds_.push_back(fd);
      alpn_.emplace_back();
      // Taken after the entry is added, so numbers start at 1 and connection 1 has its protocol at
      // index 0.
      const int number = static_cast<int>(alpn_.size());
      threads_.emplace_back(number, std::thread([this, fd, number] { Serve(fd, number); }));
    }
  }
}

// wait_for returns the flag itself, so running out of time gives true and a stop gives false. A
// zero or negative duration only reports whether the server still runs.
bool HttpsServer::Hold(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  if (duration <= std::chrono::milliseconds::zero()) return !stopping_;
  return !stopped_.wait_for(lock, duration, [&] { return stopping_; });
}

void HttpsServer::Serve(int fd, int number) {
  launcher::core::base::RunReportingFaults("https server connection", [&] { ServeConnection(fd, number); });
  std::lock_guard lock(mutex_);
  // Unlisting and closing share one lock: once closed, the number may be given to a new socket,
  // which the destructor would then shut down by mistake.
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  close(fd);
  finished_.push_back(number);
}

void HttpsServer::ServeConnection(int fd, int number) {
  const std::unique_ptr<SSL, decltype(&SSL_free)> owned(SSL_new(ctx_), SSL_free);
  SSL* ssl = owned.get();
  if (ssl == nullptr) return;
  // The SSL object does not own a descriptor set this way; Serve closes it after the object is
  // freed.
  SSL_set_fd(ssl, fd);
  bool cleanClose = false;
  if (SSL_accept(ssl) != 1) {
    std::lock_guard lock(mutex_);
    ++failedHandshakes_;
    handshakeFailed_.notify_all();
  } else {
    // Without ALPN these stay null and 0, which makes the empty string.
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
    const std::string alpn(reinterpret_cast<const char*>(protocol), protocolLength);
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    {
      std::lock_guard lock(mutex_);
      alpn_[static_cast<std::size_t>(number - 1)] = alpn;
    }
    RequestReader reader(ssl, options_);
    // After another protocol such as "h2" was agreed, the loop is skipped and the connection
    // dropped, with its protocol already recorded.
    while (alpn.empty() || alpn == "http/1.1") {
      ServerRequest request;
      request.Alpn = alpn;
      request.Sni = sni != nullptr ? sni : "";
      request.Connection = number;
      const Reading reading = reader.Read(request);
      HttpExchange exchange(*this, ssl, request);
      if (!reading.Ok) {
        if (reading.Refusal != 0) {
          ServerAnswer refusal = ServerAnswer::Text(reading.Refusal, HttpsServer::Phrase(reading.Refusal) + "\n");
          // The rest of a refused request may still be unread, so the connection can't be used for
          // another one.
          refusal.CloseAfter = true;
          exchange.Answer(refusal);
          cleanClose = true;
        }
        break;
      }
      try {
        handler_(request, exchange);
      } catch (...) {
        // A handler's failure ends its connection, never the server.
        launcher::core::base::ReportFault("https server handler " + request.Method + " " + request.Path,
                                          std::current_exception());
        exchange.Close(false);
      }
      if (exchange.close_) {
        cleanClose = exchange.clean_;
        break;
      }
    }
  }
  // Sends the TLS close that tells the client the stream is complete. Leaving it out is what makes
  // an abrupt ending look cut off.
  if (cleanClose) SSL_shutdown(ssl);
  ERR_clear_error();
}

}  // namespace velkorand::tools
