#pragma once
// Keeps the signed-in account's last grants in grants.json, so that the picker can still offer
// the account's channels and servers when the service can't be read. The file names the
// account-service origin and the username it was read for; grants of another service or another
// account never load. It is written only through the Durable writer it is given (the owner-only
// one, so the file is never readable by others) and read through the strict JSON reader; a
// missing, unreadable or malformed file loads as none and is left as it is.
//
// Holds no state beyond its path: Save and Load block on the disk and may run on any worker
// thread, also at once (atomic replacement keeps a reader from seeing half a file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/AccountJson.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::launcher::core::account {

class KeptGrants {
 public:
  static constexpr std::int32_t Schema = 1;
  static constexpr const char* FileName = "grants.json";

  // `path` is the full path of grants.json; `durable` outlives this object.
  KeptGrants(std::string path, const files::Durable& durable);

  // Empty when written; a log line naming the error's type when the disk refused. Errors other
  // than those of the file system reach the caller.
  std::string Save(const std::string& origin, const AccountGrants& grants) const;

  // The kept grants when the file is of this schema, was read from `origin` (exactly) and for
  // `username` (letter case aside); they pass the same filter as fresh grants.
  std::optional<AccountGrants> Load(const std::string& origin, const std::string& username) const;

  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  const files::Durable& durable_;
};

}  // namespace velkorand::launcher::core::account
