#include "tools/account-service/AccountBook.h"

#include <fstream>
#include <stdexcept>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::tools {
namespace {

using Json = nlohmann::ordered_json;

Json Saved(const Account& account) {
  return {{"player_id", account.PlayerId},
          {"username", account.Username},
          {"email", account.Email},
          {"password", account.PasswordHash},
          {"totp_secret", account.TotpSecret},
          {"last_totp_step", account.LastTotpStep},
          {"recovery", account.RecoveryDigests},
          {"enrolment", account.EnrolmentDigest},
          {"channels", account.Channels},
          {"servers", account.Servers},
          {"default_channel", account.DefaultChannel},
          {"redeemed", account.RedeemedCodes},
          {"disabled", account.Disabled},
          {"deletion_pending", account.DeletionPending},
          {"banned", account.Banned},
          {"created_at", account.CreatedAt}};
}

Account AccountFrom(const Json& json) {
  Account account;
  json.at("player_id").get_to(account.PlayerId);
  json.at("username").get_to(account.Username);
  json.at("email").get_to(account.Email);
  json.at("password").get_to(account.PasswordHash);
  json.at("totp_secret").get_to(account.TotpSecret);
  json.at("last_totp_step").get_to(account.LastTotpStep);
  json.at("recovery").get_to(account.RecoveryDigests);
  json.at("enrolment").get_to(account.EnrolmentDigest);
  json.at("channels").get_to(account.Channels);
  json.at("servers").get_to(account.Servers);
  json.at("default_channel").get_to(account.DefaultChannel);
  json.at("redeemed").get_to(account.RedeemedCodes);
  json.at("disabled").get_to(account.Disabled);
  json.at("deletion_pending").get_to(account.DeletionPending);
  json.at("banned").get_to(account.Banned);
  json.at("created_at").get_to(account.CreatedAt);
  return account;
}

Json Saved(const Session& session) {
  return {{"id", session.Id},
          {"player_id", session.PlayerId},
          {"device_name", session.DeviceName},
          {"platform", session.Platform},
          {"created_at", session.CreatedAt},
          {"last_used_at", session.LastUsedAt},
          {"expires_at", session.ExpiresAt},
          {"refresh", session.RefreshDigest},
          {"spent_refresh", session.SpentRefreshDigests},
          {"revoked", session.Revoked}};
}

Session SessionFrom(const Json& json) {
  Session session;
  json.at("id").get_to(session.Id);
  json.at("player_id").get_to(session.PlayerId);
  json.at("device_name").get_to(session.DeviceName);
  json.at("platform").get_to(session.Platform);
  json.at("created_at").get_to(session.CreatedAt);
  json.at("last_used_at").get_to(session.LastUsedAt);
  json.at("expires_at").get_to(session.ExpiresAt);
  json.at("refresh").get_to(session.RefreshDigest);
  json.at("spent_refresh").get_to(session.SpentRefreshDigests);
  json.at("revoked").get_to(session.Revoked);
  return session;
}

}  // namespace

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return folded;
}

const CatalogServer* Catalog::Server(const std::string& id) const {
  for (const auto& server : Servers) {
    if (server.Id == id) return &server;
  }
  return nullptr;
}

Account* AccountBook::ByEmail(const std::string& email) {
  for (auto& account : Accounts) {
    if (Folded(account.Email) == Folded(email)) return &account;
  }
  return nullptr;
}

Account* AccountBook::ByUsername(const std::string& username) {
  for (auto& account : Accounts) {
    if (Folded(account.Username) == Folded(username)) return &account;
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

Json AccountBook::Saved() const {
  Json saved = {{"schema", 1}};
  saved["accounts"] = Json::array();
  for (const auto& account : Accounts) saved["accounts"].push_back(tools::Saved(account));
  saved["sessions"] = Json::array();
  for (const auto& session : Sessions) saved["sessions"].push_back(tools::Saved(session));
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
    if (saved.at("schema").get<int>() != 1) throw std::runtime_error("the saved accounts are of another schema");
    for (const auto& account : saved.at("accounts")) book.Accounts.push_back(AccountFrom(account));
    for (const auto& session : saved.at("sessions")) book.Sessions.push_back(SessionFrom(session));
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
  if (!reading.Ok() || !reading.Value.is_object()) {
    throw std::runtime_error(path.string() + " isn't a saved account book (" + reading.Message + ")");
  }
  return FromSaved(reading.Value);
}

}  // namespace velkorand::tools
