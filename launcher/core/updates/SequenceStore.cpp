/*
 * Keeps one record per origin and channel in a list that mirrors a JSON file. An origin passes
 * through Key before it is stored or compared, so lookups rest on one spelling. The constructor
 * loads the list; Get then answers from memory, and Record changes the list before Write saves all
 * of it. Load splits failures in two: a file that can't be read turns writing off for this
 * object's life, while unusable content is dropped and overwritten by the next Record.
 */
#include "launcher/core/updates/SequenceStore.h"

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/net/Url.h"
#include "launcher/core/updates/Json.h"
#include "launcher/core/updates/ManifestJson.h"
#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {
namespace {

constexpr const char* Tag = "[INSTALL] ";

std::invalid_argument NotAnOrigin(std::string_view origin) {
  return std::invalid_argument(fmt::format("{} is not an absolute URI with a host", origin));
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes from 0x80 up pass here as parts of UTF-8 sequences; LowerInvariant later refuses malformed
// ones. The cast matters because plain char may be signed, which would make those bytes negative.
bool IsHostCharacter(char c) {
  static constexpr std::string_view allowed = "-._~!$&'()*+,;=%";
  return IsAlpha(c) || IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 || allowed.find(c) != std::string_view::npos;
}

bool IsIpLiteralCharacter(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Without a value the port stays in the key, since no number equals an empty optional.
std::optional<int> DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Lower case by the invariant (culture-free) mapping, code point by code point.
std::string LowerInvariant(std::string_view text, std::string_view origin) {
  std::string lowered;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t point = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &point);
    // A zero or negative length means malformed UTF-8. Going on would add nothing to the position,
    // or move it backwards.
    if (length <= 0) throw NotAnOrigin(origin);
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(point), encoded);
    lowered.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    // Advances by the bytes read, not written, because lower case can change the length: the
    // Kelvin sign takes three bytes and its lower case k takes one.
    at += static_cast<std::size_t>(length);
  }
  return lowered;
}

}  // namespace

std::string SequenceStore::Key(std::string_view origin) {
  const std::optional<net::UrlParts> parts = net::Url::Split(origin);
  if (!parts) throw NotAnOrigin(origin);
  const std::string scheme = LowerInvariant(parts->Scheme, origin);
  const std::string_view host = parts->Host;
  const std::string_view port = parts->Port.value_or("");
  if (host.starts_with('[')) {
    // At least one character must stand between the brackets: [] has size 2 and is refused, while
    // [::1] has size 5 and its inner ::1 is checked.
    if (host.size() < 3) throw NotAnOrigin(origin);
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!IsIpLiteralCharacter(c)) throw NotAnOrigin(origin);
    }
  } else {
    for (const char c : host) {
      if (!IsHostCharacter(c)) throw NotAnOrigin(origin);
    }
  }
  // The character loop accepts an empty host because it has nothing to reject, so this test is
  // needed.
  if (host.empty()) throw NotAnOrigin(origin);

  std::optional<int> portNumber;
  if (!port.empty()) {
    int value = 0;
    for (const char c : port) {
      if (!IsDigit(c)) throw NotAnOrigin(origin);
      value = value * 10 + (c - '0');
      // Testing after each digit keeps the number from overflowing: the value is at most 65535
      // before a step, so at most 655359 after it.
      if (value > 65535) throw NotAnOrigin(origin);
    }
    portNumber = value;
  }
  std::string key = fmt::format("{}://{}", scheme, LowerInvariant(host, origin));
  if (portNumber && portNumber != DefaultPort(scheme)) key += fmt::format(":{}", *portNumber);
  return key;
}

SequenceStore::SequenceStore(const std::string& folder, const files::Durable& durable, Log log)
    : path_(files::LauncherPaths::Join('/', folder, {FileName})), durable_(durable), log_(std::move(log)) {
  files::Durable::SweepTemporaries(folder, [](std::string_view name) { return name == FileName; });
  Load();
}

// All or nothing: one bad element throws and no entries are returned. Duplicates of an origin and
// channel are kept, and Get then answers with the first.
std::vector<SequenceStore::Entry> SequenceStore::Read(std::string_view bytes) {
  const nlohmann::ordered_json root = ManifestJson::Parse(bytes, std::string(FileName));
  const std::int64_t schema = Json::Long(root, "schema");
  if (schema != 1) throw std::invalid_argument(fmt::format("schema {} is not 1", schema));
  std::vector<Entry> entries;
  for (const nlohmann::ordered_json& element : Json::Get(root, "manifests", JsonKind::Array)) {
    Entry entry;
    // Normalised again on reading, so a differently spelled origin in the file still matches the
    // keys Get and Record compute.
    entry.Key = Key(Json::String(element, "base_url"));
    entry.Channel = Json::String(element, "channel");
    entry.Sequence = Json::Long(element, "sequence");
    entry.PayloadSha256 = Json::Hash(element, "payload_sha256");
    entries.push_back(std::move(entry));
  }
  return entries;
}

void SequenceStore::Load() {
  std::string bytes;
  try {
    bytes = base::RegularFile::Read(path_);
  } catch (const base::IoError& error) {
    // Writing stays allowed here, so the first Record can create the file.
    if (error.Code() == ENOENT || error.Code() == ENOTDIR) return;  // nothing accepted yet: nothing is wrong
    // A read that failed says nothing about what the file holds; replacing it with the empty
    // store would erase every other origin's and channel's record.
    mayWrite_ = false;
    if (log_) {
      log_(fmt::format("{}{} couldn't be read ({}): every manifest counts as new, and the file is left "
                       "as it is and not written in this run",
                       Tag, FileName, error.what()));
    }
    return;
  }
  try {
    // The assignment happens only after the whole file has parsed, so a failure can't leave half a
    // list.
    entries_ = Read(bytes);
  } catch (const ManifestRefusedException& error) {
    StartAfresh(error.what());
  } catch (const std::invalid_argument& error) {
    StartAfresh(error.what());
  }
}

// Changes memory only. The unusable file stays on disk until the next Record, because mayWrite_ is
// still true.
void SequenceStore::StartAfresh(const std::string& reason) {
  entries_.clear();
  // Failing open keeps the launcher usable, but it weakens the replay check until the next
  // record: say so.
  if (log_) {
    log_(fmt::format("{}the anti-rollback records in {} were unusable ({}) and were started afresh", Tag, FileName,
                     reason));
  }
}

std::optional<SeenManifest> SequenceStore::Get(std::string_view origin, std::string_view channel) const {
  const std::string key = Key(origin);
  for (const Entry& entry : entries_) {
    if (entry.Key == key && entry.Channel == channel) return SeenManifest{entry.Sequence, entry.PayloadSha256};
  }
  return std::nullopt;
}

// Doesn't compare sequences: a lower one replaces a higher one, so SequenceRule::Check has to come
// first.
void SequenceStore::Record(std::string_view origin, const std::string& channel, const std::string& payloadSha256,
                           std::int64_t sequence) {
  // Computed before the list is touched, so an invalid origin throws with the records unchanged.
  const std::string key = Key(origin);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.Key == key && entry.Channel == channel; });
  entries_.push_back({key, channel, payloadSha256, sequence});
  // When writing is off, or when Write throws, the new entry still counts in memory for later Get
  // calls.
  if (mayWrite_) Write();
}

// The member names must match those Read asks for, and the schema number the one it accepts.
void SequenceStore::Write() const {
  nlohmann::ordered_json manifests = nlohmann::ordered_json::array();
  for (const Entry& entry : entries_) {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    element["base_url"] = entry.Key;
    element["channel"] = entry.Channel;
    element["sequence"] = entry.Sequence;
    element["payload_sha256"] = entry.PayloadSha256;
    manifests.push_back(std::move(element));
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["schema"] = 1;
  document["manifests"] = std::move(manifests);
  const std::string text =
      base::JsonWriter::Write(document, base::JsonWriteOptions{true, base::JsonEscaping::Ascii, nullptr});
  durable_.WriteAtomically(path_, std::string_view(text));
}

}  // namespace velkorand::launcher::core::updates
