#pragma once
// The account's download credential over a real session keeper and account client that talk HTTPS
// to a scriptable account service on loopback, with clocks moved by hand. Every download token the
// service hands out is remembered, and no log line may ever hold one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"

namespace velkorand::launcher::core::updates::testing {

inline constexpr const char* kDownloadTokenPath = "/api/v1/auth/account/download-token";

class CredentialFixture : public account::SessionKeeperFixture {
 protected:
  void SetUp() override {
    account::SessionKeeperFixture::SetUp();
    secrets_ = FileSecrets();
    accountClient_ = Client();
    sharedKeeper_ = std::make_shared<account::SessionKeeper>(
        accountClient_, std::make_shared<account::SecretSessionStore>(secrets_), wall_.Function(),
        [this] { return mono_.Now().time_since_epoch(); });
    credential_ = std::make_shared<AccountDownloadCredential>(sharedKeeper_, accountClient_, wall_.Function(),
                                                              [this] { return mono_.Now().time_since_epoch(); });
  }

  void TearDown() override {
    for (const std::string& line : log_.Lines()) {
      for (const std::string& token : Issued()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
    credential_.reset();
    sharedKeeper_.reset();
    accountClient_.reset();
    account::SessionKeeperFixture::TearDown();
  }

  void SignIn(const std::string& access = "access-token-1", std::int64_t lasts = 3600) {
    ASSERT_EQ(sharedKeeper_->AdoptAsync(Login(access, Now() + lasts), "ayla", false, {}),
              account::KeeperOutcome::SignedIn());
  }

  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(wall_.Now().time_since_epoch()).count();
  }

  // The JSON of a download token that lasts `lasts` seconds from now; the token is remembered.
  std::string TokenJson(const std::string& token, std::int64_t lasts) {
    {
      std::lock_guard lock(issuedMutex_);
      issued_.push_back(token);
    }
    return fmt::format(R"({{"token":"{}","expires_at":{}}})", token, Now() + lasts);
  }
  // Answers download-token requests with "dl-token-1", "dl-token-2", ... each lasting `lasts` s.
  void IssueTokens(std::int64_t lasts = 3600) {
    auto count = std::make_shared<int>(0);
    server_->On("POST", kDownloadTokenPath, [this, count, lasts](const tests::RecordedRequest&) {
      return tests::ScriptedAnswer::Json(200, TokenJson(fmt::format("dl-token-{}", ++*count), lasts));
    });
  }

  std::vector<std::string> Issued() const {
    std::lock_guard lock(issuedMutex_);
    return issued_;
  }

  // The reasons the account client logged for its download-token requests, in order.
  std::vector<std::string> Reasons() const {
    std::vector<std::string> reasons;
    const std::string prefix = std::string("[ACCOUNT] POST ") + kDownloadTokenPath + " (";
    for (const std::string& line : log_.Lines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      reasons.push_back(line.substr(prefix.size(), line.find("):") - prefix.size()));
    }
    return reasons;
  }

  std::shared_ptr<account::AccountClient> accountClient_;
  std::shared_ptr<account::SessionKeeper> sharedKeeper_;
  std::shared_ptr<AccountDownloadCredential> credential_;
  mutable std::mutex issuedMutex_;
  std::vector<std::string> issued_;
};

}  // namespace velkorand::launcher::core::updates::testing
