/*
 * Saves the account's grants as JSON and loads them back for the same service and user. Save
 * converts the grants into the service's own answer form and wraps them with the schema and the
 * origin; Load checks that wrapping and the username, then rebuilds the grants through
 * AccountGrants::From. File system failures don't leave either method: Save turns them into a log
 * line, Load into none.
 */
#include "launcher/core/account/KeptGrants.h"

#include <filesystem>

#include <utf8proc.h>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/files/OwnedFolder.h"

namespace velkorand::launcher::core::account {
namespace {

MeAnswer AnswerOf(const AccountGrants& grants) {
  MeAnswer me;
  me.Username = grants.Username;
  if (grants.DefaultChannel) me.DefaultChannel = Channels::Id(*grants.DefaultChannel);
  // The lists are set even when there is nothing to put in them, because Load refuses an answer
  // whose channels or servers are absent.
  me.Channels.emplace();
  for (const GrantedChannel& channel : grants.Channels) {
    me.Channels->push_back(MeChannel{Channels::Id(channel.Channel), channel.DownloadsOrigin});
  }
  me.Servers.emplace();
  for (const GrantedServer& server : grants.Servers) {
    std::vector<std::optional<std::string>> ids;
    for (const Channel channel : server.Channels) ids.emplace_back(Channels::Id(channel));
    me.Servers->push_back(MeServer{server.Id, server.DisplayName, server.PlatformOrigin, std::move(ids)});
  }
  return me;
}

// The scalars of a text with the invariant upper-case mapping, so that names that differ only in
// letter case compare equal whatever their script.
std::u32string Upper(std::string_view text) {
  std::u32string upper;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t scalar = 0;
    const utf8proc_ssize_t used =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    // A byte that doesn't decode becomes one replacement character and is stepped over alone;
    // without that step the loop would never end.
    if (used <= 0) {
      upper.push_back(U'\uFFFD');
      ++at;
      continue;
    }
    // Maps one scalar to one scalar, so "é" and "É" both end as U+00C9.
    upper.push_back(static_cast<char32_t>(utf8proc_toupper(scalar)));
    at += static_cast<std::size_t>(used);
  }
  return upper;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return a == b || Upper(a) == Upper(b); }

void CreateFolderOf(const std::string& path) {
  // Made absolute first, since a bare file name has an empty parent path.
  const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  try {
    files::OwnedFolder::MakePrivate(folder.string());
  } catch (const base::IoError& failure) {
    // Rebuilds the system's wording from the code, so that the new error names the folder and
    // still carries the same code.
    const std::error_code error(failure.Code(), std::generic_category());
    throw base::IoError("can't create " + folder.string() + ": " + error.message(), error.value());
  }
}

}  // namespace

KeptGrants::KeptGrants(std::string path, const files::Durable& durable) : path_(std::move(path)), durable_(durable) {}

std::string KeptGrants::Save(const std::string& origin, const AccountGrants& grants) const {
  // Stands outside the try, so a failure to build the JSON isn't mistaken for a disk problem and
  // reaches the caller.
  const std::string text = AccountJson::Write(KeptGrantsFile{Schema, origin, AnswerOf(grants)});
  try {
    CreateFolderOf(path_);
    durable_.WriteAtomically(path_, text);
    return {};
  } catch (const base::IoError&) {
    // The message names paths and system wording; the log gets the kind of failure only.
    return "[ACCOUNT] the grants couldn't be kept: " + base::CurrentExceptionShortType();
  }
}

std::optional<AccountGrants> KeptGrants::Load(const std::string& origin, const std::string& username) const {
  std::string text;
  try {
    text = base::RegularFile::Read(path_);
  } catch (const base::IoError&) {
    return std::nullopt;  // missing, unreadable, or something other than a file in its place
  }
  const std::optional<KeptGrantsFile> file = AccountJson::Read<KeptGrantsFile>(text);
  // Me is tested here before it is dereferenced below. The origin is compared as exact text, so
  // even a difference in letter case loads as none.
  if (!file || file->Schema != Schema || !file->Me || file->Origin != origin) return std::nullopt;
  const MeAnswer& me = *file->Me;
  // The presence tests come first because the comparison dereferences Username.
  if (!me.Username || !me.Channels || !me.Servers || !SameIgnoringCase(*me.Username, username)) return std::nullopt;
  return AccountGrants::From(me);
}

}  // namespace velkorand::launcher::core::account
