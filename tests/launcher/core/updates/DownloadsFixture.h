#pragma once
// A downloads client talking HTTPS to a scriptable downloads server on loopback, through the
// launcher's own downloads handler, with a scripted credential, an inactivity timer on a clock the
// test moves, and a collected log.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/StopTimer.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/ChannelNotGrantedException.h"
#include "launcher/core/updates/ChannelReselectedException.h"
#include "launcher/core/updates/ChannelUnavailableException.h"
#include "launcher/core/updates/ChunkRefusedException.h"
#include "launcher/core/updates/DownloadUnauthorizedException.h"
#include "launcher/core/updates/DownloadUnavailableException.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Gzip.h"
#include "tests/support/LogLines.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::updates::testing {

using namespace std::chrono_literals;

// What a call threw, by type and message, so a table can name the expected failure in one value.
struct Failure {
  std::string Type;  // "" when nothing was thrown
  std::string Message;

  bool operator==(const Failure&) const = default;
};

inline void PrintTo(const Failure& failure, std::ostream* out) {
  *out << (failure.Type.empty() ? "nothing thrown" : failure.Type + ": \"" + failure.Message + "\"");
}

template <class Fn>
Failure FailureOf(Fn&& run) {
  try {
    run();
  } catch (const DownloadUnavailableException& e) {
    return {DownloadUnavailableException::TypeName(), e.what()};
  } catch (const DownloadUnauthorizedException& e) {
    return {DownloadUnauthorizedException::TypeName(), e.what()};
  } catch (const ChannelNotGrantedException& e) {
    return {ChannelNotGrantedException::TypeName(), e.what()};
  } catch (const ChannelUnavailableException& e) {
    return {ChannelUnavailableException::TypeName(), e.what()};
  } catch (const ChannelReselectedException& e) {
    return {ChannelReselectedException::TypeName(), e.what()};
  } catch (const ChunkRefusedException& e) {
    return {std::string(ChunkRefusedException::TypeName()) + (e.Corrupt() ? " (corrupt)" : ""), e.what()};
  } catch (const base::Cancelled& e) {
    return {"Cancelled", e.what()};
  }
  return {};
}

inline Failure Unavailable(std::string message) { return {DownloadUnavailableException::TypeName(), std::move(message)}; }
inline Failure Unauthorized(std::string message) { return {DownloadUnauthorizedException::TypeName(), std::move(message)}; }
inline Failure Refused(std::string message) { return {ChunkRefusedException::TypeName(), std::move(message)}; }
inline Failure Cancelled() { return {"Cancelled", "the operation was cancelled"}; }

// Answers the values it is given in order (the last one again once they run out) and records
// which refused value each ask named.
class ScriptedCredential final : public IDownloadCredential {
 public:
  using Answer = std::function<std::optional<std::string>()>;

  explicit ScriptedCredential(std::vector<std::optional<std::string>> values) {
    for (auto& value : values) answers_.push_back([value] { return value; });
  }
  explicit ScriptedCredential(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}

  std::optional<std::string> GetAsync(const std::optional<std::string>& refused, std::stop_token) override {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(refused);
      answer = answers_.size() > 1 ? answers_.front() : answers_.empty() ? Answer{} : answers_.front();
      if (answers_.size() > 1) answers_.pop_front();
    }
    return answer ? answer() : std::nullopt;
  }

  std::vector<std::optional<std::string>> Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::optional<std::string>> asked_;
};

// A chunk's bytes with their name and a gzip body.
struct TestBlob {
  std::string Content;
  std::string Sha256;
  std::string Body;

  static TestBlob Of(std::string content, int level = 6) {
    TestBlob blob;
    blob.Sha256 = base::Sha256::Hex(content);
    blob.Body = tests::Gzip(content, level);
    blob.Content = std::move(content);
    return blob;
  }
  std::string Path() const { return "/v1/blobs/" + Sha256; }
  std::string EntityTag() const { return "\"" + Sha256 + "\""; }
  std::int32_t Size() const { return static_cast<std::int32_t>(Content.size()); }
};

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class DownloadsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<tests::TestHttpsServer>(pki_.Served());
    handler_ = net::AccountHttp::DownloadsHandler(
        log_.Sink(), {.Root = client::core::networking::VelkorandRoot::Read(pki_.RootCert.Pem())});
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
  }

  DownloadsClient& Client(std::vector<std::optional<std::string>> values = {"Bearer t1"}) {
    return Client(std::make_shared<ScriptedCredential>(std::move(values)));
  }
  DownloadsClient& Client(std::shared_ptr<ScriptedCredential> credential) {
    credential_ = std::move(credential);
    client_ = std::make_unique<DownloadsClient>(server_->Origin(), 38, credential_, handler_, log_.Sink(),
                                                [this] { return refusalClock_.Now().time_since_epoch(); }, timer_);
    return *client_;
  }

  void Serve(const std::string& path, tests::ScriptedAnswer answer) {
    server_->On("GET", path, [answer](const tests::RecordedRequest&) { return answer; });
  }
  // Answers the n-th request of the path (from 0) with the n-th answer maker, the last one again after.
  void ServeInTurn(const std::string& path, std::vector<tests::Route> turns) {
    auto count = std::make_shared<std::size_t>(0);
    auto mutex = std::make_shared<std::mutex>();
    server_->On("GET", path, [count, mutex, turns](const tests::RecordedRequest& request) {
      std::size_t turn;
      {
        std::lock_guard lock(*mutex);
        turn = std::min((*count)++, turns.size() - 1);
      }
      return turns[turn](request);
    });
  }

  // Ends the transfer now under way through its inactivity limit, once its head (or a piece of its
  // body) has come: the limit then counts as a cut-off of that answer, not as no answer at all.
  // Waits (bounded) until data have armed the inactivity watch past `deadline` on its clock.
  bool WaitUntilArmedPast(std::chrono::steady_clock::time_point deadline) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (timer_->NextDeadline() <= std::optional(deadline)) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::vector<tests::RecordedRequest> RequestsTo(const std::string& path) const {
    std::vector<tests::RecordedRequest> found;
    for (auto& request : server_->Requests())
      if (request.Path == path) found.push_back(request);
    return found;
  }

  tests::TestPki pki_ = tests::TestPki::Standard();
  std::unique_ptr<tests::TestHttpsServer> server_;
  tests::LogLines log_;
  std::shared_ptr<net::IHttpHandler> handler_;
  tests::FakeSteadyClock refusalClock_;
  tests::FakeSteadyClock timerClock_;
  std::shared_ptr<base::StopTimer> timer_ = std::make_shared<base::StopTimer>(timerClock_.Function());
  std::shared_ptr<ScriptedCredential> credential_;
  std::unique_ptr<DownloadsClient> client_;
};

}  // namespace velkorand::launcher::core::updates::testing
