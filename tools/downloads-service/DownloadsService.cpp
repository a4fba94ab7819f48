/*
 * Serves channel manifests and blobs from a release root over GET and HEAD to holders of signed
 * download tokens. Handle lets the answer switch deal with control requests first, then works out
 * the real answer and delivers it together with any armed one. Both routes check the token before
 * they touch the disk. The mutex covers just the origin and the two counters, so file reads and
 * token checks run outside it.
 */
#include "tools/downloads-service/DownloadsService.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <fstream>

#include <fmt/format.h>

#include "tools/service-kit/Jwt.h"
#include "tools/service-kit/ReleaseLayout.h"
#include "tools/service-kit/WireAnswers.h"

namespace velkorand::tools {
namespace {

constexpr std::string_view kManifestPrefix = "/v1/channels/";
constexpr std::string_view kManifestSuffix = "/manifest";
constexpr std::string_view kBlobPrefix = "/v1/blobs/";

// Nothing comes back only when the file can't be opened; an empty file gives an empty string. The
// whole content is held in memory.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A channel id as it may stand in a path: the launcher's ids are plain lower-case words.
bool IsChannelSegment(std::string_view text) {
  // With only a to z allowed, the name can hold no dot or separator, so the path built from it
  // can't leave its place under the root.
  return !text.empty() && text.size() <= 32 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
}

// The offset of "bytes=N-" or "bytes=N-M" (the end is ignored: the client always asks for the rest).
std::optional<std::size_t> RangeStart(std::string_view range) {
  // "bytes=500-" gives 500. A suffix range such as "bytes=-500", a list such as "bytes=0-9,20-29"
  // and a number with stray characters before the dash give nothing, and Blob then sends the whole
  // content.
  constexpr std::string_view unit = "bytes=";
  if (range.substr(0, unit.size()) != unit) return std::nullopt;
  range.remove_prefix(unit.size());
  const auto dash = range.find('-');
  if (dash == std::string_view::npos || dash == 0 || range.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  const auto [end, error] = std::from_chars(range.data(), range.data() + dash, start);
  if (error != std::errc() || end != range.data() + dash) return std::nullopt;
  return start;
}

}  // namespace

DownloadsService::DownloadsService(std::filesystem::path root, std::vector<std::uint8_t> tokenKey, Log log, Clock clock)
    : root_(std::move(root)), key_(std::move(tokenKey)), log_(std::move(log)), clock_(std::move(clock)) {
  // The same clock dates the answers and decides whether a token has expired.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void DownloadsService::SetOrigin(const std::string& origin) {
  std::lock_guard lock(mutex_);
  // Kept in the form OriginKey gives, because Refused puts the token's audience through the same
  // function before comparing.
  origin_ = WireAnswers::OriginKey(origin);
}

int DownloadsService::Served(const std::string& route) const {
  std::lock_guard lock(mutex_);
  return route == "manifest" ? manifests_ : route == "blob" ? blobs_ : 0;
}

void DownloadsService::Handle(const ServerRequest& request, HttpExchange& exchange) {
  if (answers_.HandleControl(request, exchange)) return;
  // The real answer is worked out even when an armed one is waiting, so the counters also rise for
  // requests whose answer is then altered.
  const auto armed = answers_.Take(request);
  ServerAnswer answer = Answer(request);
  answer.With("Date", WireAnswers::HttpDate(clock_()));
  // An armed status of 0 means the real status stands, and the log line follows that rule.
  const int status = armed && armed->Status != 0 ? armed->Status : answer.Status;
  if (log_) log_(fmt::format("[DOWNLOADS] {} {}: {}", request.Method, request.Path, status));
  AnswerSwitch::Deliver(exchange, std::move(answer), armed);
}

ServerAnswer DownloadsService::Answer(const ServerRequest& request) {
  if (request.Method != "GET" && request.Method != "HEAD") return WireAnswers::Refusal(405, "method_not_allowed");
  std::string_view path = request.Path;
  if (path.substr(0, kBlobPrefix.size()) == kBlobPrefix) {
    return Blob(request, std::string(path.substr(kBlobPrefix.size())));
  }
  if (path.substr(0, kManifestPrefix.size()) == kManifestPrefix && path.size() > kManifestSuffix.size() &&
      path.substr(path.size() - kManifestSuffix.size()) == kManifestSuffix) {
    path.remove_prefix(kManifestPrefix.size());
    path.remove_suffix(kManifestSuffix.size());
    return Manifest(request, std::string(path));
  }
  return WireAnswers::Refusal(404, "not_found");
}

// Returns the refusal to send, or nothing when the token holds. The channel list is filled only on
// success; Blob passes null because it doesn't look at channels.
std::optional<ServerAnswer> DownloadsService::Refused(const ServerRequest& request,
                                                      std::vector<std::string>* channels) {
  const std::string token = WireAnswers::BearerOf(request);
  if (token.empty()) {
    ServerAnswer answer = WireAnswers::Refusal(401, "token_missing");
    return answer.With("WWW-Authenticate", "Bearer realm=\"downloads\"");
  }
  const auto claims = Jwt::Verify(token, key_);
  // Copied under the lock, so the comparison below doesn't hold it.
  std::string origin;
  {
    std::lock_guard lock(mutex_);
    origin = origin_;
  }
  // A claim that is missing or not a string reads as empty text, so an odd token is refused
  // instead of throwing.
  const auto text = [&](const char* name) {
    return claims && claims->contains(name) && (*claims)[name].is_string() ? (*claims)[name].get<std::string>()
                                                                           : std::string();
  };
  if (!claims || text("typ") != "download" || WireAnswers::OriginKey(text("aud")) != origin) {
    return WireAnswers::Refusal(401, "token_invalid");
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  // Indexing a const JSON object with an absent key is undefined, hence the test first. A missing
  // expiry becomes null, fails the integer test and counts as expired.
  const auto& expiry = claims->contains("exp") ? (*claims)["exp"] : nlohmann::ordered_json();
  // The expiry second itself is already too late: with an expiry of 1000, the token works at 999
  // and not at 1000.
  if (!expiry.is_number_integer() || expiry.get<std::int64_t>() <= now) {
    return WireAnswers::Refusal(401, "token_expired");
  }
  if (channels != nullptr && claims->contains("channels") && (*claims)["channels"].is_array()) {
    for (const auto& channel : (*claims)["channels"]) {
      if (channel.is_string()) channels->push_back(channel.get<std::string>());
    }
  }
  return std::nullopt;
}

ServerAnswer DownloadsService::Manifest(const ServerRequest& request, const std::string& channel) {
  std::vector<std::string> granted;
  if (auto refused = Refused(request, &granted)) return *refused;
  if (!IsChannelSegment(channel)) return WireAnswers::Refusal(404, "channel_not_found");
  // Grants are compared before the disk is read, so a channel outside the token gets 403 whether
  // or not it exists.
  if (std::find(granted.begin(), granted.end(), channel) == granted.end()) {
    return WireAnswers::Refusal(403, "channel_not_granted");
  }
  const auto bytes = ReadFile(ReleaseLayout::Manifest(root_, channel));
  if (!bytes) return WireAnswers::Refusal(404, "channel_not_found");
  {
    // Counted only once the file has been read, so refusals and missing manifests don't show in
    // Served.
    std::lock_guard lock(mutex_);
    ++manifests_;
  }
  ServerAnswer answer = ServerAnswer::Json(200, *bytes);
  // A channel's manifest can change under the same path, so caches must not keep it.
  return answer.With("Cache-Control", "no-store");
}

ServerAnswer DownloadsService::Blob(const ServerRequest& request, const std::string& sha256) {
  if (auto refused = Refused(request, nullptr)) return *refused;
  if (!ReleaseLayout::IsSha256(sha256)) return WireAnswers::Refusal(404, "blob_not_found");
  const auto bytes = ReadFile(ReleaseLayout::Blob(root_, sha256));
  if (!bytes) return WireAnswers::Refusal(404, "blob_not_found");
  {
    std::lock_guard lock(mutex_);
    ++blobs_;
  }
  // The hash that names the blob doubles as its entity tag, so a client can resume against the
  // same content.
  const std::string tag = "\"" + sha256 + "\"";
  const auto range = request.Header("Range");
  const auto ifRange = request.Header("If-Range");
  const auto start = range ? RangeStart(*range) : std::nullopt;
  // A range is honoured only for the same blob: an If-Range naming another tag gets it all.
  if (!start || (ifRange && *ifRange != tag)) {
    ServerAnswer whole = ServerAnswer::Text(200, *bytes);
    return whole.With("Content-Type", "application/octet-stream").With("ETag", tag).With("Accept-Ranges", "bytes");
  }
  // For a blob of 100 bytes, offset 99 still gives one byte and 100 is refused. An empty blob
  // refuses every offset, which also keeps the size minus one below from wrapping.
  if (*start >= bytes->size()) {
    ServerAnswer beyond = ServerAnswer::Text(416);
    return beyond.With("Content-Range", fmt::format("bytes */{}", bytes->size())).With("ETag", tag);
  }
  // "bytes=400-" on a blob of 1000 bytes sends 600 bytes marked "bytes 400-999/1000".
  ServerAnswer part = ServerAnswer::Text(206, bytes->substr(*start));
  return part.With("Content-Type", "application/octet-stream")
      .With("ETag", tag)
      .With("Content-Range", fmt::format("bytes {}-{}/{}", *start, bytes->size() - 1, bytes->size()));
}

}  // namespace velkorand::tools
