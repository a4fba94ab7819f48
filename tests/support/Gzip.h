#pragma once
// gzip (RFC 1952) bodies for tests of the downloads side, made with zlib, and incompressible bytes
// from a fixed seed.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorand::tests {

// One gzip member of `bytes`; level 0 stores them without compression.
std::string Gzip(std::string_view bytes, int level = 6);
// `size` bytes that gzip can't shrink, the same for the same seed.
std::string NoiseBytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace velkorand::tests
