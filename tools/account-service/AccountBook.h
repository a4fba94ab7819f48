#pragma once
// Everything the account stand-in knows: accounts with their second factors and grants, their
// sessions, invites and grant codes, and what is under way (sign-ins, sign-ups, enrolments,
// resets), plus the catalogue of channels and game servers it can grant. Tokens and codes are kept
// as digests only; passwords as salted hashes. Accounts, sessions, invites and grant codes can be
// saved to a file (readable by the owner only) and read back at the next start; what is under way
// lives in memory only. Plain data: the service guards it with its one lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkorand::tools {

struct Account {
  std::string PlayerId;
  std::string Username;
  std::string Email;  // as given; looked up ignoring ASCII case
  std::string PasswordHash;
  std::string TotpSecret;                    // base32; empty while the account has no second factor
  std::int64_t LastTotpStep = -1;            // the last authenticator step whose code was taken: never twice
  std::vector<std::string> RecoveryDigests;  // codes not used yet
  std::string EnrolmentDigest;               // the code an account without a second factor enrols with
  std::vector<std::string> Channels;
  std::vector<std::string> Servers;
  std::string DefaultChannel;
  std::vector<std::string> RedeemedCodes;  // digests of the grant codes this account redeemed
  bool Disabled = false;
  bool DeletionPending = false;
  bool Banned = false;
  int FailedPasswords = 0;
  std::int64_t LockedUntil = 0;
  std::int64_t CreatedAt = 0;
};

struct Session {
  std::string Id;
  std::string PlayerId;
  std::string DeviceName;
  std::string Platform;
  std::int64_t CreatedAt = 0;
  std::int64_t LastUsedAt = 0;
  std::int64_t ExpiresAt = 0;
  std::string RefreshDigest;
  std::vector<std::string> SpentRefreshDigests;  // rotated away: offering one again means theft
  bool Revoked = false;
};

struct AccessToken {
  std::string SessionId;
  std::int64_t ExpiresAt = 0;
};

struct LoginChallengeState {
  std::string PlayerId;
  std::int64_t ExpiresAt = 0;
  bool Enrol = false;
  int FailedCodes = 0;
};

// A second factor being set up: by a new sign-up, or by an account that has none (enrolment).
struct FactorSetup {
  std::string TotpSecret;  // the secret last drawn
  bool TotpConfirmed = false;
  std::vector<std::string> RecoveryDigests;
  std::vector<std::string> RecoveryCodes;  // held until the set-up is complete, then forgotten
};

struct SignUp {
  std::string Invite;
  std::string Username;
  std::string Email;
  std::string PasswordHash;
  std::string EmailCodeDigest;
  std::int64_t EmailCodeExpiresAt = 0;
  bool EmailVerified = false;
  std::int64_t LastTotpStep = -1;
  FactorSetup Factor;
  std::int64_t ExpiresAt = 0;
};

struct Enrolment {
  std::string PlayerId;
  FactorSetup Factor;
  std::int64_t ExpiresAt = 0;
};

struct ResumeChallengeState {
  std::string SignUpToken;  // digest of the sign-up's current token
  std::string Kind;         // "email" or "totp"
  std::string EmailCodeDigest;
  std::int64_t ExpiresAt = 0;
};

struct ResetCode {
  std::string CodeDigest;
  std::int64_t ExpiresAt = 0;
  std::vector<std::int64_t> RequestedAt;  // for the rate limit on asking for codes
};

struct Invite {
  std::string Code;
  int UsesLeft = 0;
};

struct GrantCode {
  std::string Code;
  std::vector<std::string> Channels;
  std::vector<std::string> Servers;
  int UsesLeft = 0;
};

struct CatalogServer {
  std::string Id;
  std::string DisplayName;
  std::string PlatformOrigin;
  std::vector<std::string> Channels;
};

// What the service can grant: each channel with its downloads origin, and the game servers.
struct Catalog {
  std::map<std::string, std::string> DownloadsOrigins;  // channel id -> origin
  std::vector<CatalogServer> Servers;

  const CatalogServer* Server(const std::string& id) const;
};

struct AccountBook {
  std::vector<Account> Accounts;
  std::vector<Session> Sessions;
  std::vector<Invite> Invites;
  std::vector<GrantCode> GrantCodes;

  // In memory only, keyed by the digest of their token.
  std::map<std::string, AccessToken> AccessTokens;
  std::map<std::string, LoginChallengeState> Challenges;
  std::map<std::string, SignUp> SignUps;
  std::set<std::string> ResumedSignUps;  // digests of sign-up tokens replaced by a resume elsewhere
  std::map<std::string, ResumeChallengeState> ResumeChallenges;
  std::map<std::string, Enrolment> Enrolments;
  std::map<std::string, ResetCode> ResetCodes;  // by lower-case e-mail

  Account* ByEmail(const std::string& email);
  Account* ByUsername(const std::string& username);
  Account* ByPlayer(const std::string& playerId);
  Session* SessionById(const std::string& id);

  nlohmann::ordered_json Saved() const;
  // Throws std::runtime_error for a file that is not a saved book.
  static AccountBook FromSaved(const nlohmann::ordered_json& saved);
  void SaveTo(const std::filesystem::path& path) const;
  // None when there is no file yet.
  static std::optional<AccountBook> LoadFrom(const std::filesystem::path& path);
};

}  // namespace velkorand::tools
