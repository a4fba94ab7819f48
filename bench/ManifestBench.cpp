// Accepting a signed manifest: signature, strict reading, every release rule and the sequence
// check. The 100 000-entry case is a 16 MiB payload; the 10x case shows that the cost grows in
// proportion to the size (bytes_per_second stays level). A hostile unsigned envelope of 16 MiB,
// nearly all of it one ignored array, shows what a refusal costs.
//
// Besides the time, each case measures the peak memory of one acceptance: every allocation
// through operator new (all the reader's, nlohmann's and the standard containers') is counted
// by its usable size, and the peak of live bytes above what was live before the call is
// reported, the returned manifest included. OpenSSL's own small allocations through malloc are
// not counted. "MB_per_s" counts payload bytes (10^6 a megabyte; the envelope's bytes for the
// hostile case, whose payload is nothing); "peak_bytes" is in binary units (M = MiB);
// "peak_x_document" divides the peak by the envelope's size, "peak_x_payload" by the payload's.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/ManifestEnvelope.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/TrustedKey.h"

namespace {

// Live heap bytes and their peak since the last reset.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void Count(void* block) {
  if (block == nullptr) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void Uncount(void* block) {
  if (block != nullptr) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  Count(block);
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  if (posix_memalign(&block, std::max(sizeof(void*), static_cast<std::size_t>(alignment)), size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  Count(block);
  return block;
}

void Release(void* block) noexcept {
  Uncount(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }

namespace {

using namespace velkorand::launcher::core::updates;

std::string Hex64(std::size_t seed) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text(64, '0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : text) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    c = hex[(state * 0x2545F4914F6CDD1Dull) >> 60];
  }
  return text;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string text(static_cast<std::size_t>(4 * ((bytes.size() + 2) / 3)) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A game release of `count` entries in 1000 folders: a quarter links to files in the release, a
// quarter empty files, the rest one-chunk files. `pad` lengthens the file names to reach a size.
std::string Payload(std::size_t count, std::size_t pad) {
  std::string files;
  files.reserve(count * 180);
  const std::string padding(pad, 'x');
  const auto fileName = [&](std::size_t i) { return fmt::format("data/d{:03}/f{}{}.pck", i % 1000, i, padding); };
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) files += ',';
    if (i % 4 == 0 && i > 0) {
      files += fmt::format(R"({{"path":"links/l{}","symlink":"../{}"}})", i, fileName(i - 1));
    } else if (i % 4 == 1) {
      files += fmt::format(R"({{"path":"{}","size":0,"sha256":"{}","chunks":[]}})", fileName(i), Hex64(i));
    } else {
      const std::size_t size = 1000 + i % 50000;
      files += fmt::format(R"({{"path":"{}","size":{},"sha256":"{}","chunks":[{{"size":{},"sha256":"{}"}}]}})",
                           fileName(i), size, Hex64(i), size, Hex64(i + count));
    }
  }
  return fmt::format(
      R"({{"schema":1,"channel":"live","sequence":42,"expires":"2099-01-01T00:00:00Z","platforms":{{"linux-x64":{{)"
      R"("min_launcher_build":1,"launcher":{{"build":38,"launch":"run","files":[{{"path":"run","size":1,"sha256":"{}",)"
      R"("chunks":[{{"size":1,"sha256":"{}"}}]}}]}},"game":{{"version":"0.42.1","launch":"{}","files":[{}]}}}}}}}})",
      Hex64(1), Hex64(2), fileName(0), files);
}

struct Signed {
  std::vector<std::uint8_t> Envelope;
  std::size_t PayloadBytes = 0;
  std::vector<TrustedKey> Trusted;
};

std::vector<std::uint8_t> SignRs(EVP_PKEY* key, const std::string& payload) {
  const std::string message = std::string(ManifestEnvelope::SignedPrefix) + payload;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data, message.size()) != 1) {
    throw std::runtime_error("sign");
  }
  std::vector<unsigned char> der(length);
  if (EVP_DigestSign(context.get(), der.data(), &length, data, message.size()) != 1) throw std::runtime_error("sign");
  const unsigned char* cursor = der.data();
  ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
  std::vector<std::uint8_t> rs(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(signature), rs.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(signature), rs.data() + 32, 32);
  ECDSA_SIG_free(signature);
  return rs;
}

// About 16 MiB for every 100 000 entries.
const Signed& SignedManifest(std::size_t count) {
  static std::map<std::size_t, Signed> made;
  if (const auto found = made.find(count); found != made.end()) return found->second;
  const std::size_t target = count * 16 * 1024 * 1024 / 100'000;
  std::size_t pad = 0;
  std::string payload = Payload(count, pad);
  if (payload.size() < target) {
    // Three of four entries carry a padded name (links name one twice).
    pad = (target - payload.size()) / count;
    payload = Payload(count, pad);
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  std::vector<std::uint8_t> spki(der, der + length);
  OPENSSL_free(der);
  Signed result;
  result.Trusted.push_back(TrustedKey::FromSubjectPublicKeyInfo(spki));
  const std::string envelope = fmt::format(
      R"({{"payload":"{}","signatures":[{{"key":"{}","sig":"{}"}}]}})",
      Base64(std::vector<std::uint8_t>(payload.begin(), payload.end())), result.Trusted[0].Id,
      Base64(SignRs(key.get(), payload)));
  result.Envelope.assign(envelope.begin(), envelope.end());
  result.PayloadBytes = payload.size();
  return made.emplace(count, std::move(result)).first->second;
}

// The peak of live heap bytes while `run` runs, above those live when it starts.
template <typename Run>
std::int64_t PeakOf(Run&& run) {
  const std::int64_t before = liveBytes.load();
  peakBytes.store(before);
  run();
  return peakBytes.load() - before;
}

void Report(benchmark::State& state, std::size_t payloadBytes, std::size_t envelopeBytes, std::int64_t peak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadBytes));
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * payloadBytes) / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.counters["payload_MiB"] = static_cast<double>(payloadBytes) / (1024.0 * 1024.0);
  state.counters["peak_bytes"] = benchmark::Counter(static_cast<double>(peak), benchmark::Counter::kDefaults,
                                                    benchmark::Counter::OneK::kIs1024);
  state.counters["peak_x_document"] = static_cast<double>(peak) / static_cast<double>(envelopeBytes);
  state.counters["peak_x_payload"] = static_cast<double>(peak) / static_cast<double>(payloadBytes);
}

void BM_AcceptManifest(benchmark::State& state) {
  const Signed& manifest = SignedManifest(static_cast<std::size_t>(state.range(0)));
  const auto now = std::chrono::system_clock::now();
  const std::optional<SeenManifest> seen = SeenManifest{41, std::string(64, '0')};
  const auto accept = [&] {
    Manifest accepted = ManifestAcceptance::Accept(manifest.Envelope, manifest.Trusted, "live", now, seen);
    benchmark::DoNotOptimize(accepted);
  };
  const std::int64_t peak = PeakOf(accept);
  for (auto _ : state) accept();
  Report(state, manifest.PayloadBytes, manifest.Envelope.size(), peak);
  state.counters["entries"] = static_cast<double>(state.range(0));
  state.SetComplexityN(state.range(0));
}

// An envelope of about 16 MiB with no signature and an ignored array of millions of zeros: all of
// it must be read as strict JSON before the missing signature is known.
std::vector<std::uint8_t> HostileEnvelope() {
  std::string envelope = R"({"payload":"e30=","signatures":[],"ignored":[0)";
  const std::size_t target = 16 * 1024 * 1024;
  envelope.reserve(target + 8);
  while (envelope.size() + 2 < target) envelope += ",0";
  envelope += "]}";
  return {envelope.begin(), envelope.end()};
}

void BM_RefuseHostileEnvelope(benchmark::State& state) {
  const std::vector<std::uint8_t> envelope = HostileEnvelope();
  const std::vector<TrustedKey> trusted = SignedManifest(10'000).Trusted;
  const auto now = std::chrono::system_clock::now();
  const auto refuse = [&] {
    try {
      benchmark::DoNotOptimize(ManifestAcceptance::Accept(envelope, trusted, "live", now, std::nullopt));
      state.SkipWithError("the hostile envelope was accepted");
    } catch (const ManifestRefusedException& refusal) {
      if (refusal.Kind() != ManifestRefusal::NoTrustedSignature) state.SkipWithError(refusal.what());
    }
  };
  const std::int64_t peak = PeakOf(refuse);
  for (auto _ : state) refuse();
  Report(state, envelope.size(), envelope.size(), peak);
}

// The two halves of the work, to see where the time goes.
void BM_VerifyEnvelope(benchmark::State& state) {
  const Signed& manifest = SignedManifest(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ManifestEnvelope::VerifiedPayload(manifest.Envelope, manifest.Trusted));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.PayloadBytes));
}

void BM_ParsePayload(benchmark::State& state) {
  const Signed& manifest = SignedManifest(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::uint8_t> payload = ManifestEnvelope::VerifiedPayload(manifest.Envelope, manifest.Trusted);
  for (auto _ : state) benchmark::DoNotOptimize(Manifest::Parse(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.PayloadBytes));
}

BENCHMARK(BM_VerifyEnvelope)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePayload)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcceptManifest)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RefuseHostileEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace
