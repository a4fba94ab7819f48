/*
 * Turns account messages into JSON bodies and back in two stages, with an ordered JSON tree in
 * between. For sending, a ToJson overload builds the tree and Serialize turns it into text; for
 * reading, ParseBody yields the tree and a From overload checks it and copies its members into a
 * message. The small helpers at the top hold the rules for absent, null and mistyped members, so
 * the overloads are mostly lists of keys. A failed check throws AccountJsonError, which the Read
 * template turns into an empty optional. No state is kept between calls.
 */
#include "launcher/core/account/AccountJson.h"

#include <limits>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::account {
namespace {

using Json = AccountJson::Json;

// Builds texts such as "expires_at" is out of range, with the key in quotes. Being noreturn, it
// lets callers go straight on to member->get without a branch of their own for the failed case.
[[noreturn]] void Fail(std::string_view key, std::string_view what) {
  throw AccountJsonError("\"" + std::string(key) + "\" " + std::string(what));
}

// Every From overload calls this before it looks up a member, so an array, a number or null is
// reported as AccountJsonError, the one exception type Read catches.
void RequireObject(const Json& value) {
  if (!value.is_object()) throw AccountJsonError("the message is not a JSON object");
}

// Returns a pointer into the object rather than a copy, with null meaning the key is absent. The
// pointer is good only while that tree lives and is not changed. A key present with the value null
// gives a non-null pointer, so callers have to test is_null themselves where they want to treat it
// as absent.
const Json* Member(const Json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// Text members: absent or null keep the default; anything but a string is an error.
void ReadText(const Json& object, std::string_view key, std::string& out) {
  const Json* member = Member(object, key);
  if (member == nullptr || member->is_null()) return;
  if (!member->is_string()) Fail(key, "is not a string");
  out = member->get<std::string>();
}

// Keeps an absent member and an empty text apart: a missing key or null leaves the optional as it
// was, while "" sets it to an empty string.
void ReadText(const Json& object, std::string_view key, std::optional<std::string>& out) {
  const Json* member = Member(object, key);
  if (member == nullptr || member->is_null()) return;
  if (!member->is_string()) Fail(key, "is not a string");
  out = member->get<std::string>();
}

// Integers must be JSON integers within range: 1.0, "1" and null are errors, as is a value
// beyond the member's type (nlohmann keeps such a value as a float or an unsigned).
template <class Int>
void ReadInteger(const Json& object, std::string_view key, Int& out) {
  const Json* member = Member(object, key);
  if (member == nullptr) return;
  // The unsigned case has to come first, because is_number_integer is also true for unsigned
  // numbers. Read as int64, 18446744073709551615 would turn into -1 and pass the range check
  // below.
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // The limit is never negative, so the cast to uint64 keeps its value. For an int32 member
    // 2147483647 passes and 2147483648 fails.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) Fail(key, "is out of range");
    out = static_cast<Int>(value);
    return;
  }
  // After the branch above only negative integers from a parsed body get past this line; floats,
  // texts, booleans and null stop here. An integer too large for 64 bits was parsed as a float, so
  // it is reported as not an integer rather than as out of range.
  if (!member->is_number_integer()) Fail(key, "is not an integer");
  const auto value = member->get<std::int64_t>();
  // Matters for members narrower than 64 bits: -2147483649 fits int64 but not int32. Checking
  // before the cast keeps the value from being cut to a wrong number.
  if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
    Fail(key, "is out of range");
  }
  out = static_cast<Int>(value);
}

// Unlike the text readers, null is an error here; only an absent key keeps the value that out
// already holds.
void ReadBool(const Json& object, std::string_view key, bool& out) {
  const Json* member = Member(object, key);
  if (member == nullptr) return;
  if (!member->is_boolean()) Fail(key, "is not a boolean");
  out = member->get<bool>();
}

// A list member: absent or null give none; anything but an array is an error.
const Json* ReadArray(const Json& object, std::string_view key) {
  const Json* member = Member(object, key);
  if (member == nullptr || member->is_null()) return nullptr;
  if (!member->is_array()) Fail(key, "is not a list");
  return member;
}

// Null counts as a wrong entry, so a list that permits null entries must test for them before
// calling this. The key names the list, as entries have no name of their own.
std::string TextEntry(const Json& entry, std::string_view key) {
  if (!entry.is_string()) Fail(key, "holds an entry that is not a string");
  return entry.get<std::string>();
}

// Tests whether the optional is set, not whether the text is empty: an optional holding "" is
// still written as "key":"".
void Put(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// A set false is written as false; only an unset optional leaves the key out.
void Put(Json& object, const char* key, const std::optional<bool>& value) {
  if (value) object[key] = *value;
}

}  // namespace

// Member order comes from the tree, which keeps insertion order, so the order of the assignments
// in each ToJson overload is the order on the wire.
std::string AccountJson::Serialize(const Json& tree) {
  return base::JsonWriter::Write(tree, base::JsonWriteOptions{.Indented = false, .Escaping = base::JsonEscaping::Ascii});
}

// Only the JSON itself is judged here; whether the tree fits a message is left to From. The value
// is moved out of the reading so that the tree is not copied.
std::optional<Json> AccountJson::ParseBody(std::string_view body) {
  base::JsonReading reading = base::StrictJson::Parse(body);
  if (!reading.Ok()) return std::nullopt;
  return std::move(reading.Value);
}

// ---- writers: members in the service's order ----

Json AccountJson::ToJson(const PasswordRequest& message) {
  Json out = Json::object();
  out["username"] = message.Username;
  out["password"] = message.Password;
  return out;
}

// The challenge is written even when empty; every other member appears only if the caller set it,
// so the same message can carry one kind of code without naming the others.
Json AccountJson::ToJson(const SecondFactorRequest& message) {
  Json out = Json::object();
  out["challenge"] = message.Challenge;
  Put(out, "code", message.Code);
  Put(out, "recovery_code", message.RecoveryCode);
  Put(out, "enrolment_code", message.EnrolmentCode);
  Put(out, "remember", message.Remember);
  Put(out, "device_name", message.DeviceName);
  Put(out, "platform", message.Platform);
  return out;
}

// Remember, device name and platform are plain members and are always written, even as false or
// "", whereas the two tokens are left out when unset.
Json AccountJson::ToJson(const CompleteRequest& message) {
  Json out = Json::object();
  Put(out, "signup_token", message.SignupToken);
  Put(out, "enrol_token", message.EnrolToken);
  out["remember"] = message.Remember;
  out["device_name"] = message.DeviceName;
  out["platform"] = message.Platform;
  return out;
}

Json AccountJson::ToJson(const TokenRequest& message) {
  Json out = Json::object();
  Put(out, "signup_token", message.SignupToken);
  Put(out, "enrol_token", message.EnrolToken);
  Put(out, "resume_challenge", message.ResumeChallenge);
  Put(out, "refresh_token", message.RefreshToken);
  Put(out, "code", message.Code);
  return out;
}

Json AccountJson::ToJson(const SignupRequest& message) {
  Json out = Json::object();
  out["invite"] = message.Invite;
  out["username"] = message.Username;
  out["email"] = message.Email;
  out["password"] = message.Password;
  return out;
}

Json AccountJson::ToJson(const ResetRequest& message) {
  Json out = Json::object();
  out["email"] = message.Email;
  return out;
}

Json AccountJson::ToJson(const ResetConfirmRequest& message) {
  Json out = Json::object();
  out["email"] = message.Email;
  out["code"] = message.Code;
  Put(out, "totp_code", message.TotpCode);
  Put(out, "recovery_code", message.RecoveryCode);
  out["new_password"] = message.NewPassword;
  return out;
}

Json AccountJson::ToJson(const DownloadTokenRequest& message) {
  Json out = Json::object();
  out["origin"] = message.Origin;
  return out;
}

Json AccountJson::ToJson(const ServerTokenRequest& message) {
  Json out = Json::object();
  out["server_id"] = message.ServerId;
  return out;
}

Json AccountJson::ToJson(const MeChannel& message) {
  Json out = Json::object();
  Put(out, "id", message.Id);
  Put(out, "downloads_origin", message.DownloadsOrigin);
  return out;
}

Json AccountJson::ToJson(const MeServer& message) {
  Json out = Json::object();
  Put(out, "server_id", message.ServerId);
  Put(out, "display_name", message.DisplayName);
  Put(out, "platform_origin", message.PlatformOrigin);
  // An unset list leaves the key out, while a set but empty one writes []. Null entries are
  // written as null, so the list keeps its length and positions when From reads it back.
  if (message.Channels) {
    Json channels = Json::array();
    // Both branches are spelled as Json because the conditional operator needs one common type.
    for (const auto& id : *message.Channels) channels.push_back(id ? Json(*id) : Json(nullptr));
    out["channels"] = std::move(channels);
  }
  return out;
}

Json AccountJson::ToJson(const MeAnswer& message) {
  Json out = Json::object();
  Put(out, "username", message.Username);
  Put(out, "default_channel", message.DefaultChannel);
  if (message.Channels) {
    Json channels = Json::array();
    for (const auto& channel : *message.Channels) channels.push_back(channel ? ToJson(*channel) : Json(nullptr));
    out["channels"] = std::move(channels);
  }
  if (message.Servers) {
    Json servers = Json::array();
    for (const auto& server : *message.Servers) servers.push_back(server ? ToJson(*server) : Json(nullptr));
    out["servers"] = std::move(servers);
  }
  return out;
}

// The schema is written even when it is 0. The nested answer goes through its own ToJson overload,
// so a kept file and a service answer share one form.
Json AccountJson::ToJson(const KeptGrantsFile& message) {
  Json out = Json::object();
  out["schema"] = message.Schema;
  Put(out, "origin", message.Origin);
  if (message.Me) out["me"] = ToJson(*message.Me);
  return out;
}

// ---- readers ----

void AccountJson::From(const Json& value, LoginChallenge& out) {
  RequireObject(value);
  ReadText(value, "challenge", out.Challenge);
  ReadBool(value, "enrol", out.Enrol);
}

// Leaves ServerDate alone, as it has no key in the JSON. Members are filled one by one, so a throw
// at a later key leaves out partly filled; Read discards such a message.
void AccountJson::From(const Json& value, LoginAnswer& out) {
  RequireObject(value);
  ReadText(value, "player_id", out.PlayerId);
  ReadText(value, "token", out.Token);
  ReadInteger(value, "expires_at", out.ExpiresAt);
  ReadText(value, "refresh_token", out.RefreshToken);
  ReadText(value, "session_id", out.SessionId);
  ReadInteger(value, "session_expires_at", out.SessionExpiresAt);
}

void AccountJson::From(const Json& value, EnrolToken& out) {
  RequireObject(value);
  ReadText(value, "enrol_token", out.Token);
}

void AccountJson::From(const Json& value, TotpSecret& out) {
  RequireObject(value);
  ReadText(value, "secret", out.Secret);
  ReadText(value, "otpauth_uri", out.OtpauthUri);
}

void AccountJson::From(const Json& value, RecoveryCodes& out) {
  RequireObject(value);
  if (const Json* codes = ReadArray(value, "recovery_codes")) {
    // Entries are appended without clearing the list first, so out should be a fresh message, as
    // Read provides.
    for (const Json& code : *codes) out.Codes.push_back(TextEntry(code, "recovery_codes"));
  }
}

void AccountJson::From(const Json& value, SignupStarted& out) {
  RequireObject(value);
  ReadText(value, "signup_token", out.SignupToken);
}

void AccountJson::From(const Json& value, ResumeAnswer& out) {
  RequireObject(value);
  ReadText(value, "signup_token", out.SignupToken);
  ReadText(value, "resume_challenge", out.ResumeChallenge);
  ReadText(value, "code", out.Code);
}

void AccountJson::From(const Json& value, SignupResumed& out) {
  RequireObject(value);
  ReadText(value, "signup_token", out.SignupToken);
  ReadInteger(value, "signup_step", out.SignupStep);
}

void AccountJson::From(const Json& value, Device& out) {
  RequireObject(value);
  ReadText(value, "session_id", out.SessionId);
  ReadText(value, "device_name", out.DeviceName);
  ReadText(value, "platform", out.Platform);
  ReadInteger(value, "created_at", out.CreatedAt);
  ReadInteger(value, "last_used_at", out.LastUsedAt);
}

void AccountJson::From(const Json& value, DeviceList& out) {
  RequireObject(value);
  if (const Json* devices = ReadArray(value, "devices")) {
    for (const Json& entry : *devices) {
      Device device;
      From(entry, device);  // a null entry is not a device: the list is unreadable
      out.Devices.push_back(std::move(device));
    }
  }
}

void AccountJson::From(const Json& value, DownloadToken& out) {
  RequireObject(value);
  ReadText(value, "token", out.Token);
  ReadInteger(value, "expires_at", out.ExpiresAt);
}

void AccountJson::From(const Json& value, ServerToken& out) {
  RequireObject(value);
  ReadText(value, "token", out.Token);
  ReadInteger(value, "expires_at", out.ExpiresAt);
}

void AccountJson::From(const Json& value, MeChannel& out) {
  RequireObject(value);
  ReadText(value, "id", out.Id);
  ReadText(value, "downloads_origin", out.DownloadsOrigin);
}

void AccountJson::From(const Json& value, MeServer& out) {
  RequireObject(value);
  ReadText(value, "server_id", out.ServerId);
  ReadText(value, "display_name", out.DisplayName);
  ReadText(value, "platform_origin", out.PlatformOrigin);
  if (const Json* channels = ReadArray(value, "channels")) {
    // Sets the list before any entry is read, so [] becomes an empty list and stays distinct from
    // an absent or null member, which leaves Channels unset.
    out.Channels.emplace();
    for (const Json& id : *channels) {
      // The null test comes first because TextEntry would throw on null. For ["a", null] the
      // result is two entries, the second unset.
      out.Channels->push_back(id.is_null() ? std::nullopt : std::optional<std::string>(TextEntry(id, "channels")));
    }
  }
}

// Within both lists a null entry becomes an unset optional and keeps its place, but an entry that
// is neither null nor an object throws in the nested From and makes the whole answer unreadable.
void AccountJson::From(const Json& value, MeAnswer& out) {
  RequireObject(value);
  ReadText(value, "username", out.Username);
  ReadText(value, "default_channel", out.DefaultChannel);
  if (const Json* channels = ReadArray(value, "channels")) {
    out.Channels.emplace();
    for (const Json& entry : *channels) {
      if (entry.is_null()) {
        out.Channels->push_back(std::nullopt);
        continue;
      }
      MeChannel channel;
      From(entry, channel);
      out.Channels->push_back(std::move(channel));
    }
  }
  if (const Json* servers = ReadArray(value, "servers")) {
    out.Servers.emplace();
    for (const Json& entry : *servers) {
      if (entry.is_null()) {
        out.Servers->push_back(std::nullopt);
        continue;
      }
      MeServer server;
      From(entry, server);
      out.Servers->push_back(std::move(server));
    }
  }
}

void AccountJson::From(const Json& value, KeptGrantsFile& out) {
  RequireObject(value);
  ReadInteger(value, "schema", out.Schema);
  ReadText(value, "origin", out.Origin);
  // An absent or null "me" leaves Me unset; any other non-object value throws in the nested From.
  if (const Json* me = Member(value, "me"); me != nullptr && !me->is_null()) {
    out.Me.emplace();
    From(*me, *out.Me);
  }
}

void AccountJson::From(const Json& value, RefusalBody& out) {
  RequireObject(value);
  ReadText(value, "error", out.Error);
  ReadText(value, "detail", out.Detail);
}

// Only the shape is checked: {} and {"a":1} pass, [] throws.
void AccountJson::From(const Json& value, Empty&) { RequireObject(value); }

}  // namespace velkorand::launcher::core::account
