#include "launcher/core/net/CurlHandler.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <new>
#include <stop_token>
#include <utility>

#include "client/core/networking/CertificateRefusedException.h"
#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/net/Url.h"

namespace velkorand::launcher::core::net {
namespace {

constexpr std::size_t kMaxIdleSlots = 16;

// OpenSSL's clean-up at exit frees its tables, the ex-data callbacks that free a connection's
// trust among them, while a worker thread may still be closing a connection as the process ends.
// The first initialisation decides, so it is asked for before main runs; the system takes back
// what OpenSSL holds when the process ends.
const bool kOpenSslStaysToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!kOpenSslStaysToTheEnd) OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The first refusal of a handshake, set on the connection thread and read after the transfer.
struct Refusal {
  std::mutex mutex;
  std::exception_ptr cause;
  void Set(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (!cause) cause = std::move(error);
  }
  std::exception_ptr Get() {
    std::lock_guard lock(mutex);
    return cause;
  }
};

// What one connection's handshake checks against. Owned by the connection's SSL_CTX and freed
// with it, so a pooled connection keeps the host it dialled.
struct ConnectionTrust {
  std::string host;
  std::shared_ptr<Refusal> refusal;
  const CertificateCheck* check;
};

void FreeConnectionTrust(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<ConnectionTrust*>(pointer);
}

int ConnectionTrustIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeConnectionTrust);
  return index;
}

// OpenSSL's whole verification step is replaced by the handler's check. No exception may leave
// this C callback: a refusal is recorded and the handshake fails.
int VerifyPeer(X509_STORE_CTX* offered, void* argument) {
  auto* trust = static_cast<ConnectionTrust*>(argument);
  try {
    (*trust->check)(offered, trust->host);
    X509_STORE_CTX_set_error(offered, X509_V_OK);
    return 1;
  } catch (...) {
    trust->refusal->Set(std::current_exception());
    X509_STORE_CTX_set_error(offered, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
}

struct Transfer {
  const CertificateCheck* check = nullptr;
  std::string host;
  std::shared_ptr<Refusal> refusal = std::make_shared<Refusal>();
  IHttpSink* sink = nullptr;
  HttpResponseHead head;
  bool headArrived = false;
  bool sinkStopped = false;
  std::exception_ptr sinkError;
};

CURLcode SetUpTls(CURL*, void* sslContext, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  try {
    auto trust = std::make_unique<ConnectionTrust>(ConnectionTrust{transfer->host, transfer->refusal, transfer->check});
    if (SSL_CTX_set_ex_data(context, ConnectionTrustIndex(), trust.get()) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_cert_verify_callback(context, VerifyPeer, trust.release());
    return CURLE_OK;
  } catch (...) {
    return CURLE_OUT_OF_MEMORY;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only printable ASCII of a reason phrase reaches messages: a server's control bytes or broken
// UTF-8 must not land in a log line or a user sentence.
std::string ReasonPhrase(std::string_view rest) {
  std::string reason;
  for (const char c : rest) {
    if (c == '\t') {
      reason += ' ';
    } else if (c >= 0x20 && c <= 0x7e) {
      reason += c;
    }
  }
  return std::string(Trim(reason));
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  const std::size_t length = size * count;
  try {
    // Trailers of a chunked body come here too; the head the sink saw stays as it was.
    if (transfer->headArrived) return length;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      transfer->head = {};
      const auto blank = line.find(' ');
      if (blank != std::string_view::npos && line.size() >= blank + 4) {
        int status = 0;
        for (const char c : line.substr(blank + 1, 3)) status = status * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
        transfer->head.Status = status;
        transfer->head.Reason = ReasonPhrase(line.substr(blank + 4));
      }
      return length;
    }
    if (line.empty()) {
      if (transfer->head.Status >= 200) {  // 1xx interim answers are not the response
        transfer->headArrived = true;
        if (!transfer->sink->OnHead(transfer->head)) {
          transfer->sinkStopped = true;
          return 0;
        }
      }
      return length;
    }
    auto& headers = transfer->head.Headers;
    if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation
      if (!headers.empty()) {
        std::string& value = headers.back().Value;
        value += ' ';
        value += Trim(line);
      }
      return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      headers.push_back({std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))});
    }
    return length;
  } catch (...) {
    transfer->sinkError = std::current_exception();
    return 0;
  }
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  const std::size_t length = size * count;
  try {
    if (!transfer->sink->OnData({reinterpret_cast<const std::uint8_t*>(data), length})) {
      transfer->sinkStopped = true;
      return 0;
    }
    return length;
  } catch (...) {
    transfer->sinkError = std::current_exception();
    return 0;
  }
}

bool SafeHeaderText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Where a transfer of the URL connects: the host as libcurl dials it (an IPv6 literal without its
// brackets, as the certificate check matches it) and the port; both "" when libcurl refuses it.
struct Destination {
  std::string host;
  std::string port;
};

Destination DestinationOf(const std::string& url) {
  const std::optional<CurlUrlParts> parts = Url::ReadAsCurl(url, Url::Schemes::Transfer);
  if (!parts) return {};
  Destination destination{parts->Host, parts->Port};
  std::string& host = destination.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return destination;
}

// The request's header lines for libcurl, freed with the object. A failed append throws rather
// than leave libcurl a list that silently lacks a line.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(HeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  HeaderList& operator=(HeaderList&&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  void Append(const std::string& line) {
    curl_slist* longer = curl_slist_append(list_, line.c_str());
    if (longer == nullptr) throw std::bad_alloc();
    list_ = longer;
  }
  curl_slist* Get() const noexcept { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Why a header of the request can't be sent ("" when all can): a line break or NUL would end the
// line or the head early, and a name with a colon would be read as another header.
std::string MalformedHeader(const HttpRequest& request) {
  for (const auto& header : request.Headers) {
    if (header.Name.empty() || header.Name.find(':') != std::string::npos || !SafeHeaderText(header.Name) ||
        !SafeHeaderText(header.Value)) {
      return "the request header \"" + header.Name + "\" is malformed";
    }
  }
  return {};
}

HeaderList RequestHeaders(const HttpRequest& request) {
  HeaderList headers;
  bool hasContentType = false;
  for (const auto& header : request.Headers) {
    hasContentType = hasContentType || base::Ascii::EqualsIgnoringCase(header.Name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    headers.Append(header.Value.empty() ? header.Name + ";" : header.Name + ": " + header.Value);
  }
  // libcurl's own additions that no peer of ours expects.
  headers.Append("Expect:");
  if ((request.Body || request.Method == "POST") && !hasContentType) headers.Append("Content-Type:");
  return headers;
}

// What every transfer sets; the easy handle was reset, so nothing of an earlier transfer remains.
void SetTransferOptions(CURL* easy, CURLSH* share, const HttpRequest& request, Transfer& transfer,
                        const HeaderList& headers, char* errorText) {
  curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   request.Version == HttpVersion::Http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   request.Timeout == HttpRequest::NoTimeout
                       ? 0L
                       : static_cast<long>(std::max<std::int64_t>(1, request.Timeout.count())));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);  // the handler's check matches the host itself
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);     // and anchors on its own roots
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, SetUpTls);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

void SetMethod(CURL* easy, const HttpRequest& request) {
  if (request.Method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.Body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body->data());
    if (request.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  } else if (request.Method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (request.Method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }
}

struct Performed {
  CURLcode code = CURLE_OK;
  bool stopped = false;  // a stop was requested before the transfer ended
};

// Runs the transfer on the slot's multi handle until it ends or a stop is requested.
Performed Perform(CURLM* multi, CURL* easy, const std::stop_token& stop) {
  Performed performed;
  curl_multi_add_handle(multi, easy);
  {
    // A stop wakes the poll at once, so a stalled transfer ends without waiting for any time-out.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (bool done = false; !done;) {
      if (stop.stop_requested()) {
        performed.stopped = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        performed.code = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          performed.code = message->data.result;
          done = true;
        }
      }
      if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  curl_multi_remove_handle(multi, easy);
  return performed;
}

bool IsCertificateRefusal(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const client::core::networking::CertificateRefusedException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// What the caller learns of a transfer that ran to its end (stops and sink errors are thrown
// before): a refused certificate first, as it explains whatever error libcurl saw after it.
HttpResult ResultOf(const Transfer& transfer, CURLcode code, const char* errorText) {
  HttpResult result;
  result.HeadArrived = transfer.headArrived;
  result.Head = transfer.head;
  if (const auto cause = transfer.refusal->Get()) {
    result.Cause = cause;
    result.Failure = IsCertificateRefusal(cause) ? HttpFailure::CertificateRefused : HttpFailure::Network;
    result.Message = result.Failure == HttpFailure::CertificateRefused ? "the server's certificate was refused"
                                                                       : "the certificate check failed";
    return result;
  }
  if (code == CURLE_OK) return result;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    result.Failure = HttpFailure::TimedOut;
  } else if (transfer.sinkStopped) {
    result.Failure = HttpFailure::StoppedBySink;
  } else {
    result.Failure = HttpFailure::Network;
  }
  result.Message = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
  return result;
}

}  // namespace

// One multi handle with one easy handle: the multi's connection cache is where this slot's
// connections stay alive between requests. Slots belong to one handler only.
struct CurlHandler::Slot {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  std::string origin;
  ~Slot() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

// The DNS cache, shared by the handler's slots under one lock per kind of data curl asks for.
//
// TLS sessions are deliberately not shared. This libcurl hands one live SSL_SESSION object from a
// shared cache to every connection that resumes it, so handshakes on several threads would work on
// one session at once: OpenSSL copies the whole session (its reference count included) while other
// threads take and drop references, and orders the last drop before the free only through a
// relaxed decrement. Each slot's easy handle keeps its own session cache instead, and a slot is
// used by one thread at a time (handed over under the handler's mutex), so every session stays on
// the thread that uses it; a slot still resumes the sessions of its own earlier connections.
struct CurlHandler::Shared {
  CURLSH* share = curl_share_init();
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() { curl_share_cleanup(share); }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

CurlHandler::CurlHandler(CertificateCheck check) : check_(std::move(check)) {
  GlobalInit();
  shared_ = std::make_unique<Shared>();
}

CurlHandler::~CurlHandler() {
  idle_.clear();
  shared_.reset();
}

std::string CurlHandler::DialledHost(const std::string& url) { return DestinationOf(url).host; }

std::unique_ptr<CurlHandler::Slot> CurlHandler::TakeSlot(const std::string& origin) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(idle_.begin(), idle_.end(), [&](const auto& slot) { return slot->origin == origin; });
    if (found == idle_.end() && !idle_.empty()) found = idle_.begin();
    if (found != idle_.end()) {
      auto slot = std::move(*found);
      idle_.erase(found);
      slot->origin = origin;
      return slot;
    }
  }
  auto slot = std::make_unique<Slot>();
  if (slot->multi == nullptr || slot->easy == nullptr) throw std::bad_alloc();
  slot->origin = origin;
  return slot;
}

void CurlHandler::ReturnSlot(std::unique_ptr<Slot> slot) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
}

HttpResult CurlHandler::Send(const HttpRequest& request, IHttpSink& sink, std::stop_token stop) {
  base::ThrowIfStopped(stop);
  if (std::string malformed = MalformedHeader(request); !malformed.empty()) {
    HttpResult result;
    result.Failure = HttpFailure::Network;
    result.Message = std::move(malformed);
    return result;
  }

  const Destination destination = DestinationOf(request.Url);
  Transfer transfer;
  transfer.check = &check_;
  transfer.host = destination.host;
  transfer.sink = &sink;
  // Declared before the slot: the easy handle points at both until the slot is handed back.
  const HeaderList headers = RequestHeaders(request);
  char errorText[CURL_ERROR_SIZE] = {};

  std::unique_ptr<Slot> slot = TakeSlot(destination.host + ":" + destination.port);
  curl_easy_reset(slot->easy);
  SetTransferOptions(slot->easy, shared_->share, request, transfer, headers, errorText);
  SetMethod(slot->easy, request);
  const Performed performed = Perform(slot->multi, slot->easy, stop);
  std::string answeredFrom;
  if (transfer.headArrived) {
    const char* effective = nullptr;
    if (curl_easy_getinfo(slot->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
      answeredFrom = effective;
    }
  }
  curl_easy_setopt(slot->easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(slot->easy, CURLOPT_ERRORBUFFER, nullptr);
  ReturnSlot(std::move(slot));

  if (performed.stopped) throw base::Cancelled();
  if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
  HttpResult result = ResultOf(transfer, performed.code, errorText);
  result.Url = std::move(answeredFrom);
  return result;
}

}  // namespace velkorand::launcher::core::net
