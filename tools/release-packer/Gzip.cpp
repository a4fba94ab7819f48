/*
 * Turns bytes into one gzip member and back, with a zlib stream local to each call. Compress sizes
 * its output up front and finishes in a single deflate call. Decompress can't know the size
 * beforehand, so it inflates through a fixed buffer and accepts the result only if the member ends
 * exactly where the input does.
 */
#include "tools/release-packer/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace velkorand::tools {

std::string Gzip::Compress(std::string_view bytes, int level) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib can't start compressing");
  }
  // deflateBound gives the worst-case size, which lets one Z_FINISH call write everything, trailer
  // included.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const auto written = stream.total_out;
  deflateEnd(&stream);
  // Only Z_STREAM_END means the trailer was written; with another result the output would be
  // incomplete.
  if (result != Z_STREAM_END) throw std::runtime_error("zlib failed to compress a chunk");
  out.resize(written);
  return out;
}

std::optional<std::string> Gzip::Decompress(std::string_view gzip) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // the data ended early
  }
  // A member cut short fails the first test, and trailing bytes or a second member fail the other.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace velkorand::tools
