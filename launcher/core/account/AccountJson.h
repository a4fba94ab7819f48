#pragma once
// The wire messages of the account service and the one set of readers and writers for them.
// Writers put members in the service's order, compact, leaving out members that are none, and
// escape the way the service has always received them (every non-ASCII and HTML-sensitive
// character as \u). Readers are strict about types: an integer given as 1.0, "1", null or beyond
// its range, or a boolean given as null, makes the whole message unreadable. Unknown keys are
// ignored; keys match exactly. A text or list member given as JSON null reads as its default
// (empty), which every user of these members already treats like a missing value. Pure functions,
// safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::account {

// ---- messages the launcher sends ----

struct PasswordRequest {
  std::string Username;  // the sign-in and resume steps send the e-mail address here
  std::string Password;
  bool operator==(const PasswordRequest&) const = default;
};

struct SecondFactorRequest {
  std::string Challenge;
  std::optional<std::string> Code;
  std::optional<std::string> RecoveryCode;
  std::optional<std::string> EnrolmentCode;
  std::optional<bool> Remember;
  std::optional<std::string> DeviceName;
  std::optional<std::string> Platform;
  bool operator==(const SecondFactorRequest&) const = default;
};

struct CompleteRequest {
  std::optional<std::string> SignupToken;
  std::optional<std::string> EnrolToken;
  bool Remember = false;
  std::string DeviceName;
  std::string Platform;
  bool operator==(const CompleteRequest&) const = default;
};

// The common body of the token-driven steps; each step sets only its own members.
struct TokenRequest {
  std::optional<std::string> SignupToken;
  std::optional<std::string> EnrolToken;
  std::optional<std::string> ResumeChallenge;
  std::optional<std::string> RefreshToken;
  std::optional<std::string> Code;
  bool operator==(const TokenRequest&) const = default;
};

struct SignupRequest {
  std::string Invite;
  std::string Username;
  std::string Email;
  std::string Password;
  bool operator==(const SignupRequest&) const = default;
};

struct ResetRequest {
  std::string Email;
  bool operator==(const ResetRequest&) const = default;
};

struct ResetConfirmRequest {
  std::string Email;
  std::string Code;  // from the reset e-mail
  std::optional<std::string> TotpCode;
  std::optional<std::string> RecoveryCode;
  std::string NewPassword;
  bool operator==(const ResetConfirmRequest&) const = default;
};

struct DownloadTokenRequest {
  std::string Origin;
  bool operator==(const DownloadTokenRequest&) const = default;
};

struct ServerTokenRequest {
  std::string ServerId;
  bool operator==(const ServerTokenRequest&) const = default;
};

// ---- messages the launcher reads ----

struct LoginChallenge {
  std::string Challenge;
  bool Enrol = false;  // the account must set up a second factor before it can sign in
  bool operator==(const LoginChallenge&) const = default;
};

struct LoginAnswer {
  std::string PlayerId;
  std::string Token;  // the access token
  std::int64_t ExpiresAt = 0;  // Unix seconds, on the server's clock
  std::string RefreshToken;
  std::string SessionId;  // lower-case UUID text
  std::int64_t SessionExpiresAt = 0;
  // Not part of the JSON: the answer's Date header, set by the client.
  std::optional<std::chrono::system_clock::time_point> ServerDate;
  bool operator==(const LoginAnswer&) const = default;
};

struct EnrolToken {
  std::string Token;  // "enrol_token"
  bool operator==(const EnrolToken&) const = default;
};

struct TotpSecret {
  std::string Secret;
  std::string OtpauthUri;
  bool operator==(const TotpSecret&) const = default;
};

struct RecoveryCodes {
  std::vector<std::string> Codes;  // "recovery_codes"
  bool operator==(const RecoveryCodes&) const = default;
};

struct SignupStarted {
  std::string SignupToken;
  bool operator==(const SignupStarted&) const = default;
};

struct ResumeAnswer {
  std::optional<std::string> SignupToken;
  std::optional<std::string> ResumeChallenge;
  std::optional<std::string> Code;  // "email" or "totp": which code resumes the sign-up
  bool operator==(const ResumeAnswer&) const = default;
};

struct SignupResumed {
  std::string SignupToken;
  std::int32_t SignupStep = 0;
  bool operator==(const SignupResumed&) const = default;
};

struct Device {
  std::string SessionId;
  std::string DeviceName;
  std::string Platform;
  std::int64_t CreatedAt = 0;
  std::int64_t LastUsedAt = 0;  // Unix seconds
  bool operator==(const Device&) const = default;
};

struct DeviceList {
  std::vector<Device> Devices;
  bool operator==(const DeviceList&) const = default;
};

struct DownloadToken {
  std::string Token;
  std::int64_t ExpiresAt = 0;  // Unix seconds
  bool operator==(const DownloadToken&) const = default;
};

struct ServerToken {
  std::string Token;
  std::int64_t ExpiresAt = 0;  // Unix seconds
  bool operator==(const ServerToken&) const = default;
};

struct MeChannel {
  std::optional<std::string> Id;
  std::optional<std::string> DownloadsOrigin;
  bool operator==(const MeChannel&) const = default;
};

struct MeServer {
  std::optional<std::string> ServerId;
  std::optional<std::string> DisplayName;
  std::optional<std::string> PlatformOrigin;
  // Entries may be null; the grants filter drops what is not a channel id.
  std::optional<std::vector<std::optional<std::string>>> Channels;
  bool operator==(const MeServer&) const = default;
};

// The answer of /api/v1/account/me, also the form grants.json keeps. The lists may hold null
// entries: the grants filter skips them rather than refusing the whole answer.
struct MeAnswer {
  std::optional<std::string> Username;
  std::optional<std::string> DefaultChannel;
  std::optional<std::vector<std::optional<MeChannel>>> Channels;
  std::optional<std::vector<std::optional<MeServer>>> Servers;
  bool operator==(const MeAnswer&) const = default;
};

// grants.json: the last grants of the signed-in account, kept in the form of the answer above.
struct KeptGrantsFile {
  std::int32_t Schema = 0;
  std::optional<std::string> Origin;  // the account-service origin the grants were read from
  std::optional<MeAnswer> Me;
  bool operator==(const KeptGrantsFile&) const = default;
};

struct RefusalBody {
  std::optional<std::string> Error;
  std::optional<std::string> Detail;
  bool operator==(const RefusalBody&) const = default;
};

// Any JSON object (its members ignored), or no body at all with status 204.
struct Empty {
  bool operator==(const Empty&) const = default;
};

// A message that is not of its type: wrong JSON type, integer out of range, not an object.
class AccountJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AccountJson {
 public:
  using Json = nlohmann::ordered_json;

  // The exact body bytes of a message.
  template <class T>
  static std::string Write(const T& message) {
    return Serialize(ToJson(message));
  }

  // The message read from a body; none for anything that is not JSON of the message's form,
  // including the literal null.
  template <class T>
  static std::optional<T> Read(std::string_view body) {
    const std::optional<Json> tree = ParseBody(body);
    if (!tree) return std::nullopt;
    try {
      T message;
      From(*tree, message);
      return message;
    } catch (const AccountJsonError&) {
      return std::nullopt;
    }
  }

  static Json ToJson(const PasswordRequest& message);
  static Json ToJson(const SecondFactorRequest& message);
  static Json ToJson(const CompleteRequest& message);
  static Json ToJson(const TokenRequest& message);
  static Json ToJson(const SignupRequest& message);
  static Json ToJson(const ResetRequest& message);
  static Json ToJson(const ResetConfirmRequest& message);
  static Json ToJson(const DownloadTokenRequest& message);
  static Json ToJson(const ServerTokenRequest& message);
  static Json ToJson(const MeAnswer& message);
  static Json ToJson(const MeChannel& message);
  static Json ToJson(const MeServer& message);
  static Json ToJson(const KeptGrantsFile& message);

  // Fill a message from a tree; throw AccountJsonError when the tree is not of its form.
  static void From(const Json& value, LoginChallenge& out);
  static void From(const Json& value, LoginAnswer& out);
  static void From(const Json& value, EnrolToken& out);
  static void From(const Json& value, TotpSecret& out);
  static void From(const Json& value, RecoveryCodes& out);
  static void From(const Json& value, SignupStarted& out);
  static void From(const Json& value, ResumeAnswer& out);
  static void From(const Json& value, SignupResumed& out);
  static void From(const Json& value, Device& out);
  static void From(const Json& value, DeviceList& out);
  static void From(const Json& value, DownloadToken& out);
  static void From(const Json& value, ServerToken& out);
  static void From(const Json& value, MeChannel& out);
  static void From(const Json& value, MeServer& out);
  static void From(const Json& value, MeAnswer& out);
  static void From(const Json& value, KeptGrantsFile& out);
  static void From(const Json& value, RefusalBody& out);
  static void From(const Json& value, Empty& out);

  // Compact, members in tree order, with the service's escaping.
  static std::string Serialize(const Json& tree);
  // The parsed tree of a body; none when it is not JSON (invalid UTF-8, syntax, repeated keys).
  static std::optional<Json> ParseBody(std::string_view body);
};

}  // namespace velkorand::launcher::core::account
