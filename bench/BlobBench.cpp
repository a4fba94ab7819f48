// How fast a downloaded blob becomes its chunk (inflate, bound, SHA-256), and how fast an installed
// file is hashed back, against the chunk sizes releases use.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "launcher/core/updates/Blob.h"
#include "launcher/core/base/Sha256.h"

namespace {

using velkorand::launcher::core::updates::Blob;
using velkorand::launcher::core::base::Sha256;

// Game data is partly compressible: runs of noise between runs of repeated bytes.
std::vector<std::uint8_t> GameLikeBytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so timings of two builds stay comparable.
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t at = 0; at < size; at += 4096) {
    // One draw decides a whole 4096-byte block, and its low bit picks noise or spaces. The inner
    // bound clips the last block when the size isn't a multiple of 4096.
    const bool noisy = (random() & 1) != 0;
    for (std::size_t i = at; i < std::min(size, at + 4096); ++i) bytes[i] = noisy ? static_cast<std::uint8_t>(random()) : 0x20;
  }
  return bytes;
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer has to hold the whole stream, because a single deflate call with Z_FINISH must
  // complete it.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The real length is read here, before deflateEnd releases the stream's state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void DecodeBlob(benchmark::State& state) {
  const auto content = GameLikeBytes(static_cast<std::size_t>(state.range(0)));
  const auto body = Gzip(content);
  const std::string sha = Sha256::Hex(std::span(content));
  // Content, gzip body and expected hash are ready before the loop, so the timing covers Decode
  // alone.
  for (auto _ : state) {
    benchmark::DoNotOptimize(Blob::Decode(body, sha, static_cast<std::int32_t>(content.size())));
  }
  // The rate counts decoded bytes, not the smaller gzip body.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(DecodeBlob)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void HashChunk(benchmark::State& state) {
  const auto content = GameLikeBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Sha256::Hex(std::span(content)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(HashChunk)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
