#pragma once
// Random names from the cryptographically secure source (OpenSSL's RAND_bytes): temporary file
// names, pipe names, ids. Safe from any thread.
#include <cstddef>
#include <string>

namespace velkorand::launcher::core::base {

// `bytes` random bytes as 2 × `bytes` lower-case hexadecimal digits. Throws IoError when the
// random source fails.
std::string RandomHex(std::size_t bytes);

}  // namespace velkorand::launcher::core::base
