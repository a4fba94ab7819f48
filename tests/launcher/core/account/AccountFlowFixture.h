#pragma once
// The account flows' fixture: a real account client and session keeper over the scriptable HTTPS
// server (SessionKeeperFixture), a ManualInvoker whose queue the test drains as the UI thread, the
// reset window's fake clock over the fixture's monotonic clock, and helpers to script answers and
// to wait for a flow's job.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/core/account/DeviceIdentity.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "tests/launcher/core/account/FakeResetWindowClock.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"
#include "tests/support/ManualInvoker.h"

namespace velkorand::launcher::core::account {

class AccountFlowFixture : public SessionKeeperFixture {
 protected:
  void TearDown() override {
    sharedKeeper_.reset();
    SessionKeeperFixture::TearDown();
  }

  // The keeper the flows share, over the owner-only file unless a test hands in another store.
  std::shared_ptr<SessionKeeper> SharedKeeper(std::shared_ptr<ISecretStore> secrets = {}) {
    secrets_ = secrets ? std::move(secrets) : FileSecrets();
    sharedKeeper_ = std::make_shared<SessionKeeper>(Client(), std::make_shared<SecretSessionStore>(secrets_),
                                                    wall_.Function(),
                                                    [this] { return mono_.Now().time_since_epoch(); });
    return sharedKeeper_;
  }

  // Plays the UI thread until the job has ended (its answer applied); false when it did not.
  bool Drain(const base::Job& job) {
    return invoker_->RunUntil([&] { return job.Done(); });
  }
  // Drains, then rethrows what the job failed with.
  void Finish(const base::Job& job) {
    ASSERT_TRUE(Drain(job));
    job.Wait();
  }

  void Json(const std::string& path, int status, const std::string& body) {
    Answer("POST", path, tests::ScriptedAnswer::Json(status, body));
  }

  // A refusal body with the word, and the detail when there is one.
  static tests::ScriptedAnswer Refused(int status, const std::string& word, const std::string& detail = {}) {
    return tests::ScriptedAnswer::Json(
        status, detail.empty() ? fmt::format(R"({{"error":"{}"}})", word)
                               : fmt::format(R"({{"error":"{}","detail":"{}"}})", word, detail));
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_->Requests()) paths.push_back(request.Path);
    return paths;
  }

  // Counts the Changed raised on a signal from now on.
  struct Counter {
    explicit Counter(base::Signal<>& signal) : signal_(signal) {
      connection_ = signal_.Connect([this] { ++Count; });
    }
    ~Counter() { signal_.Disconnect(connection_); }
    int Count = 0;

   private:
    base::Signal<>& signal_;
    base::Signal<>::Connection connection_ = 0;
  };

  // Whether any log line written so far holds `secret`.
  bool Logged(const std::string& secret) const {
    for (const auto& line : log_.Lines())
      if (line.find(secret) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<FakeResetWindowClock> resetClock_ = std::make_shared<FakeResetWindowClock>(mono_);
  DeviceIdentity device_{"Ann's desk", "linux"};
  std::shared_ptr<SessionKeeper> sharedKeeper_;
};

}  // namespace velkorand::launcher::core::account
