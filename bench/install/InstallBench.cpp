// The install benchmark: a 1 GiB synthetic game release (half random, half compressible, 4 MiB
// chunks) packed by the release packer and served by nginx over HTTPS with HTTP/2 on loopback,
// with the download token checked in nginx's configuration. Side by side in one run:
//   1. the disk's own write rate with fsync (dd conv=fsync) of the bytes each install writes;
//   2. a fresh install by the launcher's installer (wall time, peak RSS, bytes fetched), beside
//      a standard-tools peer: curl --parallel over HTTP/2 for every blob (also timed alone, the
//      fetch being the bound of any install), then per file gzip -d | sha256sum for each blob
//      while the files are assembled, files in parallel;
//   3. an update to a second release sharing 90% of its chunks (chunks and bytes fetched, time);
//   4. the installer's verification of the installed tree against two peers hashing one file per
//      process in parallel: sha256sum, and openssl dgst -sha256 (the launcher's own SHA code);
//   5. the repair of one damaged chunk (the whole version rebuilt into a new folder);
//   6. a release of 20,000 files of 1 to 64 KiB installed afresh, against curl of one tar of the
//      same files piped into tar -x, then sync.
// The results are reported, not asserted; each target closes the output with its bound.
//
// Each installer run is this program started again with --child, so that its peak RSS is its own.
// The work folder (--work=DIR) keeps the packed releases between runs; each measurement is made
// --rounds=N times (3 by default) and the ratios take the best round of each.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "launcher/core/updates/GameInstaller.h"
#include "launcher/core/updates/IDownloadCredential.h"
#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/SequenceStore.h"
#include "tools/release-packer/ReleasePacker.h"

// POSIX leaves this declaration to the program. Children get the environment through it, including
// the start time that Run sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace updates = velkorand::launcher::core::updates;
using Clock = std::chrono::steady_clock;

// The same token is checked in the nginx configuration, sent by TokenCredential and passed to
// curl, so all three must keep using this constant.
constexpr const char* kToken = "bench-download-token";
// WriteRelease generates content in steps of this size and the packer gets it as its chunk size,
// so a changed step becomes a changed chunk. RepairOneChunk computes its offset from it too.
constexpr std::int64_t kChunk = 4 * 1024 * 1024;
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr int kManyFiles = 20000;
constexpr const char* kLayoutMark = "layout-4";  // bump when the synthetic releases change

// ---- processes ----

struct Finished {
  // The exit code, or 128 plus the signal number for a child that was killed: SIGKILL (9) gives
  // 137.
  int Status = -1;
  double Seconds = 0;
  long PeakRssKiB = 0;
  double CpuSeconds = 0;  // user and system time: the work done, which a busy disk doesn't hide
};

// Starts a program found through PATH and blocks until it ends. A failing exit is returned in
// Status for the caller to check; an exception means that the program couldn't be started or
// waited for. With `quiet` only standard output is dropped, so error messages still show.
Finished Run(const std::vector<std::string>& argv, bool quiet = false) {
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn. The const_cast is there because
  // posix_spawnp takes pointers to non-const characters, though it doesn't change them.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  // The child says when it began and ended its work against this moment (the steady clock is the
  // system's monotonic one, the same in every process).
  ::setenv("VELKORAND_BENCH_SPAWNED",
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()).c_str(),
           1);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("can't start " + argv[0]);
  int status = 0;
  // wait4 reports the usage of this child along with the descendants it waited for. For a shell
  // script that means CPU time summed over its commands, but the peak RSS of the largest single
  // process.
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    // A signal can interrupt the wait without the child having ended, so EINTR just waits again.
    if (errno != EINTR) throw std::runtime_error("can't wait for " + argv[0]);
  }
  Finished finished;
  finished.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (argv.size() > 1 && argv[1] == "--child") std::fprintf(stderr, "  %s: %.3f s reaped\n", argv[2].c_str(), finished.Seconds);
  // Linux gives ru_maxrss in KiB, which PeakRss and the counters divide by 1024 to get MiB.
  finished.PeakRssKiB = usage.ru_maxrss;
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  finished.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return finished;
}

Finished Shell(const std::string& script) { return Run({"/bin/sh", "-c", script}); }

// Inside single quotes the shell leaves spaces and dollar signs in a path alone.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// ---- the synthetic releases ----

// A fast generator of the same bytes for the same seed.
class Noise {
 public:
  // An xorshift generator whose state is zero yields zeros forever; the + 1 makes seed 0 start
  // from 1 instead.
  explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Writes whole 8-byte words and leaves a shorter tail untouched. The callers pass zero-filled
  // strings, so a 1029-byte file ends in five zero bytes.
  void Fill(std::string& bytes) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t value = Next();
      std::memcpy(bytes.data() + i, &value, 8);
    }
  }

 private:
  std::uint64_t state_;
};

// Text-like bytes that gzip shrinks about fourfold.
void FillCompressible(std::string& bytes, std::uint64_t seed) {
  static const std::vector<std::string> words = {"velkorand ", "shard ", "ember ", "tower ", "quest ",
                                                 "relay ", "0.43 ", "frame ", "level\n", "npc ", "glyph ",
                                                 "route ", "\"id\": ", "42, ", "texture "};
  Noise noise(seed);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // One draw serves three choices: its remainder picks the word, the bits from 32 up decide
    // whether an extra letter follows (one time in 11), and the bits from 40 up pick that letter.
    const std::uint64_t pick = noise.Next();
    const std::string& word = words[pick % words.size()];
    // The last word is cut so that the buffer is filled exactly and never overrun.
    const std::size_t n = std::min(word.size(), bytes.size() - at);
    std::memcpy(bytes.data() + at, word.data(), n);
    at += n;
    if ((pick >> 32) % 11 == 0 && at < bytes.size()) bytes[at++] = static_cast<char>('a' + (pick >> 40) % 26);
  }
}

struct SyntheticFile {
  std::string Path;
  std::int64_t Size;
  // Chooses the generator in WriteRelease: Noise, which gzip can't shrink, or the word-based text,
  // which it can.
  bool Random;
  bool Exec;
};

// The sizes add up to 1 GiB: 64 + 4 × 96 + 128 × 0.5 = 512 MiB random and 4 × 112 + 128 × 0.5 =
// 512 MiB of text. Content seeds come from a file's place in this list, so reordering changes the
// bytes of the files that move. Any edit here needs a new kLayoutMark, or the old packed releases
// are reused.
std::vector<SyntheticFile> Layout() {
  std::vector<SyntheticFile> files;
  files.push_back({"Velkorand.x86_64", 64 * kMiB, true, true});
  for (int i = 0; i < 4; ++i) files.push_back({fmt::format("data/random{}.pck", i), 96 * kMiB, true, false});
  for (int i = 0; i < 4; ++i) files.push_back({fmt::format("data/text{}.pck", i), 112 * kMiB, false, false});
  for (int i = 0; i < 128; ++i) files.push_back({fmt::format("data/small/r{:03}.bin", i), kMiB / 2, true, false});
  for (int i = 0; i < 128; ++i) files.push_back({fmt::format("data/small/t{:03}.txt", i), kMiB / 2, false, false});
  return files;  // 512 MiB random, 512 MiB compressible
}

// The game folder of a release; the second changes every tenth chunk of the large files and every
// tenth small file, so it shares about 90% of its chunks with the first.
void WriteRelease(const fs::path& folder, int release) {
  fs::remove_all(folder);
  std::uint64_t seed = 1;
  int smallIndex = 0;
  for (const SyntheticFile& file : Layout()) {
    const fs::path path = folder / file.Path;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const bool small = file.Size < kChunk;
    // Each chunk is generated on its own from its own seed, so changing one leaves its neighbours
    // byte for byte the same in both releases.
    for (std::int64_t at = 0, chunk = 0; at < file.Size; at += kChunk, ++chunk) {
      std::string bytes(static_cast<std::size_t>(std::min(kChunk, file.Size - at)), '\0');
      // Release 2 changes chunks 7, 17 and 27 of a large file, as far as the file reaches: 1 of
      // 16, 2 of 24 or 3 of 28. That makes 21 of the 224 large chunks, and with 26 of the 256
      // small files, 47 of 480 pieces, just under 10%.
      const bool changed = release == 2 && (small ? smallIndex % 10 == 3 : chunk % 10 == 7);
      // The file's seed sits above the low 20 bits and the chunk index inside them, so no two
      // chunks share a seed. The offset for a changed chunk also sets low bits far above any chunk
      // index here, so it can't land on the seed of an unchanged chunk.
      const std::uint64_t chunkSeed = (seed << 20) + static_cast<std::uint64_t>(chunk) + (changed ? 0x5A5A0000ull : 0);
      if (file.Random) {
        Noise(chunkSeed).Fill(bytes);
      } else {
        FillCompressible(bytes, chunkSeed);
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Counts small files only, random and text alike, so "every tenth" runs on across both groups.
    if (small) ++smallIndex;
    ++seed;
    out.close();
    // Adds the execute bits to the permissions the file already has, rather than replacing them.
    if (file.Exec) fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                   fs::perm_options::add);
  }
}

// The many-files release: 20,000 files of 1 to 64 KiB in 100 folders, half random, half text.
std::int64_t WriteManyFiles(const fs::path& folder) {
  fs::remove_all(folder);
  Noise sizes(77);
  std::int64_t total = 0;
  for (int i = 0; i < kManyFiles; ++i) {
    const fs::path path = folder / fmt::format("assets/d{:02}/f{:05}.res", i % 100, i);
    // The folder number is i % 100, so the first 100 files touch each folder once and later files
    // find theirs in place.
    if (i < 100) fs::create_directories(path.parent_path());
    // The remainder runs from 0 to 64,511, which gives sizes from 1,024 to 65,535 bytes.
    std::string bytes(static_cast<std::size_t>(1024 + sizes.Next() % (63 * 1024)), '\0');
    if (i % 2 == 0) {
      // A seed of its own for each file keeps the contents different, so the installer can't save
      // work on repeated files.
      Noise(1000 + static_cast<std::uint64_t>(i)).Fill(bytes);
    } else {
      FillCompressible(bytes, 1000 + static_cast<std::uint64_t>(i));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    total += static_cast<std::int64_t>(bytes.size());
  }
  // The launch file that Prepare names for release 3. The temporary stream closes at the end of
  // this statement, before the permissions are changed.
  std::ofstream(folder / "start.sh") << "#!/bin/sh\n";
  fs::permissions(folder / "start.sh", fs::perms::owner_exec, fs::perm_options::add);
  return total;
}

// Packing, reading a manifest and installing all take the platform from here, so they agree on it
// even when the fallback applies.
std::string ThisPlatform() {
  return updates::ManifestAcceptance::PlatformId(2, updates::ManifestAcceptance::OsArchitecture())
      .value_or("linux-x64");
}

// Packs the releases once (the third is the many-files one, with its tar for the peer); later
// runs reuse them.
void Prepare(const fs::path& work) {
  // The mark is written last, after all three releases are packed. An interrupted run leaves none,
  // and the next one starts over; a new kLayoutMark has the same effect, since the file name is
  // different.
  const fs::path mark = work / "release" / kLayoutMark;
  if (fs::exists(mark)) return;
  fs::remove_all(work / "release");
  fs::create_directories(work / "manifests");
  for (int release = 1; release <= 3; ++release) {
    // One folder serves all three releases in turn; each writer empties it first, so only one
    // unpacked tree takes up disk space.
    const fs::path source = work / "source";
    std::fprintf(stderr, "install bench: writing release %d...\n", release);
    if (release == 3) {
      WriteManyFiles(source);
    } else {
      WriteRelease(source, release);
    }
    velkorand::tools::PackRequest request;
    request.GameFolder = source;
    request.Version = release == 1 ? "0.42.0" : release == 2 ? "0.43.0" : "0.50.0";
    request.Launch = release == 3 ? "start.sh" : "Velkorand.x86_64";
    request.Channel = "live";
    // Sequences rise with the release, so the update from 1 to 2 moves forward. Benchmarks that go
    // back to release 1 remove the settings folder first, because the sequence store lives there.
    request.Sequence = release;
    request.Platforms = {ThisPlatform()};
    request.LauncherBuild = 38;
    // The year runs from the packing, not from later runs that reuse the work folder.
    request.Expires = std::chrono::system_clock::now() + std::chrono::hours(24 * 365);
    request.ChunkSize = kChunk;
    // ReleaseOf and Child check manifests against BuiltInKeys::Release(), so that set must hold
    // the public half of this development key.
    request.Keys = {velkorand::tools::SigningKey::FromPrivatePem(std::string(VELKORAND_DEV_TRUST_DIR) +
                                                                  "/manifest-primary.key.pem")};
    request.Output = work / "release";
    std::fprintf(stderr, "install bench: packing release %d...\n", release);
    const velkorand::tools::PackResult packed = velkorand::tools::ReleasePacker::Pack(request);
    // Each release's manifest is kept aside for Publish to choose from, while the blobs of all
    // three gather in the one served folder.
    fs::copy_file(packed.Manifest, work / "manifests" / fmt::format("release{}", release),
                  fs::copy_options::overwrite_existing);
    if (release == 3) {
      fs::create_directories(work / "release/peer");
      // The peer's tar holds the very files that were packed, so it must be made before the source
      // folder is removed. Its place under release/ lets nginx serve it.
      if (Shell(fmt::format("tar -cf {} -C {} .", Quoted(work / "release/peer/many.tar"), Quoted(source))).Status != 0) {
        throw std::runtime_error("can't pack the peer's tar");
      }
    }
  }
  fs::remove_all(work / "source");
  std::ofstream(mark) << "packed\n";
}

// Reads a kept manifest through the launcher's own acceptance, so a wrong signature or an expired
// manifest throws here. With no earlier manifest given, the releases can be read in any order.
updates::GameRelease ReleaseOf(const fs::path& work, int release) {
  std::ifstream in(work / "manifests" / fmt::format("release{}", release), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const updates::Manifest manifest = updates::ManifestAcceptance::Accept(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, updates::BuiltInKeys::Release(), "live",
      std::chrono::system_clock::now(), std::nullopt);
  return manifest.Platforms.at(ThisPlatform()).Game;
}

// Switches the served release by replacing one file. The blobs of all releases stay in place, so
// nginx needs no restart and an old version's chunks remain available.
void Publish(const fs::path& work, int release) {
  fs::copy_file(work / "manifests" / fmt::format("release{}", release), work / "release/channels/live/manifest",
                fs::copy_options::overwrite_existing);
}

// ---- nginx ----

int FreePort() {
  // Binding with the port left at zero lets the system pick a free one, and getsockname reads back
  // which. The socket is then closed so that nginx can bind the same port.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Tries a bare TCP connection without TLS, so true means only that something listens on the port.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

class Nginx {
 public:
  // Writes the configuration, starts nginx and returns once the port accepts connections, so a
  // benchmark can send requests as soon as the object exists.
  explicit Nginx(const fs::path& work) : folder_(work / "nginx"), port_(FreePort()) {
    // A new folder also means a new access log, so offsets from Mark never refer to an earlier
    // run.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "temp");
    const std::string trust = VELKORAND_DEV_TRUST_DIR;
    std::ofstream conf(folder_ / "nginx.conf");
    // "daemon off" keeps nginx a direct child, so `pid_` is the process the destructor signals and
    // waits for. Under root the workers must stay root, or they would drop to an account that may
    // not read the work folder. The log format has to stay three fields separated by blanks, as
    // Since reads them in that order. The blob pattern is quoted because it contains braces.
    conf << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 4;\n"
         << "pid " << folder_.string() << "/nginx.pid;\n"
         << "error_log " << folder_.string() << "/error.log warn;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  log_format bench '$request_uri $status $body_bytes_sent';\n"
         << "  access_log " << folder_.string() << "/access.log bench;\n"
         << "  client_body_temp_path " << folder_.string() << "/temp/body;\n"
         << "  proxy_temp_path " << folder_.string() << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << folder_.string() << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << folder_.string() << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << folder_.string() << "/temp/scgi;\n"
         << "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
         << "    server_name localhost;\n"
         << "    ssl_certificate " << trust << "/localhost.chain.pem;\n"
         << "    ssl_certificate_key " << trust << "/localhost.key.pem;\n"
         << "    root " << (work / "release").string() << ";\n"
         << "    if ($http_authorization != \"Bearer " << kToken << "\") { return 401; }\n"
         << "    location = /v1/channels/live/manifest { try_files /channels/live/manifest =404; }\n"
         << "    location ~ \"^/v1/blobs/([0-9a-f]{64})$\" { try_files /blobs/$1 =404; }\n"
         << "    location = /peer/many.tar { try_files /peer/many.tar =404; }\n"
         << "    location / { return 404; }\n"
         << "  }\n}\n";
    // Closing flushes the text to disk; nginx reads the file as soon as it starts.
    conf.close();
    const std::string config = (folder_ / "nginx.conf").string();
    std::vector<std::string> argv = {"nginx", "-p", folder_.string(), "-c", config};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, args.data(), environ) != 0) {
      throw std::runtime_error("can't start nginx: install it with scripts/setup");
    }
    // Polls every 10 ms, up to 500 times, so a start that fails is reported after about five
    // seconds.
    for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Accepts(port_)) throw std::runtime_error("nginx didn't start; see " + (folder_ / "error.log").string());
  }
  ~Nginx() {
    // SIGQUIT asks nginx for a graceful stop, which finishes open requests, and waitpid then
    // collects the process so that no zombie stays behind.
    kill(pid_, SIGQUIT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  int Port() const { return port_; }
  std::string Origin() const { return fmt::format("https://localhost:{}", port_); }

  // The requests logged so far: (path, status, body bytes).
  struct Served {
    // Counts requests, so a blob asked for twice counts twice here but once in Paths.
    std::size_t Blobs = 0;
    std::int64_t BodyBytes = 0;
    std::set<std::string> Paths;
  };
  // The log's present length serves as a bookmark: take it before a run and give it to Since
  // afterwards. A log that can't be read counts as empty.
  std::uintmax_t Mark() const {
    std::error_code error;
    const auto size = fs::file_size(folder_ / "access.log", error);
    return error ? 0 : size;
  }
  // Parses the log from the bookmark to the end. Body bytes cover each request in that range, the
  // manifest included, while the blob count and paths take only blob requests, whatever their
  // status.
  Served Since(std::uintmax_t mark) const {
    std::ifstream in(folder_ / "access.log");
    in.seekg(static_cast<std::streamoff>(mark));
    Served served;
    std::string path;
    int status = 0;
    std::int64_t bytes = 0;
    while (in >> path >> status >> bytes) {
      served.BodyBytes += bytes;
      if (path.rfind("/v1/blobs/", 0) == 0) {
        ++served.Blobs;
        // "/v1/blobs/" is 10 characters long, so what is left is the bare hash, in the form the
        // manifests use.
        served.Paths.insert(path.substr(10));
      }
    }
    return served;
  }

 private:
  fs::path folder_;
  int port_;
  pid_t pid_ = 0;
};

// ---- the installer in its own process ----

class TokenCredential final : public updates::IDownloadCredential {
 public:
  // Returns the whole Authorization value, scheme included, because nginx compares the full header
  // text.
  std::optional<std::string> GetAsync(const std::optional<std::string>&, std::stop_token) override {
    return std::string("Bearer ") + kToken;
  }
};

// When the bench started this process, or now when it wasn't the bench.
Clock::time_point Spawned() {
  if (const char* spawned = std::getenv("VELKORAND_BENCH_SPAWNED")) {
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(spawned)));
  }
  return Clock::now();
}

// The body of a --child process: one installer run on the given folders against the given server.
// The exit code is 0 for installed, verified or repaired and 1 for anything else, with the reason
// on standard error. The parent times and measures the process from outside.
int Child(const std::string& mode, const fs::path& game, const fs::path& settings, const std::string& origin) {
  auto handler = velkorand::launcher::core::net::AccountHttp::DownloadsHandler([](std::string_view) {});
  auto client = std::make_shared<updates::DownloadsClient>(origin, 38, std::make_shared<TokenCredential>(),
                                                           std::move(handler));
  fs::create_directories(settings);
  fs::create_directories(game);
  auto sequences = std::make_shared<updates::SequenceStore>(settings.string());
  updates::GameInstaller installer(
      updates::GameRoot(game.string()),
      [client] { return std::optional<updates::InstallSource>(updates::InstallSource{client, "live", {}}); },
      sequences, updates::InstallOptions{ThisPlatform(), 38, updates::BuiltInKeys::Release()}, {}, {});
  // Where the time went: the first report of each phase of the run, on standard error, in seconds
  // since the bench started this process.
  const Clock::time_point start = Spawned();
  std::fprintf(stderr, "  %s: %.3f s started\n", mode.c_str(), std::chrono::duration<double>(Clock::now() - start).count());
  std::optional<std::pair<updates::InstallPhase, std::int64_t>> last;
  const auto progress = [&](const updates::InstallProgress& report) {
    // A phase is printed when it begins, not at each report. Verifying, verifying, downloading at
    // 0, downloading at 5 prints the first and third; a new downloading report at 0 is printed
    // even if the phase hasn't changed.
    const bool downloadingStarts = report.Phase == updates::InstallPhase::Downloading && report.Done == 0;
    if (last && last->first == report.Phase && !downloadingStarts) return;
    last = std::pair(report.Phase, report.Done);
    std::fprintf(stderr, "  %s: %.3f s %s\n", mode.c_str(), std::chrono::duration<double>(Clock::now() - start).count(),
                 report.Phase == updates::InstallPhase::Downloading ? "downloading" : "verifying");
  };
  // Any mode but "repair" updates. A fresh install is an update into an empty game folder.
  const updates::InstallOutcome outcome =
      mode == "repair" ? installer.RepairAsync(progress, {}) : installer.UpdateAsync(progress, {});
  std::fprintf(stderr, "  %s: %.3f s done\n", mode.c_str(), std::chrono::duration<double>(Clock::now() - start).count());
  const bool ok = outcome.Result == updates::InstallResult::Installed ||
                  outcome.Result == updates::InstallResult::Verified ||
                  outcome.Result == updates::InstallResult::Repaired;
  if (!ok) std::fprintf(stderr, "install bench: the installer answered %d: %s\n", static_cast<int>(outcome.Result),
                        outcome.Reason.value_or("").c_str());
  return ok ? 0 : 1;
}

// ---- the benchmarks ----

struct Results {
  // Zero means "not measured", which is what Best, `ratio` and the verdicts rely on. Times are in
  // seconds.
  double Fresh = 0, Peer = 0, CurlFetch = 0, Update = 0, Repair = 0, Verify = 0, Sha256sum = 0, Openssl = 0;
  double Many = 0, ManyPeer = 0, Disk = 0, DiskMany = 0;
  double FreshRss = 0, UpdateRss = 0, RepairRss = 0, VerifyRss = 0, ManyRss = 0;
  std::size_t UpdateBlobs = 0, NewChunks = 0, RepairBlobs = 0;
  bool UpdateFetchedOnlyNew = false;
  std::int64_t ManyBytes = 0;
  // A vector rather than a map keeps the cases in the order in which they first ran, which is how
  // PrintRatios lists them.
  std::vector<std::pair<std::string, std::vector<double>>> Rounds;  // every round's time, by case
};

// The benchmarks are registered as plain functions, so they reach the work folder, the server and
// the results through these globals. They must be set before RunSpecifiedBenchmarks.
fs::path g_work;
std::string g_self;
std::unique_ptr<Nginx> g_nginx;
Results g_results;

int g_rounds = 3;

// The best of the rounds: the machine's other work only ever slows a round down. Every round is
// kept too, for the spread.
void Best(double& slot, double seconds, const std::string& name) {
  // A slot of zero takes the first time as it is; otherwise the minimum would stay at zero. Rounds
  // of 12.0, 11.4 and 11.9 s leave 11.4.
  slot = slot > 0 ? std::min(slot, seconds) : seconds;
  auto found = std::find_if(g_results.Rounds.begin(), g_results.Rounds.end(),
                            [&](const auto& entry) { return entry.first == name; });
  // Inserting may move the entries, so the iterator is replaced by the one insert returns.
  if (found == g_results.Rounds.end()) found = g_results.Rounds.insert(g_results.Rounds.end(), {name, {}});
  found->second.push_back(seconds);
}

void PeakRss(double& slot, const Finished& run) {
  // Keeps the highest round, unlike Best: a memory limit has to hold in the worst case.
  slot = std::max(slot, static_cast<double>(run.PeakRssKiB) / 1024.0);
}

void FailBench(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
  for (auto _ : state) {
  }
}

// The order of these arguments is a contract with main, which hands them to Child by position and
// expects at least six, the program's name included.
Finished RunInstaller(const std::string& mode, const std::string& game = "game", const std::string& settings = "settings") {
  return Run({g_self, "--child", mode, (g_work / game).string(), (g_work / settings).string(), g_nginx->Origin()});
}

// --fail turns an HTTP error into a failing exit code, so a 401 or 404 can't pass as a quick
// download. The development root is given because the server's certificate comes from it.
std::string CurlOptions() {
  return fmt::format("--silent --show-error --no-progress-meter --fail --http2 --cacert {} -H 'Authorization: Bearer {}'",
                     Quoted(fs::path(VELKORAND_DEV_TRUST_DIR) / "root.pem"), kToken);
}

// hardware_concurrency may answer 0 when it can't tell; the minimum of two covers that.
std::string Threads() { return std::to_string(std::max(2u, std::thread::hardware_concurrency())); }

void FreshInstall(benchmark::State& state) {
  Publish(g_work, 1);
  for (auto _ : state) {
    // Both folders go: the game, so that there are no chunks to reuse, and the settings, so that
    // no sequence from a later release is remembered.
    fs::remove_all(g_work / "game");
    fs::remove_all(g_work / "settings");
    const auto mark = g_nginx->Mark();
    const Finished run = RunInstaller("update");
    if (run.Status != 0) return FailBench(state, "the installer failed");
    const Nginx::Served served = g_nginx->Since(mark);
    // The time runs from the spawn until the process is collected, so the installer's own start
    // and exit are included.
    state.SetIterationTime(run.Seconds);
    Best(g_results.Fresh, run.Seconds, "fresh install");
    PeakRss(g_results.FreshRss, run);
    state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
    state.counters["cpu_s"] = run.CpuSeconds;
    state.counters["fetched_MiB"] = static_cast<double>(served.BodyBytes) / kMiB;
    state.counters["blobs"] = static_cast<double>(served.Blobs);
    // 1024 is the size in MiB of the installed release, not of the compressed download: an 8 s
    // install shows as 128 MiB/s.
    state.counters["MiB_per_s"] = 1024.0 / run.Seconds;
  }
}

void ToolsPeer(benchmark::State& state) {
  // The download list and the job list are made before the loop, so the peer isn't charged for
  // reading the manifest.
  const updates::GameRelease release = ReleaseOf(g_work, 1);
  const fs::path peer = g_work / "peer";
  fs::remove_all(peer);
  fs::create_directories(peer / "blobs");
  std::ofstream urls(peer / "urls.cfg");
  std::set<std::string> blobs;
  std::ofstream jobs(peer / "jobs");
  for (const updates::ManifestEntry& entry : release.Files) {
    if (entry.IsSymlink()) continue;
    // One line per file: the output path, then its chunk hashes in file order. The assembly script
    // takes the line as its arguments, so the order decides the content.
    jobs << (peer / "out" / entry.Path).string();
    for (const updates::ChunkRef& chunk : entry.Chunks) {
      jobs << ' ' << chunk.Sha256;
      // A chunk used by several files is downloaded once but stays in each job that needs it.
      if (blobs.insert(chunk.Sha256).second) {
        urls << "url = \"" << g_nginx->Origin() << "/v1/blobs/" << chunk.Sha256 << "\"\n"
             << "output = \"" << (peer / "blobs" / chunk.Sha256).string() << "\"\n";
      }
    }
    jobs << '\n';
  }
  urls.close();
  jobs.close();
  const std::string fetch =
      fmt::format("curl {} --parallel --parallel-max 16 --config {}", CurlOptions(), Quoted(peer / "urls.cfg"));
  // xargs starts one shell per job line, as many at once as there are threads. The shell empties
  // the output file, then unpacks, appends and hashes each blob in one pass and compares the hash
  // with the blob's name. Exit code 255 makes xargs stop at once instead of going on to the next
  // file. The final sync charges the peer for getting its data to disk.
  const std::string assemble = fmt::format(
      "cd {} && xargs -P {} -L 1 sh -c 'out=$1; shift; mkdir -p \"$(dirname \"$out\")\"; : > \"$out\"; "
      "for b; do [ \"$(gzip -dc blobs/$b | tee -a \"$out\" | sha256sum | cut -c1-64)\" = \"$b\" ] || exit 255; "
      "done' sh < jobs && sync -f out",
      Quoted(peer), Threads());
  for (auto _ : state) {
    fs::remove_all(peer / "out");
    const Finished fetched = Run({"/bin/sh", "-c", fetch}, true);
    if (fetched.Status != 0) return FailBench(state, "curl failed");
    const Finished assembled = Shell(assemble);
    if (assembled.Status != 0) return FailBench(state, "assembling the files failed");
    // The two steps run one after the other, so their times add up. The fetch is also kept alone,
    // as a bound for the launcher's install in PrintRatios.
    const double seconds = fetched.Seconds + assembled.Seconds;
    state.SetIterationTime(seconds);
    Best(g_results.Peer, seconds, "fresh peer (curl+gzip+sha256sum)");
    Best(g_results.CurlFetch, fetched.Seconds, "curl fetch alone");
    state.counters["fetch_s"] = fetched.Seconds;
    state.counters["assemble_s"] = assembled.Seconds;
  }
  fs::remove_all(peer);
}

// Each round starts from the first release, installed afresh (not timed).
void Update(benchmark::State& state) {
  const updates::GameRelease first = ReleaseOf(g_work, 1);
  const updates::GameRelease second = ReleaseOf(g_work, 2);
  // The hashes of release 2 that release 1 lacks are what a minimal update has to fetch; sets
  // count a repeated chunk once.
  std::set<std::string> old;
  for (const auto& entry : first.Files)
    for (const auto& chunk : entry.Chunks) old.insert(chunk.Sha256);
  std::set<std::string> fresh;
  for (const auto& entry : second.Files)
    for (const auto& chunk : entry.Chunks)
      if (!old.contains(chunk.Sha256)) fresh.insert(chunk.Sha256);
  for (auto _ : state) {
    // Only run.Seconds is reported as the time, so the preparation below stays out of the result.
    state.PauseTiming();
    fs::remove_all(g_work / "game");
    fs::remove_all(g_work / "settings");
    Publish(g_work, 1);
    if (RunInstaller("update").Status != 0) return FailBench(state, "installing the first release failed");
    Publish(g_work, 2);
    // Flushes what the first install wrote, so that its delayed writes don't slow down the timed
    // update.
    Shell("sync -f " + Quoted(g_work));
    state.ResumeTiming();
    const auto mark = g_nginx->Mark();
    const Finished run = RunInstaller("update");
    if (run.Status != 0) return FailBench(state, "the update failed");
    const Nginx::Served served = g_nginx->Since(mark);
    state.SetIterationTime(run.Seconds);
    Best(g_results.Update, run.Seconds, "update");
    PeakRss(g_results.UpdateRss, run);
    g_results.UpdateBlobs = served.Blobs;
    g_results.NewChunks = fresh.size();
    // Both tests are needed: equal sets show that the right blobs were fetched, and the count
    // shows that none was asked for twice. With 47 new chunks, 48 requests with one repeat would
    // match as sets but fail on the count.
    g_results.UpdateFetchedOnlyNew = served.Paths == fresh && served.Blobs == fresh.size();
    state.counters["blobs"] = static_cast<double>(served.Blobs);
    state.counters["new_chunks"] = static_cast<double>(fresh.size());
    state.counters["fetched_MiB"] = static_cast<double>(served.BodyBytes) / kMiB;
    state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
    state.counters["cpu_s"] = run.CpuSeconds;
  }
}

// `current` holds the name of the active folder under versions/ on its first line. The result is
// empty when the file can't be read.
std::string CurrentFolder() {
  std::ifstream in(g_work / "game/current");
  std::string name;
  std::getline(in, name);
  return name;
}

// Times a repair with nothing to mend, so it amounts to a check of the whole tree. It works on the
// tree that Update leaves behind, and needs no download preparation of its own.
void Verify(benchmark::State& state) {
  for (auto _ : state) {
    const Finished run = RunInstaller("repair");
    if (run.Status != 0) return FailBench(state, "the verification failed");
    state.SetIterationTime(run.Seconds);
    Best(g_results.Verify, run.Seconds, "verify");
    PeakRss(g_results.VerifyRss, run);
    state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
    state.counters["cpu_s"] = run.CpuSeconds;
  }
}

// One file per process, as many processes as processors: the fair way to hash files in parallel.
void HashPeer(benchmark::State& state, const std::string& tool, double& slot, const std::string& name) {
  // Hashes only the active version, the tree the launcher verified. Names end in a zero byte
  // between find and xargs, so blanks in them do no harm. One large file can't be split among
  // processes.
  const std::string script = fmt::format("cd {} && find versions/{} -type f -print0 | xargs -0 -P {} -n 1 {}",
                                         Quoted(g_work / "game"), CurrentFolder(), Threads(), tool);
  for (auto _ : state) {
    const Finished run = Run({"/bin/sh", "-c", script}, true);
    if (run.Status != 0) return FailBench(state, tool + " failed");
    state.SetIterationTime(run.Seconds);
    Best(slot, run.Seconds, name);
  }
}

void Sha256sumPeer(benchmark::State& state) {
  HashPeer(state, "sha256sum", g_results.Sha256sum, "verify peer sha256sum");
}
void OpensslPeer(benchmark::State& state) {
  HashPeer(state, "openssl dgst -sha256", g_results.Openssl, "verify peer openssl");
}

// Damages one 4 MiB chunk of the current version (one byte of it), untimed, then repairs. The
// chunk is one the update brought (every tenth from the eighth on), so no other version holds it
// and the repair fetches it.
void RepairOneChunk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The folder is looked up anew in each round, because a repair builds a new version folder.
    const fs::path damaged = g_work / "game/versions" / CurrentFolder() / "data/random1.pck";
    {
      std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
      // Byte 29,372,473 of the file, inside chunk 7, which WriteRelease changes for release 2.
      file.seekp(7 * kChunk + 12345);
      char byte = 0;
      file.read(&byte, 1);
      // Reading moved the position on by one byte, and a stream needs a seek between reading and
      // writing anyway.
      file.seekp(7 * kChunk + 12345);
      // XOR with a value other than zero changes any byte, so the damage is real whatever was
      // there. The size stays the same, which leaves the hash to reveal it.
      byte = static_cast<char>(byte ^ 0x5A);
      file.write(&byte, 1);
    }
    Shell("sync -f " + Quoted(g_work));
    state.ResumeTiming();
    const auto mark = g_nginx->Mark();
    const Finished run = RunInstaller("repair");
    if (run.Status != 0) return FailBench(state, "the repair failed");
    const Nginx::Served served = g_nginx->Since(mark);
    state.SetIterationTime(run.Seconds);
    Best(g_results.Repair, run.Seconds, "repair of one chunk");
    PeakRss(g_results.RepairRss, run);
    // PrintRatios expects exactly one here; more would mean that intact chunks were downloaded
    // again.
    g_results.RepairBlobs = served.Blobs;
    state.counters["blobs"] = static_cast<double>(served.Blobs);
    state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
    state.counters["cpu_s"] = run.CpuSeconds;
  }
}

void ManyFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // This case has folders of its own, so the two-release tree in "game" isn't touched.
    fs::remove_all(g_work / "game-many");
    fs::remove_all(g_work / "settings-many");
    Publish(g_work, 3);
    Shell("sync -f " + Quoted(g_work));
    state.ResumeTiming();
    const Finished run = RunInstaller("update", "game-many", "settings-many");
    if (run.Status != 0) return FailBench(state, "the many-files install failed");
    state.SetIterationTime(run.Seconds);
    Best(g_results.Many, run.Seconds, "many files install");
    PeakRss(g_results.ManyRss, run);
    state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
    state.counters["cpu_s"] = run.CpuSeconds;
  }
  fs::remove_all(g_work / "game-many");
}

void ManyFilesPeer(benchmark::State& state) {
  const fs::path out = g_work / "peer-many";
  // Unpacks while downloading, without storing the tar, and counts the sync in the time so that
  // the files have reached the disk.
  const std::string script = fmt::format("curl {} {}/peer/many.tar | tar -x -C {} && sync -f {}", CurlOptions(),
                                         g_nginx->Origin(), Quoted(out), Quoted(out));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    Shell("sync -f " + Quoted(g_work));
    state.ResumeTiming();
    const Finished run = Shell(script);
    if (run.Status != 0) return FailBench(state, "curl | tar -x failed");
    state.SetIterationTime(run.Seconds);
    Best(g_results.ManyPeer, run.Seconds, "many files peer (curl | tar -x && sync)");
  }
  fs::remove_all(out);
}

void DiskBound(benchmark::State& state, std::int64_t mebibytes, double& slot, const std::string& name) {
  const fs::path target = g_work / "dd.bin";
  for (auto _ : state) {
    // conv=fsync makes dd wait for the disk before it exits; without it the time would mostly show
    // copying into memory.
    const Finished run = Shell(fmt::format("dd if=/dev/zero of={} bs=1M count={} conv=fsync status=none", Quoted(target),
                                           mebibytes));
    if (run.Status != 0) return FailBench(state, "dd failed");
    state.SetIterationTime(run.Seconds);
    Best(slot, run.Seconds, name);
    state.counters["MiB_per_s"] = static_cast<double>(mebibytes) / run.Seconds;
  }
  fs::remove(target);
}

void Register() {
  const auto one = [](benchmark::internal::Benchmark* b) {
    // One iteration per repetition: each repetition calls the benchmark function again, and Best
    // gathers the rounds through the global results. `g_rounds` is read here, so --rounds must be
    // parsed before Register runs.
    b->Iterations(1)->Repetitions(g_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  // Rounds up to whole MiB, so dd writes no less than the files' bytes.
  const std::int64_t manyMiB = (g_results.ManyBytes + kMiB - 1) / kMiB;
  one(benchmark::RegisterBenchmark("disk/dd_conv_fsync_1GiB",
                                   [](benchmark::State& s) { DiskBound(s, 1024, g_results.Disk, "dd 1 GiB"); }));
  one(benchmark::RegisterBenchmark("disk/dd_conv_fsync_many_files_bytes", [manyMiB](benchmark::State& s) {
    DiskBound(s, manyMiB, g_results.DiskMany, "dd of the many files' bytes");
  }));
  one(benchmark::RegisterBenchmark("fresh_install/launcher", FreshInstall));
  one(benchmark::RegisterBenchmark("fresh_install/curl_parallel_gzip_sha256sum", ToolsPeer));
  // The order from here to the repair matters. Update leaves release 2 installed and published;
  // the verification and both hash peers need that tree undamaged, so the repair, which damages
  // it, comes after them.
  one(benchmark::RegisterBenchmark("update_90pct_shared/launcher", Update));
  one(benchmark::RegisterBenchmark("verify/launcher", Verify));
  one(benchmark::RegisterBenchmark("verify/sha256sum_one_file_per_process", Sha256sumPeer));
  one(benchmark::RegisterBenchmark("verify/openssl_dgst_one_file_per_process", OpensslPeer));
  one(benchmark::RegisterBenchmark("repair_one_chunk/launcher", RepairOneChunk));
  one(benchmark::RegisterBenchmark("many_files_20000/launcher", ManyFiles));
  one(benchmark::RegisterBenchmark("many_files_20000/curl_tar_x_sync", ManyFilesPeer));
}

void PrintRatios() {
  const Results& r = g_results;
  // A case that didn't run, for instance because a filter left it out, gives 0. The "<=" verdicts
  // also ask for a ratio above 0, so a missing measurement can't count as met.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const auto verdict = [](bool ok) { return ok ? "met" : "NOT met"; };
  std::printf("\nInstall benchmark, best of %d rounds each, %u processors (reported, not asserted)\n", g_rounds,
              std::thread::hardware_concurrency());
  for (const auto& [name, rounds] : r.Rounds) {
    // An entry is created together with its first time, so there is always a best and a worst.
    // Rounds of 10.0 and 12.5 s show a spread of 25%.
    const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
    std::printf("  %-42s best %7.3f s  worst %7.3f s  spread %4.0f%%\n", name.c_str(), *low, *high,
                *low > 0 ? 100.0 * (*high - *low) / *low : 0.0);
  }
  // Even an install that downloads and writes at the same time can't beat the slower of the two.
  // With curl at 3.0 s and dd at 4.0 s, an install of 4.8 s gives 1.20 and meets the target.
  const double freshBound = std::max(r.CurlFetch, r.Disk);
  const double fresh = ratio(r.Fresh, freshBound);
  const double updateFresh = ratio(r.Update, r.Fresh);
  const double updateDisk = ratio(r.Update, r.Disk);
  const double repairDisk = ratio(r.Repair, r.Disk);
  const double many = ratio(r.Many, r.ManyPeer);
  // Needs both peers; with one missing, the "faster" one isn't known and the verdict falls to not
  // met.
  const double fasterPeer = r.Sha256sum > 0 && r.Openssl > 0 ? std::min(r.Sha256sum, r.Openssl) : 0.0;
  // The peer's time is on top, so here a larger figure is better: 1.2 s for the peer against 1.0 s
  // gives 1.20.
  const double verify = ratio(fasterPeer, r.Verify);
  const double rss = std::max({r.FreshRss, r.UpdateRss, r.RepairRss, r.VerifyRss, r.ManyRss});
  std::printf("\nTargets against their bounds\n");
  std::printf("  fresh install / max(curl fetch %.3f s, dd 1 GiB %.3f s)  : %5.2f (target <= 1.25) %s\n", r.CurlFetch,
              r.Disk, fresh, verdict(fresh > 0 && fresh <= 1.25));
  std::printf("  update / fresh install                                 : %5.2f (target <= 0.5)  %s\n", updateFresh,
              verdict(updateFresh > 0 && updateFresh <= 0.5));
  std::printf("  update / dd of the 1 GiB it writes                     : %5.2f (target <= 2)    %s\n", updateDisk,
              verdict(updateDisk > 0 && updateDisk <= 2));
  std::printf("  update fetched only the new chunks                     : %s (%zu blobs for %zu new chunks)\n",
              r.UpdateFetchedOnlyNew ? "yes" : "no", r.UpdateBlobs, r.NewChunks);
  std::printf("  repair of one chunk / dd of the 1 GiB it writes        : %5.2f (target <= 2)    %s, %zu blob(s) fetched\n",
              repairDisk, verdict(repairDisk > 0 && repairDisk <= 2 && r.RepairBlobs == 1), r.RepairBlobs);
  std::printf("  20,000 files / curl | tar -x && sync (dd of them %.3f s): %5.2f (target <= 1.5)  %s\n", r.DiskMany,
              many, verdict(many > 0 && many <= 1.5));
  std::printf("  verify speed / faster peer (sha256sum %.3f s, openssl %.3f s): %5.2f (target >= 1.0) %s\n",
              r.Sha256sum, r.Openssl, verify, verdict(verify >= 1.0));
  std::printf("  peak RSS: fresh %.0f, update %.0f, verify %.0f, repair %.0f, many files %.0f MiB (target < 300) %s\n",
              r.FreshRss, r.UpdateRss, r.VerifyRss, r.RepairRss, r.ManyRss, verdict(rss > 0 && rss < 300));
  std::printf("  times: fresh %.3f s, peer %.3f s, update %.3f s, repair %.3f s, verify %.3f s, many %.3f s, many peer %.3f s\n",
              r.Fresh, r.Peer, r.Update, r.Repair, r.Verify, r.Many, r.ManyPeer);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Comes before all other setup, so an installer process neither packs releases nor starts a
    // second nginx, and its peak RSS holds only its own work.
    if (argc >= 6 && std::string(argv[1]) == "--child") {
      const int code = Child(argv[2], argv[3], argv[4], argv[5]);
      std::fprintf(stderr, "  %s: %.3f s ended\n", argv[2],
                   std::chrono::duration<double>(Clock::now() - Spawned()).count());
      return code;
    }
    // The resolved path of this program lets Run start it again whatever the working folder or
    // PATH.
    g_self = fs::read_symlink("/proc/self/exe").string();
    g_work = fs::absolute("install-bench");
    std::vector<char*> rest = {argv[0]};
    // The bench takes its own two options out and leaves the rest for the benchmark library to
    // parse.
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--work=", 0) == 0) {
        g_work = fs::absolute(arg.substr(7));
      } else if (arg.rfind("--rounds=", 0) == 0) {
        // At least one round is made. A value that isn't a number throws, which ends the program
        // with exit code 1.
        g_rounds = std::max(1, std::stoi(arg.substr(9)));
      } else {
        rest.push_back(argv[i]);
      }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    fs::create_directories(g_work);
    Prepare(g_work);
    std::error_code error;
    const auto tarSize = fs::file_size(g_work / "release/peer/many.tar", error);
    // The tar's size stands for the bytes of the many files; it is a little larger because of
    // headers and padding. Without the tar, 640 MiB is assumed.
    g_results.ManyBytes = error ? 640 * kMiB : static_cast<std::int64_t>(tarSize);
    // Comes after Prepare, which creates the folder nginx serves. Register follows once ManyBytes
    // is known, since it copies the size into a benchmark.
    g_nginx = std::make_unique<Nginx>(g_work);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the server while main still runs, so no nginx process outlives the report.
    g_nginx.reset();
    PrintRatios();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "install bench: %s\n", error.what());
    return 1;
  }
}
