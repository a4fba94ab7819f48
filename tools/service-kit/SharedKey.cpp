/*
 * Loads a key from a text file, or creates it in such a way that services starting together end up
 * with the same one. A new key is written in full under a temporary name and then renamed into
 * place without replacing anything. The file is then read again, so the winner and the loser of
 * that race return the same bytes.
 */
#include "tools/service-kit/SharedKey.h"

#include <openssl/rand.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RandomHex.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::tools {
namespace {

// Takes exactly 64 digits, lower case only, two to a byte: "a3" gives 10 * 16 + 3 = 163.
std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text) {
  if (text.size() != 2 * SharedKey::Bytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// A file that can't be opened gives nullopt, which sends LoadOrCreate on to make one; a first line
// that isn't a key throws instead, so a damaged file isn't replaced.
std::optional<std::vector<std::uint8_t>> Read(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string text;
  std::getline(file, text);
  const auto key = FromHex(text);
  if (!key) throw std::runtime_error(path.string() + " holds no key");
  return key;
}

}  // namespace

std::vector<std::uint8_t> SharedKey::Random(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  return bytes;
}

std::vector<std::uint8_t> SharedKey::LoadOrCreate(const std::filesystem::path& path) {
  if (auto existing = Read(path)) return *existing;
  const std::string hex = launcher::core::base::RandomHex(Bytes) + "\n";
  // The random part keeps the temporary files of services starting together apart.
  const std::filesystem::path temporary = path.string() + "." + launcher::core::base::RandomHex(8) + ".new";
  const auto& durable = launcher::core::files::Durable::OwnerOnly();
  durable.WriteAtomically(temporary.string(), hex);
  try {
    // Never over a key another service made meanwhile: that one wins, and this one is dropped.
    durable.Rename(temporary.string(), path.string(), false);
  } catch (const launcher::core::base::IoError& error) {
    const int code = error.Code();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // EEXIST means another key is already in place, and the read below returns it.
    if (code != EEXIST) throw;
  }
  if (auto made = Read(path)) return *made;
  throw std::runtime_error("the key file " + path.string() + " went away");
}

}  // namespace velkorand::tools
