#pragma once
// The session keeper's fixture, plus what the tests of the keeper's bearer-token callers share:
// the keeper and a client of the same server as shared pointers, a signed-in start, and the
// order of the requests the server saw.
#include <memory>
#include <string>
#include <vector>

#include "tests/launcher/core/account/SessionKeeperFixture.h"

namespace velkorand::launcher::core::account {

class BearerCallFixture : public SessionKeeperFixture {
 protected:
  // Signed in as "ayla" with access token "tok-1" (fresh for an hour) in session A.
  std::shared_ptr<SessionKeeper> SignedIn() {
    auto keeper = SharedKeeper();
    keeper->AdoptAsync(Login("tok-1", kNow + 3600), "ayla", false, {});
    return keeper;
  }

  // The fixture's keeper, not owned: the fixture ends it.
  std::shared_ptr<SessionKeeper> SharedKeeper() {
    if (!keeper_) Keeper();
    return std::shared_ptr<SessionKeeper>(std::shared_ptr<void>(), keeper_.get());
  }

  std::shared_ptr<AccountClient> SharedClient() {
    if (!client_) client_ = Client();
    return client_;
  }

  // "METHOD path" of every request so far, in order.
  std::vector<std::string> Sequence() const {
    std::vector<std::string> seen;
    for (const auto& request : server_->Requests()) seen.push_back(request.Method + " " + request.Path);
    return seen;
  }

  // Answers the route with `answers` in turn, repeating the last one.
  void AnswerInTurn(const std::string& method, const std::string& path, std::vector<tests::ScriptedAnswer> answers) {
    auto turn = std::make_shared<std::size_t>(0);
    auto guard = std::make_shared<std::mutex>();
    server_->On(method, path, [answers = std::move(answers), turn, guard](const tests::RecordedRequest&) {
      std::lock_guard lock(*guard);
      const std::size_t at = std::min(*turn, answers.size() - 1);
      ++*turn;
      return answers[at];
    });
  }

  static tests::ScriptedAnswer TokenRefused() { return tests::ScriptedAnswer::Json(401, Refusal("access_token_refused")); }
  static tests::ScriptedAnswer Refreshed(const std::string& token) {
    return tests::ScriptedAnswer::Json(200, LoginJson(token, kNow + 3600));
  }

  std::shared_ptr<AccountClient> client_;
};

}  // namespace velkorand::launcher::core::account
