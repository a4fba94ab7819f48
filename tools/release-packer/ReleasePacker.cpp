/*
 * Packs a game folder and a launcher build into compressed chunks and one signed manifest. Pack
 * checks the request and settles the sequence, then FolderEntries walks the folders while
 * ChunkWriter stores chunks and counts them in the result. The payload built from those entries is
 * signed, read back through the launcher's own code and written last. A refusal before that step
 * leaves the channel's earlier manifest in place, though blobs already stored remain.
 */
#include "tools/release-packer/ReleasePacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher/core/account/Channels.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/ManifestEnvelope.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "tools/release-packer/Gzip.h"
#include "tools/service-kit/ReleaseLayout.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using launcher::core::files::Durable;

// The span views the text without copying it, so the text must outlive it.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the chunks of files into the blob store and lists them as manifest entries.
class ChunkWriter {
 public:
  // Keeps references to both, so the request and the result must outlive the writer.
  ChunkWriter(const PackRequest& request, PackResult& result) : request_(request), result_(result) {}

  // The name is the hash of the plain bytes, so the gzip level doesn't affect it, and a blob
  // packed earlier at another level is kept as it is.
  Json Chunk(std::string_view bytes) {
    const std::string sha = launcher::core::base::Sha256::Hex(bytes);
    const fs::path blob = ReleaseLayout::Blob(request_.Output, sha);
    // Equal chunks share one blob: a chunk that occurs twice in a new release adds two to Chunks
    // but one to NewBlobs.
    if (!fs::exists(blob)) {
      fs::create_directories(blob.parent_path());
      // The check above takes an existing blob for a complete one, so a half-written file must not
      // appear under this name.
      Durable::Default().WriteAtomically(blob.string(), Gzip::Compress(bytes, request_.Level));
      ++result_.NewBlobs;
    }
    ++result_.Chunks;
    return {{"size", bytes.size()}, {"sha256", sha}};
  }

  // A regular file from bytes held in memory.
  Json FromBytes(const std::string& path, std::string_view bytes, bool exec) {
    Json chunks = Json::array();
    // With a chunk size of 4, ten bytes give chunks of 4, 4 and 2, as substr shortens the last.
    // Empty input gives an empty chunk list.
    for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(request_.ChunkSize)) {
      chunks.push_back(Chunk(bytes.substr(at, static_cast<std::size_t>(request_.ChunkSize))));
    }
    return Finish(path, bytes.size(), launcher::core::base::Sha256::Hex(bytes), exec, std::move(chunks));
  }

  // A regular file read chunk by chunk, so that a large file never sits in memory whole.
  Json FromFile(const std::string& path, const fs::path& file, bool exec) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw launcher::core::base::IoError("can't read " + file.string(), errno);
    Json chunks = Json::array();
    launcher::core::base::Sha256 whole;
    std::string buffer(static_cast<std::size_t>(request_.ChunkSize), '\0');
    std::uint64_t size = 0;
    // The last, short read sets the stream's fail state but still delivers bytes, so they are
    // handled before the state is tested again. A file of exactly two chunks needs a third read,
    // which gets 0 and ends the loop.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      const std::string_view piece(buffer.data(), got);
      whole.Update(piece);
      chunks.push_back(Chunk(piece));
      // The size is summed from the bytes read, not asked of the file system, so it agrees with
      // the hashes made in the same pass.
      size += got;
    }
    // Reaching the end is the normal way out of the loop; only bad() tells of a real read error.
    if (in.bad()) throw launcher::core::base::IoError("can't read " + file.string(), EIO);
    return Finish(path, size, whole.FinishHex(), exec, std::move(chunks));
  }

 private:
  static Json Finish(const std::string& path, std::uint64_t size, const std::string& sha, bool exec, Json chunks) {
    Json entry = {{"path", path}, {"size", size}, {"sha256", sha}};
    // The key is written only for executables, so its absence means false.
    if (exec) entry["exec"] = true;
    entry["chunks"] = std::move(chunks);
    return entry;
  }

  const PackRequest& request_;
  PackResult& result_;
};

// The entries of a folder, in byte order of their paths; folders exist only through their files.
Json FolderEntries(const fs::path& folder, ChunkWriter& writer, const ReleasePacker::Log& log) {
  if (!fs::is_directory(folder)) throw PackRefused(folder.string() + " isn't a folder");
  std::vector<std::pair<std::string, fs::directory_entry>> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& entry = *it;
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    // is_directory follows links, so links are ruled out first. A link to a folder is then listed
    // as a link, and the iterator doesn't descend into it by default.
    if (!entry.is_symlink() && entry.is_directory()) {
      if (fs::is_empty(entry.path()) && log) log("[PACK] " + path + " is an empty folder: a release can't hold one");
      continue;
    }
    found.emplace_back(path, entry);
  }
  // Directory iteration has no defined order; sorting makes the same folder give the same list on
  // each run.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  Json entries = Json::array();
  for (const auto& [path, entry] : found) {
    // Links come first here too, because is_regular_file would look at the target and pack its
    // content instead of the link.
    if (entry.is_symlink()) {
      const fs::path target = fs::read_symlink(entry.path());
      // A relative target is recorded as it stands, without checking that it exists; an absolute
      // one would point outside the release on another machine.
      if (target.is_absolute()) throw PackRefused(path + " links to the absolute path " + target.string());
      entries.push_back({{"path", path}, {"symlink", target.generic_string()}});
    } else if (entry.is_regular_file()) {
      // Only the owner's execute bit decides; those of group and others are ignored.
      const bool exec = (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      entries.push_back(writer.FromFile(path, entry.path(), exec));
    } else {
      throw PackRefused(path + " is neither a file, a folder nor a link");
    }
  }
  return entries;
}

// A given sequence wins without a look at the output. Otherwise a channel with no manifest starts
// at 1, and one whose manifest has sequence 41 goes on with 42.
std::int64_t NextSequence(const PackRequest& request) {
  if (request.Sequence) return *request.Sequence;
  const fs::path existing = ReleaseLayout::Manifest(request.Output, request.Channel);
  if (!fs::exists(existing)) return 1;
  std::ifstream in(existing, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const auto read = launcher::core::updates::ManifestEnvelope::Read(BytesOf(text));
    return launcher::core::updates::Manifest::Parse(read.Payload).Sequence + 1;
  } catch (const launcher::core::updates::ManifestRefusedException& error) {
    // Starting again at 1 could put the sequence below one already published, so an unreadable
    // manifest stops the pack and the caller must choose.
    throw PackRefused("the channel's manifest in the output can't be read (" + std::string(error.what()) +
                      "): give the sequence");
  }
}

// Runs before anything is read or written, so a request refused here leaves the output untouched.
void CheckRequest(const PackRequest& request) {
  launcher::core::account::Channel channel{};
  if (!launcher::core::account::Channels::TryParse(request.Channel, channel)) {
    throw PackRefused("the channel " + request.Channel + " isn't one of internal, alpha, beta, test, live");
  }
  if (request.Platforms.empty()) throw PackRefused("no platform to pack for");
  // A size of 0 would keep the loop in FromBytes from advancing; the upper bound is the manifest
  // reader's own limit.
  if (request.ChunkSize < 1 || request.ChunkSize > launcher::core::updates::Manifest::MaxChunkSize) {
    throw PackRefused(fmt::format("a chunk is 1 to {} bytes", launcher::core::updates::Manifest::MaxChunkSize));
  }
  if (request.Level < 0 || request.Level > 9) throw PackRefused("the gzip level is 0 to 9");
  if (request.Keys.empty()) throw PackRefused("no signing key");
}

// The launcher's own reading of what was packed: a release it would refuse is never written.
void CheckAsTheLauncherWould(const std::string& payload, const std::string& envelope,
                             const std::vector<SigningKey>& keys, const ReleasePacker::Log& log) {
  using namespace launcher::core::updates;
  try {
    Manifest::Parse(BytesOf(payload));
    std::vector<TrustedKey> trusted;
    // The envelope is verified against the public halves of the keys that just signed it, so this
    // tests the signing and the format, not whether a shipped launcher knows the keys.
    for (const SigningKey& key : keys) trusted.push_back(TrustedKey::FromSubjectPublicKeyInfo(key.PublicDer));
    ManifestEnvelope::VerifiedPayload(BytesOf(envelope), trusted);
  } catch (const ManifestRefusedException& error) {
    throw PackRefused(std::string("the launcher would refuse this release: ") + error.what());
  }
  if (!log) return;
  const auto builtIn = BuiltInKeys::Release();
  // One signing key with a built-in key's id is enough. Finding none only logs a warning, so a
  // release for a build with other keys can still be packed.
  const bool trustedByThisBuild = std::any_of(keys.begin(), keys.end(), [&](const SigningKey& key) {
    return std::any_of(builtIn.begin(), builtIn.end(), [&](const TrustedKey& known) { return known.Id == key.Id; });
  });
  if (!trustedByThisBuild) log("[PACK] no signing key is one this launcher build trusts: it will refuse the manifest");
}

}  // namespace

std::string ReleasePacker::ExpiryText(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 10 print as 2026-11.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

PackResult ReleasePacker::Pack(const PackRequest& request, const Log& log) {
  CheckRequest(request);
  PackResult result;
  // Settled before the first blob is written, so an unreadable earlier manifest stops the pack
  // early.
  result.Sequence = NextSequence(request);
  ChunkWriter writer(request, result);

  Json gameFiles = FolderEntries(request.GameFolder, writer, log);
  result.Files = static_cast<int>(gameFiles.size());
  for (const auto& entry : gameFiles) {
    // Links have no size: they count in Files but add nothing to Bytes. The launcher's files enter
    // neither figure, although their chunks are counted by the writer.
    if (entry.contains("size")) result.Bytes += entry["size"].get<std::int64_t>();
  }
  Json launcherFiles = Json::array();
  if (request.LauncherFolder) {
    launcherFiles = FolderEntries(*request.LauncherFolder, writer, log);
  } else {
    // Without a folder the launcher is one file that holds the build number and a newline: build
    // 12 gives three bytes in one chunk, if the chunk size allows.
    launcherFiles.push_back(
        writer.FromBytes(request.LauncherLaunch, fmt::format("{}\n", request.LauncherBuild), false));
  }

  Json release = {
      {"min_launcher_build", request.MinLauncherBuild},
      {"launcher", {{"build", request.LauncherBuild}, {"launch", request.LauncherLaunch}, {"files", launcherFiles}}},
      {"game", {{"version", request.Version}, {"launch", request.Launch}, {"files", gameFiles}}}};
  Json payload = {{"schema", 1},
                  {"channel", request.Channel},
                  {"sequence", result.Sequence},
                  {"expires", ExpiryText(request.Expires)},
                  {"platforms", Json::object()}};
  // Each platform gets a full copy of the same release. The platform is the key, so one named
  // twice appears once.
  for (const std::string& platform : request.Platforms) payload["platforms"][platform] = release;

  // Serialised once: the signature covers these exact bytes, so signing, checking and the result
  // all use this one text.
  result.Payload = launcher::core::base::JsonWriter::Write(payload);
  const std::string envelope = ReleaseSigner::Envelope(result.Payload, request.Keys);
  CheckAsTheLauncherWould(result.Payload, envelope, request.Keys, log);

  result.Manifest = ReleaseLayout::Manifest(request.Output, request.Channel);
  fs::create_directories(result.Manifest.parent_path());
  // Comes after the chunks are stored, so a reader who gets the new manifest finds the blobs it
  // names.
  Durable::Default().WriteAtomically(result.Manifest.string(), envelope);
  return result;
}

}  // namespace velkorand::tools
