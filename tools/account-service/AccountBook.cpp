/*
 * Finds records in the account book and turns its lasting part into JSON and back. One field walk
 * for each record type drives both directions, so a key can't be written under one name and read
 * under another. Saving goes from the records through Saved to SaveTo; loading goes from LoadFrom
 * through FromSaved, which builds a whole book or throws. The finders return pointers into the
 * book's vectors, so these hold only until the vector they point into grows or is replaced.
 */
#include "tools/account-service/AccountBook.h"

#include <fstream>
#include <stdexcept>

#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::tools {
namespace {

using Json = nlohmann::ordered_json;

// Each record's members under their keys in the saved file, once for writing and reading alike.
template <class A, class Field>
void Fields(A& account, Field&& field) {
  // A key added here becomes required on reading, so files saved without it no longer load.
  // FailedPasswords and LockedUntil aren't walked and start from their defaults after a reload.
  field("player_id", account.PlayerId);
  field("username", account.Username);
  field("email", account.Email);
  field("password", account.PasswordHash);
  field("totp_secret", account.TotpSecret);
  // Saved so that an authenticator code taken before a restart stays spent after it.
  field("last_totp_step", account.LastTotpStep);
  field("recovery", account.RecoveryDigests);
  field("enrolment", account.EnrolmentDigest);
  field("channels", account.Channels);
  field("servers", account.Servers);
  field("default_channel", account.DefaultChannel);
  field("redeemed", account.RedeemedCodes);
  field("disabled", account.Disabled);
  field("deletion_pending", account.DeletionPending);
  field("banned", account.Banned);
  field("created_at", account.CreatedAt);
}

// Follows the same rule as the account walk: each key listed is written and is required on
// reading. The template takes a const session for writing and a mutable one for reading.
template <class S, class Field>
void SessionFields(S& session, Field&& field) {
  field("id", session.Id);
  field("player_id", session.PlayerId);
  field("device_name", session.DeviceName);
  field("platform", session.Platform);
  field("created_at", session.CreatedAt);
  field("last_used_at", session.LastUsedAt);
  field("expires_at", session.ExpiresAt);
  field("refresh", session.RefreshDigest);
  // The spent digests are saved too, so an old refresh token is still recognised after a restart.
  field("spent_refresh", session.SpentRefreshDigests);
  field("revoked", session.Revoked);
}

// Takes the record as const, so the walk passes each member by const reference and the lambda
// copies it into the object.
template <class Record, class Walk>
Json Written(const Record& record, Walk walk) {
  Json json = Json::object();
  walk(record, [&](const char* key, const auto& value) { json[key] = value; });
  return json;
}

// Starts from a default record and fills each member the walk names. A missing key or a value of
// the wrong type throws a JSON exception, which FromSaved turns into a runtime_error.
template <class Record, class Walk>
Record Read(const Json& json, Walk walk) {
  Record record;
  walk(record, [&](const char* key, auto& value) { json.at(key).get_to(value); });
  return record;
}

// A function template can't be passed as an argument by itself; these generic lambdas wrap the
// walks so that Written and Read can take them.
const auto kAccountFields = [](auto& account, auto&& field) { Fields(account, field); };
const auto kSessionFields = [](auto& session, auto&& field) { SessionFields(session, field); };

}  // namespace

const CatalogServer* Catalog::Server(const std::string& id) const {
  for (const auto& server : Servers) {
    if (server.Id == id) return &server;
  }
  return nullptr;
}

Account* AccountBook::ByEmail(const std::string& email) {
  for (auto& account : Accounts) {
    if (launcher::core::base::Ascii::EqualsIgnoringCase(account.Email, email)) return &account;
  }
  return nullptr;
}

Account* AccountBook::ByUsername(const std::string& username) {
  for (auto& account : Accounts) {
    if (launcher::core::base::Ascii::EqualsIgnoringCase(account.Username, username)) return &account;
  }
  return nullptr;
}

Account* AccountBook::ByPlayer(const std::string& playerId) {
  for (auto& account : Accounts) {
    if (account.PlayerId == playerId) return &account;
  }
  return nullptr;
}

Session* AccountBook::SessionById(const std::string& id) {
  for (auto& session : Sessions) {
    if (session.Id == id) return &session;
  }
  return nullptr;
}

// The arrays are created before the loops, so an empty book still writes empty arrays under the
// keys that FromSaved requires.
Json AccountBook::Saved() const {
  Json saved = {{"schema", 1}};
  saved["accounts"] = Json::array();
  for (const auto& account : Accounts) saved["accounts"].push_back(Written(account, kAccountFields));
  saved["sessions"] = Json::array();
  for (const auto& session : Sessions) saved["sessions"].push_back(Written(session, kSessionFields));
  saved["invites"] = Json::array();
  for (const auto& invite : Invites)
    saved["invites"].push_back({{"code", invite.Code}, {"uses_left", invite.UsesLeft}});
  saved["grant_codes"] = Json::array();
  for (const auto& code : GrantCodes) {
    saved["grant_codes"].push_back(
        {{"code", code.Code}, {"channels", code.Channels}, {"servers", code.Servers}, {"uses_left", code.UsesLeft}});
  }
  return saved;
}

AccountBook AccountBook::FromSaved(const Json& saved) {
  AccountBook book;
  try {
    // Another schema number throws a runtime_error, which the catch below doesn't take, so its own
    // message reaches the caller.
    if (saved.at("schema").get<int>() != 1) throw std::runtime_error("the saved accounts are of another schema");
    for (const auto& account : saved.at("accounts")) book.Accounts.push_back(Read<Account>(account, kAccountFields));
    for (const auto& session : saved.at("sessions")) book.Sessions.push_back(Read<Session>(session, kSessionFields));
    for (const auto& invite : saved.at("invites")) {
      book.Invites.push_back({invite.at("code").get<std::string>(), invite.at("uses_left").get<int>()});
    }
    for (const auto& code : saved.at("grant_codes")) {
      book.GrantCodes.push_back({code.at("code").get<std::string>(),
                                 code.at("channels").get<std::vector<std::string>>(),
                                 code.at("servers").get<std::vector<std::string>>(), code.at("uses_left").get<int>()});
    }
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(std::string("the saved accounts can't be read: ") + error.what());
  }
  return book;
}

void AccountBook::SaveTo(const std::filesystem::path& path) const {
  launcher::core::files::Durable::OwnerOnly().WriteAtomically(
      path.string(), launcher::core::base::JsonWriter::Write(Saved(), {.Indented = true}) + "\n");
}

std::optional<AccountBook> AccountBook::LoadFrom(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto reading = launcher::core::base::StrictJson::Parse(text);
  // A file that opens but doesn't hold a JSON object throws. Starting with an empty book instead
  // would let the next save write over it.
  if (!reading.Ok() || !reading.Value.is_object()) {
    throw std::runtime_error(path.string() + " isn't a saved account book (" + reading.Message + ")");
  }
  return FromSaved(reading.Value);
}

}  // namespace velkorand::tools
