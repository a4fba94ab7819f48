#pragma once
// The client of one downloads origin: a channel's signed manifest and content-addressed blobs.
// Every request carries the launcher's build and the download token; a refused token is replaced
// once; a blob cut off is resumed from the bytes held; every body is bounded before it is read;
// each blob is inflated and checked against its SHA-256. Every failure is one of the typed
// exceptions of the downloads family (DownloadUnauthorizedException, DownloadUnavailableException,
// ChannelNotGrantedException, ChunkRefusedException); a stop requested by the caller surfaces as
// base::Cancelled, never as a failure.
//
// Calls block their worker thread (never the UI thread) and may run on several threads at once
// through one client: each call keeps its buffer, its inactivity watch and its attempt count to
// itself, the handler serves parallel transfers on separate connections, and the refusal log
// guards its own table. Each transfer ends after 60 s in which less than 1 KiB came, which counts as a cut-off.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/StopTimer.h"
#include "launcher/core/net/HttpHandler.h"
#include "launcher/core/updates/IDownloadCredential.h"
#include "launcher/core/updates/RefusalLog.h"

namespace velkorand::launcher::core::updates {

class DownloadsClient {
 public:
  using LogWriter = std::function<void(std::string_view line)>;

  static constexpr std::int32_t MaxManifestBytes = 16777216;
  static constexpr std::int32_t MaxRefusalBytes = 4096;
  static constexpr std::chrono::seconds Inactivity{60};
  // Fewer body bytes than this within Inactivity end the transfer as silence does.
  static constexpr std::size_t StallBytes = 1024;
  static constexpr int BlobAttempts = 4;

  // The receiving buffer of one call: the first Count bytes of Array are filled. The array is one
  // byte longer than the most the call accepts, so a body past the bound shows as filling it.
  struct Filled {
    explicit Filled(std::int32_t most);
    std::unique_ptr<std::uint8_t[]> Array;
    std::int32_t Length = 0;
    std::int32_t Count = 0;

    std::span<const std::uint8_t> Bytes() const { return {Array.get(), static_cast<std::size_t>(Count)}; }
  };

  // Throws account::OriginRefused for an origin that is not an https origin of a DNS name (label
  // "downloads origin"), and account::ArgumentError for a missing handler or one that follows
  // redirects. No log writer: nothing is logged. No refusal clock: TokenLife::SystemMonotonic. No
  // timer: base::StopTimer::Shared().
  DownloadsClient(std::string_view origin, std::int64_t build, std::shared_ptr<IDownloadCredential> credential,
                  std::shared_ptr<net::IHttpHandler> handler, LogWriter log = {},
                  account::TokenLife::MonoClock refusalClock = {}, std::shared_ptr<base::StopTimer> timer = {});
  ~DownloadsClient();
  DownloadsClient(const DownloadsClient&) = delete;
  DownloadsClient& operator=(const DownloadsClient&) = delete;

  // Scheme, host and port (none when it is 443), lower case: every request URL is this + a path.
  const std::string& Origin() const noexcept { return origin_; }
  std::int64_t Build() const noexcept { return build_; }

  // The channel's signed manifest as sent, at most MaxManifestBytes.
  std::vector<std::uint8_t> ManifestAsync(const std::string& channel, std::stop_token stop);
  // Exactly the chunk's bytes, inflated and verified. `sha256` must be 64 lower-case hex digits
  // and `size` within 0 to Manifest::MaxChunkSize (std::invalid_argument otherwise).
  std::vector<std::uint8_t> BlobAsync(const std::string& sha256, std::int32_t size, std::stop_token stop);

  // "/v1/channels/" + the channel escaped as URI data + "/manifest".
  static std::string ManifestPath(std::string_view channel);

 private:
  struct Range;
  struct Answer;
  class Exchange;
  enum class Into : std::int32_t;
  using Plan = std::function<Into(const net::HttpResponseHead& head)>;

  Answer SendOnce(const std::string& path, const std::string& label, const std::string& authorization,
                  std::stop_token caller, const std::optional<Range>& range, Filled* body, const Plan& plan);
  Answer SendAsync(const std::string& path, const std::string& label, std::stop_token caller,
                   const std::optional<Range>& range, Filled* body, const Plan& plan);
  std::optional<std::string> Credential(const std::optional<std::string>& refused, std::stop_token caller);
  std::string RefusedAsync(const Answer& answer, const std::string& label);
  void Log(const std::string& line);

  std::string origin_;
  std::int64_t build_;
  std::string buildText_;
  std::shared_ptr<IDownloadCredential> credential_;
  std::shared_ptr<net::IHttpHandler> handler_;
  std::unique_ptr<RefusalLog> refusals_;
  std::shared_ptr<base::StopTimer> timer_;
};

}  // namespace velkorand::launcher::core::updates
