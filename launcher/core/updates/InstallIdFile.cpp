/*
 * Supplies the installation's id by reading it from disk or, when the file is missing or
 * malformed, by writing a fresh one in its place. Get holds the mutex across the whole of
 * ReadOrMake, so two first callers can't each make an id and return different ones. Only a success
 * is remembered; after a failure id_ stays empty.
 */
#include "launcher/core/updates/InstallIdFile.h"

#include <cerrno>
#include <new>
#include <utility>

#include <openssl/rand.h>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RegularFile.h"

namespace velkorand::launcher::core::updates {
namespace {

std::vector<std::uint8_t> SystemRandom(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw base::IoError("the random source failed");
  }
  return bytes;
}

// The match is exact: a trailing newline makes 33 characters and an upper-case digit fails too, so
// either file is replaced with a new id.
bool IsId(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// High nibble first, so 0x3f becomes "3f" and 16 bytes give the 32 digits IsId accepts.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

}  // namespace

InstallIdFile::InstallIdFile(std::string folder, LogWriter log, RandomSource random, const files::Durable* durable)
    : folder_(std::move(folder)),
      log_(std::move(log)),
      random_(random ? std::move(random) : RandomSource(SystemRandom)),
      durable_(durable ? *durable : files::Durable::Default()) {}

std::string InstallIdFile::Path() const { return folder_ + "/" + std::string(FileName); }

std::optional<std::string> InstallIdFile::Get() {
  std::lock_guard lock(mutex_);
  if (!id_) id_ = ReadOrMake();
  return id_;
}

std::optional<std::string> InstallIdFile::ReadOrMake() {
  std::string old = "malformed";
  std::string content;
  try {
    content = base::RegularFile::Read(Path());
  } catch (const base::IoError& error) {
    // Only an absent file or folder leads to a new id. After another error a valid id may still be
    // on disk, and it must not be overwritten.
    if (error.Code() != ENOENT && error.Code() != ENOTDIR) {
      Log("[INSTALL] the install ID can't be read (" + base::CurrentExceptionShortType() +
          "); no report is sent without it");
      return std::nullopt;
    }
    old = "missing";
    content.clear();
  }
  if (IsId(content)) return content;

  std::string id;
  try {
    const std::vector<std::uint8_t> random = random_(16);
    if (random.size() != 16) throw base::IoError("the random source gave " + std::to_string(random.size()) + " bytes");
    id = Hex(random);
    // The id is returned only once it is written; an unsaved one would be different after the next
    // start.
    durable_.WriteAtomically(Path(), std::string_view(id));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    Log("[INSTALL] the install ID can't be written (" + base::CurrentExceptionShortType() +
        "); no report is sent without it");
    return std::nullopt;
  }
  Log("[INSTALL] new install ID: the old one was " + old);
  return id;
}

void InstallIdFile::Log(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace velkorand::launcher::core::updates
