/*
 * Fetches manifests and blobs by GET and turns failed answers into exceptions that tell the caller
 * what to do next. ManifestAsync and BlobAsync each supply a buffer and a plan; SendAsync gets the
 * credential and repeats the request once after a 401; SendOnce runs one transfer through an
 * Exchange, which asks the plan where the body goes as soon as the head arrives. Buffers hold one
 * byte more than their limit, so a count above the limit shows an oversized body without reading
 * the rest. BlobAsync keeps its buffer across attempts and resumes after the bytes it already
 * holds.
 */
#include "launcher/core/updates/DownloadsClient.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/updates/Blob.h"
#include "launcher/core/updates/ChannelNotGrantedException.h"
#include "launcher/core/updates/ChunkRefusedException.h"
#include "launcher/core/updates/DownloadUnauthorizedException.h"
#include "launcher/core/updates/DownloadUnavailableException.h"
#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/SequenceStore.h"

namespace velkorand::launcher::core::updates {
namespace {

// The log gets these templates in place of the real path, so its lines name neither the channel
// nor the blob.
constexpr const char* kManifestRoute = "/v1/channels/{channel}/manifest";
constexpr const char* kBlobRoute = "/v1/blobs/{sha256}";
constexpr const char* kTimerName = "TimedOut";

bool IsSha256(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string Prefix(const std::string& label) { return "[DOWNLOADS] GET " + label; }

// A Content-Range value: "bytes first-last/complete", "bytes first-last/*" or "bytes */complete".
struct ContentRange {
  std::optional<std::int64_t> First;
  std::optional<std::int64_t> Complete;
};

// The whole text must be one non-negative number: "12x" fails because parsing has to stop at the
// very end, and a value too large for 64 bits fails through the error code. The sign is checked
// first because from_chars would accept a minus.
std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ContentRange> ParseContentRange(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  constexpr std::string_view unit = "bytes";
  // The length must exceed the unit's, so that a character is left for front() below. Setting bit
  // 0x20 lowers an ASCII letter, so "Bytes" matches too.
  if (text.size() <= unit.size() ||
      !std::equal(unit.begin(), unit.end(), text.begin(), [](char u, char c) { return u == (c | 0x20); })) {
    return std::nullopt;
  }
  text.remove_prefix(unit.size());
  if (text.front() != ' ') return std::nullopt;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = text.substr(0, slash);
  const std::string_view complete = text.substr(slash + 1);
  ContentRange parsed;
  if (complete != "*") {
    parsed.Complete = Number(complete);
    if (!parsed.Complete) return std::nullopt;
  }
  if (range == "*") {
    if (!parsed.Complete) return std::nullopt;
    return parsed;
  }
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  parsed.First = Number(range.substr(0, dash));
  const std::optional<std::int64_t> last = Number(range.substr(dash + 1));
  if (!parsed.First || !last || *last < *parsed.First) return std::nullopt;
  return parsed;
}

DownloadUnavailableException Unexpected(const net::HttpResponseHead& head) {
  return DownloadUnavailableException(fmt::format("downloads answered {} {}", head.Status, head.Reason));
}

}  // namespace

// A resumed request: the bytes from Offset on, only if the blob is still the entity named.
struct DownloadsClient::Range {
  std::int64_t Offset = 0;
  std::string EntityTag;
};

// Where an answer's body goes, decided when its head arrives.
enum class DownloadsClient::Into : std::int32_t {
  Body = 0,     // the call's buffer, from its count on
  Refusal = 1,  // the refusal buffer, for the error word
  Nothing = 2,  // not read: the head says all there is
};

// One answer as the call sees it once its transfer has ended.
struct DownloadsClient::Answer {
  net::HttpResponseHead Head;
  Into Went = Into::Nothing;
  std::shared_ptr<Filled> Refusal;  // the refusal body when Went is Refusal
  // A cut-off while the body arrived (an I/O error or the inactivity limit); null otherwise.
  std::exception_ptr CutOff;
};

// The sink of one transfer: routes the body where the plan says and never takes more than the
// buffer can hold, stopping the transfer once the buffer is full. The head and every KiB of body
// restart the inactivity watch: a server that trickles a byte now and then holds a transfer open
// as surely as a silent one, so fewer bytes than that in the watch's window count as a stall.
class DownloadsClient::Exchange final : public net::IHttpSink {
 public:
  Exchange(Filled* body, const Plan& plan, base::StopTimer::Watch& watch) : body_(body), plan_(plan), watch_(watch) {}

  bool OnHead(const net::HttpResponseHead& head) override {
    watch_.Restart();
    answer_.Head = head;
    headSeen_ = true;
    // A 401 never reaches the plan: its body goes to a buffer of its own, and the call's buffer
    // keeps its count, so SendAsync can repeat the same request, range included.
    answer_.Went = head.Status == 401 ? Into::Refusal : plan_(head);
    if (answer_.Went == Into::Refusal) answer_.Refusal = std::make_shared<Filled>(MaxRefusalBytes);
    target_ = answer_.Went == Into::Body ? body_ : answer_.Went == Into::Refusal ? answer_.Refusal.get() : nullptr;
    // False ends the transfer when there is nowhere to put a body; SendOnce doesn't treat that as
    // a failure.
    return target_ != nullptr;
  }

  bool OnData(std::span<const std::uint8_t> bytes) override {
    sinceRestart_ += bytes.size();
    if (sinceRestart_ >= DownloadsClient::StallBytes) {
      watch_.Restart();
      sinceRestart_ = 0;
    }
    if (target_ == nullptr) return false;
    // For a limit of 10 the Length is 11: with 8 held and 5 arriving, 3 are copied, Count becomes
    // 11 and the transfer stops. A body of exactly 10 leaves Count below Length and runs to its
    // own end.
    const std::size_t room = static_cast<std::size_t>(target_->Length - target_->Count);
    const std::size_t taken = std::min(room, bytes.size());
    if (taken > 0) std::memcpy(target_->Array.get() + target_->Count, bytes.data(), taken);
    target_->Count += static_cast<std::int32_t>(taken);
    return target_->Count < target_->Length;
  }

  bool HeadSeen() const noexcept { return headSeen_; }
  Answer& Result() noexcept { return answer_; }

 private:
  Filled* body_;
  // The plan and the watch belong to the caller and must outlive the exchange.
  const Plan& plan_;
  base::StopTimer::Watch& watch_;
  Answer answer_;
  Filled* target_ = nullptr;
  bool headSeen_ = false;
  std::size_t sinceRestart_ = 0;
};

// The array is left uninitialised, so only its first Count bytes may be read. One is added to the
// limit, which must therefore be below the largest std::int32_t.
DownloadsClient::Filled::Filled(std::int32_t most)
    : Array(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(most) + 1)), Length(most + 1) {}

DownloadsClient::DownloadsClient(std::string_view origin, std::int64_t build,
                                 std::shared_ptr<IDownloadCredential> credential,
                                 std::shared_ptr<net::IHttpHandler> handler, LogWriter log,
                                 account::TokenLife::MonoClock refusalClock, std::shared_ptr<base::StopTimer> timer)
    : build_(build), buildText_(fmt::format("{}", build)), credential_(std::move(credential)) {
  origin_ = SequenceStore::Key(account::AccountClient::CheckOrigin(origin, "downloads origin"));
  if (handler == nullptr) throw account::ArgumentError("handler", "the downloads client needs a handler");
  // A redirect has to arrive as an answer, where the plans count it as a refusal; a handler that
  // followed it would hide it from them.
  if (handler->FollowsRedirects()) throw account::ArgumentError("handler", "the handler follows redirects");
  if (credential_ == nullptr) throw account::ArgumentError("credential", "the downloads client needs a credential");
  handler_ = std::move(handler);
  // Without a log writer refusals_ stays null and Log does nothing.
  if (log) refusals_ = std::make_unique<RefusalLog>(std::move(log), std::move(refusalClock));
  timer_ = timer ? std::move(timer) : base::StopTimer::Shared();
}

DownloadsClient::~DownloadsClient() = default;

std::string DownloadsClient::ManifestPath(std::string_view channel) {
  // As URI data: the unreserved characters stay, every other byte is %XX.
  std::string escaped;
  for (const char c : channel) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    // The cast keeps bytes above 0x7F from turning negative. "beta/1" becomes "beta%2F1", so a
    // slash in a channel's name can't add a path segment.
    escaped += unreserved ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return "/v1/channels/" + escaped + "/manifest";
}

void DownloadsClient::Log(const std::string& line) {
  if (refusals_) refusals_->Write(line);
}

// One transfer with one credential. It throws base::Cancelled when the caller's stop ended it and
// DownloadUnavailableException when no head came. Once a head has arrived, a failure is returned
// in CutOff instead, so the caller can judge the status and keep the partial body.
DownloadsClient::Answer DownloadsClient::SendOnce(const std::string& path, const std::string& label,
                                                  const std::string& authorization, std::stop_token caller,
                                                  const std::optional<Range>& range, Filled* body, const Plan& plan) {
  net::HttpRequest request;
  request.Method = "GET";
  request.Url = origin_ + path;
  request.Headers.push_back({"X-Launcher-Build", buildText_});
  request.Headers.push_back({"Authorization", authorization});
  if (range) {
    // With 500 bytes held this asks for "bytes=500-", the byte at offset 500 and all after it.
    // If-Range makes the server send the whole blob with a 200 when its entity has another tag, so
    // parts of two entities aren't joined.
    request.Headers.push_back({"Range", fmt::format("bytes={}-", range->Offset)});
    request.Headers.push_back({"If-Range", range->EntityTag});
  }
  request.Version = net::HttpVersion::Http2;
  request.Timeout = net::HttpRequest::NoTimeout;  // the inactivity watch ends a stalled transfer

  // This transfer's own stop: the caller's and the inactivity watch's, told apart afterwards.
  std::stop_source own;
  // Declared after the stop source it uses, so it is unregistered before that source goes away. If
  // the caller has already stopped, it runs right here.
  std::stop_callback link(caller, [&own] { own.request_stop(); });
  base::StopTimer::Watch watch = timer_->Arm(own, Inactivity);
  Exchange exchange(body, plan, watch);

  net::HttpResult sent;
  std::string failureName;
  std::exception_ptr cause;
  try {
    sent = handler_->Send(request, exchange, own.get_token());
  } catch (const base::Cancelled&) {
    // Both stops surface as Cancelled; when the caller didn't ask for it, the watch did, and it
    // counts as a timeout.
    if (caller.stop_requested()) throw;
    failureName = kTimerName;
    cause = std::make_exception_ptr(base::IoError(fmt::format("no data came for {} s", Inactivity.count())));
  } catch (const base::IoError& error) {
    if (caller.stop_requested()) throw base::Cancelled();
    failureName = "IoError";
    cause = std::current_exception();
  }
  // The handler may also report a stop in its result instead of throwing. A transfer that ended
  // without a failure keeps its answer even if the caller stopped meanwhile.
  if (caller.stop_requested() && (!failureName.empty() || sent.Failure != net::HttpFailure::None)) {
    throw base::Cancelled();
  }
  // StoppedBySink is the exchange's own doing, on a full buffer or a body nobody wants, so it
  // isn't a cut-off.
  if (failureName.empty() && sent.Failure != net::HttpFailure::None && sent.Failure != net::HttpFailure::StoppedBySink) {
    failureName = sent.FailureName();
    cause = sent.Cause ? sent.Cause : std::make_exception_ptr(base::IoError(sent.Message));
  }

  if (!failureName.empty() && !exchange.HeadSeen()) {
    Log(Prefix(label) + ": no answer (" + failureName + ")");
    throw DownloadUnavailableException("downloads can't be reached (" + failureName + ")", cause);
  }
  Answer answer = std::move(exchange.Result());
  if (!failureName.empty()) answer.CutOff = cause;
  return answer;
}

// `refused` is empty on the first request and holds the value just turned down on the second. A
// credential too malformed to send is reported like a missing one, as
// DownloadUnauthorizedException.
std::optional<std::string> DownloadsClient::Credential(const std::optional<std::string>& refused,
                                                       std::stop_token caller) {
  try {
    return credential_->GetAsync(refused, std::move(caller));
  } catch (const std::invalid_argument& malformed) {
    throw DownloadUnauthorizedException(std::string("the download credential can't be sent: ") + malformed.what());
  }
}

// At most two transfers, both with the same range, buffer and plan. Statuses other than 401,
// errors among them, go back to the caller unjudged.
DownloadsClient::Answer DownloadsClient::SendAsync(const std::string& path, const std::string& label,
                                                   std::stop_token caller, const std::optional<Range>& range,
                                                   Filled* body, const Plan& plan) {
  const std::optional<std::string> first = Credential(std::nullopt, caller);
  if (!first) throw DownloadUnauthorizedException("no download credential: sign in");
  Answer answer = SendOnce(path, label, *first, caller, range, body, plan);
  if (answer.Head.Status != 401) return answer;

  RefusedAsync(answer, label);
  // The refused value is passed along so that the source knows which credential no longer works.
  const std::optional<std::string> second = Credential(first, caller);
  if (!second) throw DownloadUnauthorizedException("downloads refused the credential, and there is no new one: sign in");
  answer = SendOnce(path, label, *second, caller, range, body, plan);
  if (answer.Head.Status != 401) return answer;

  RefusedAsync(answer, label);
  throw DownloadUnauthorizedException("downloads refused the credential twice: sign in");
}

// Finds the error word in a refusal's JSON body, as in {"error":"channel_not_granted"}, logs the
// status with it and returns it, or an empty string when there is none.
std::string DownloadsClient::RefusedAsync(const Answer& answer, const std::string& label) {
  std::optional<std::string> raw;
  const Filled* body = answer.Refusal.get();
  // A cut-off body, or one that reached the spare byte past the limit, is incomplete and isn't
  // parsed.
  if (body != nullptr && !answer.CutOff && body->Count <= MaxRefusalBytes) {
    const auto bytes = body->Bytes();
    // The last argument turns parse exceptions off: malformed JSON gives a discarded value, which
    // is not an object and so leaves no word.
    const nlohmann::json root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_object()) {
      const auto error = root.find("error");
      if (error != root.end() && error->is_string()) raw = error->get<std::string>();
    }
  }
  const std::string word = account::AccountClient::Word(raw);
  if (word.empty()) {
    Log(fmt::format("{}: {}, no error word", Prefix(label), answer.Head.Status));
  } else {
    Log(fmt::format("{}: {} {}", Prefix(label), answer.Head.Status, word));
  }
  return word;
}

std::vector<std::uint8_t> DownloadsClient::ManifestAsync(const std::string& channel, std::stop_token stop) {
  Filled body(MaxManifestBytes);
  const Plan plan = [](const net::HttpResponseHead& head) { return head.Status == 200 ? Into::Body : Into::Refusal; };
  const Answer answer = SendAsync(ManifestPath(channel), kManifestRoute, stop, std::nullopt, &body, plan);
  if (answer.Head.Status == 200) {
    // An oversized body never shows up as cut off, since the exchange stopped it itself; it is
    // caught by the count below.
    if (answer.CutOff) throw DownloadUnavailableException("the manifest's download was cut off", answer.CutOff);
    if (body.Count > MaxManifestBytes) {
      throw DownloadUnavailableException(fmt::format("the manifest is over {} bytes", MaxManifestBytes));
    }
    const auto bytes = body.Bytes();
    return {bytes.begin(), bytes.end()};
  }
  const std::string word = RefusedAsync(answer, kManifestRoute);
  // Both the status and the word must match; a 403 with another word is an unexpected answer.
  if (answer.Head.Status == 403 && word == "channel_not_granted") throw ChannelNotGrantedException(channel);
  throw Unexpected(answer.Head);
}

std::vector<std::uint8_t> DownloadsClient::BlobAsync(const std::string& sha256, std::int32_t size,
                                                     std::stop_token stop) {
  // The name goes into the path and the entity tag unescaped, which this check makes possible.
  if (!IsSha256(sha256)) throw std::invalid_argument("a blob is named by 64 lower-case hex digits");
  if (size < 0 || size > Manifest::MaxChunkSize) throw std::invalid_argument("a chunk's size is out of range");
  const std::int64_t bound = Blob::CompressedBound(size);
  Filled body(static_cast<std::int32_t>(bound));
  const std::string path = "/v1/blobs/" + sha256;
  const std::string entityTag = "\"" + sha256 + "\"";

  for (int attempt = 0;; ++attempt) {
    // The count before this transfer, kept apart because the plan and the arriving bytes change
    // body.Count.
    const std::int32_t held = body.Count;
    bool startValid = false;
    const Plan plan = [&](const net::HttpResponseHead& head) {
      // Nothing lies past the bytes held, which may mean the blob is already complete; the length
      // is compared after the transfer.
      if (head.Status == 416 && held > 0) return Into::Nothing;
      if (head.Status == 200) {
        body.Count = 0;  // the whole body again: what was held is overwritten from the start
        return Into::Body;
      }
      if (head.Status == 206) {
        const std::optional<ContentRange> range = ParseContentRange(head.Header("Content-Range"));
        // The part must begin exactly where the held bytes end, or appending it would leave a gap
        // or repeat bytes. An empty First never equals held.
        startValid = held > 0 && range && range->First == held;
        return startValid ? Into::Body : Into::Nothing;
      }
      return Into::Refusal;
    };
    std::optional<Range> range;
    // The first attempt, and one that follows a reset to zero, asks for the whole blob.
    if (held > 0) range = Range{held, entityTag};

    const Answer answer = SendAsync(path, kBlobRoute, stop, range, &body, plan);
    std::exception_ptr cutOff;
    const int status = answer.Head.Status;
    if (status == 416 && held > 0) {
      const std::optional<ContentRange> contentRange = ParseContentRange(answer.Head.Header("Content-Range"));
      if (contentRange && contentRange->Complete == held) break;
      body.Count = 0;
      cutOff = std::make_exception_ptr(base::IoError("the blob's length changed"));
    } else if (status == 200 || (status == 206 && startValid)) {
      // A full buffer ends the loop here as well, since it leaves no cut-off; the check after the
      // loop refuses it.
      if (!answer.CutOff) break;
      cutOff = answer.CutOff;
    } else if (status == 206) {
      // A part with the wrong start is not retried.
      throw Unexpected(answer.Head);
    } else {
      RefusedAsync(answer, kBlobRoute);
      throw Unexpected(answer.Head);
    }
    // Only cut-offs and a changed length get here. Attempts count from zero, so the last is
    // BlobAttempts - 1, and its cut-off becomes the cause.
    if (attempt == BlobAttempts - 1) {
      throw DownloadUnavailableException(fmt::format("blob {} was cut off {} times", sha256, BlobAttempts), cutOff);
    }
  }
  // Count can be at most bound + 1. The flag is false because the size was refused, not the hash.
  if (body.Count > bound) {
    throw ChunkRefusedException(fmt::format("blob {} takes more than {} compressed bytes", sha256, bound), false);
  }
  return Blob::Decode(body.Bytes(), sha256, size);
}

}  // namespace velkorand::launcher::core::updates
