/*
 * Runs channel selection, token fetching and manifest download together, with a scripted account
 * server, a scripted downloads server and a fake picker. The fetch runs on a worker while the
 * test's thread plays the UI thread and works off a manual queue, since the refusal handling posts
 * its picker steps there. After a first channel_not_granted the token is discarded and a signed-in
 * picker reads its grants again; the outcome is then a retry, an end because the selection moved,
 * or a mark after a second refusal. The tests tell these paths apart by counting requests, reads
 * and marks.
 */
#include "launcher/core/updates/ChannelSources.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "client/core/networking/VelkorandRoot.h"
#include "tests/support/ManualInvoker.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/PickerRefusal.h"
#include "launcher/core/updates/PickerSnapshot.h"
#include "tests/launcher/core/updates/CredentialFixture.h"
#include "tests/launcher/core/updates/DownloadsFixture.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace testing;
using account::Channel;
using account::GrantedChannel;
using tests::ScriptedAnswer;

// The picker as the refusal wiring sees it, with its UI-thread members checked to run on the
// thread that plays the UI thread.
class FakePicker final : public IChannelPicker {
 public:
  // The caller names the thread that counts as the UI thread; members that go through OnUi compare
  // against it.
  explicit FakePicker(std::thread::id uiThread) : uiThread_(uiThread) {}

  // These two read the published snapshot and skip the thread check, because the worker may call
  // them while the UI thread is busy.
  std::optional<GrantedChannel> Selected() const override { return snapshot_.Selected(); }
  bool IsUnavailable(Channel channel) const override { return snapshot_.IsUnavailable(channel); }

  bool IsSignedIn() const override { return OnUi(signedIn_); }
  std::optional<account::AccountGrants> Grants() const override { return OnUi(grants_); }
  std::int64_t SignInGeneration() const override { return OnUi(generation_); }
  // The call is recorded before the generation is compared, so a test can see a mark that came too
  // late. A mark from an earlier sign-in changes nothing; otherwise an altered copy of the current
  // value is published with the channel added.
  void MarkUnavailable(Channel channel, const std::optional<account::AccountGrants>& grants,
                       std::int64_t generation) override {
    // Called for its thread check alone; the value is of no use.
    OnUi(0);
    marks.push_back({channel, grants, generation});
    if (generation != generation_) return;
    PickerSnapshot::Value value = *snapshot_.Current();
    value.Unavailable.insert(channel);
    snapshot_.Publish(value);
  }
  // The read finishes within the call, so the new grants and selection are in place when the
  // returned job is looked at. Later reads apply the same afterRead again until a test changes it.
  base::Job ReadAsync(std::stop_token) override {
    OnUi(0);
    ++reads;
    if (afterRead) Apply(*afterRead);
    return base::Job::Completed();
  }

  // UI thread: new grants, and the channel they select.
  void Apply(const std::pair<account::AccountGrants, std::optional<GrantedChannel>>& read) {
    // Marks already set are carried over, so a re-read changes the selection without making a
    // refused channel available again.
    grants_ = read.first;
    snapshot_.Publish({read.second, snapshot_.Current()->Unavailable});
  }
  void SignIn(std::int64_t generation) {
    signedIn_ = true;
    generation_ = generation;
  }

  struct Mark {
    Channel channel;
    std::optional<account::AccountGrants> grants;
    std::int64_t generation;
    bool operator==(const Mark&) const = default;
  };
  std::vector<Mark> marks;
  int reads = 0;
  // When empty, a read is counted but leaves grants and selection as they were.
  std::optional<std::pair<account::AccountGrants, std::optional<GrantedChannel>>> afterRead;

 private:
  // EXPECT is used because ASSERT can't return from a function that yields a value; a call on the
  // wrong thread fails the test but still gets its answer.
  template <class T>
  T OnUi(T value) const {
    EXPECT_EQ(std::this_thread::get_id(), uiThread_) << "a UI-thread member was called on a worker";
    return value;
  }

  std::thread::id uiThread_;
  PickerSnapshot snapshot_;
  bool signedIn_ = false;
  std::optional<account::AccountGrants> grants_;
  std::int64_t generation_ = 0;
};

account::AccountGrants GrantsOf(std::vector<GrantedChannel> channels) {
  account::AccountGrants grants;
  grants.Username = "ayla";
  grants.Channels = std::move(channels);
  return grants;
}

class ChannelSourcesTest : public CredentialFixture {
 protected:
  // The base comes first because the certificates, log and credential used below belong to it. The
  // downloads server must exist before the channels are built, since both take its origin.
  void SetUp() override {
    CredentialFixture::SetUp();
    downloads_ = std::make_unique<tests::TestHttpsServer>(pki_.Served());
    // The downloads server uses the test's own certificates, so the handler is given their root to
    // check the connection against.
    handler_ = net::AccountHttp::DownloadsHandler(
        log_.Sink(), {.Root = client::core::networking::VelkorandRoot::Read(pki_.RootCert.Pem())});
    live_ = {Channel::Live, downloads_->Origin()};
    beta_ = {Channel::Beta, downloads_->Origin()};
    picker_->Apply({GrantsOf({live_, beta_}), live_});
    // Generation 1 is the sign-in that marks must name to take effect.
    picker_->SignIn(1);
    // The selection callback holds its own pointer to the picker, so a test that swaps picker_
    // must build the sources anew. The factory notes each origin it is called with, which shows
    // how many clients were made, and reads launcherBuild_ at that moment, so the number must be
    // set before the first call to Current.
    sources_ = std::make_unique<ChannelSources>(
        [picker = picker_] { return picker->Selected(); }, credential_,
        [this](const std::string& origin, std::shared_ptr<IDownloadCredential> credential) {
          origins_.push_back(origin);
          if (!launcherBuild_) return ChannelSources::DefaultFactory(handler_, log_.Sink())(origin, std::move(credential));
          return ChannelSources::DefaultFactory(handler_, log_.Sink(), *launcherBuild_)(origin, std::move(credential));
        },
        PickerRefusal::For(picker_, invoker_));
    SignIn();
    IssueTokens();
  }
  void TearDown() override {
    // The sources go before the server that their clients talk to, and before the fixture members
    // that their factory uses.
    sources_.reset();
    downloads_.reset();
    CredentialFixture::TearDown();
  }

  // Fetches the current source's manifest on a worker while this thread plays the UI thread.
  std::vector<std::uint8_t> Fetch(std::stop_token stop = {}) {
    std::optional<InstallSource> source = sources_->Current();
    EXPECT_TRUE(source);
    auto fetch = std::async(std::launch::async, [&] { return source->ManifestAsync(stop); });
    // Steps posted by the worker run here, on the thread the picker expects. Waiting on the future
    // directly would leave a refused fetch stuck on its queued step.
    invoker_->RunUntil([&] { return fetch.wait_for(0s) == std::future_status::ready; }, 30s);
    // An exception from the worker is thrown again here, which is how FailureOf sees it in the
    // tests.
    return fetch.get();
  }

  // The manifest route: refuses the channel for the first `refusals` requests, then serves it.
  void RefuseChannel(int refusals, const std::string& path = "/v1/channels/live/manifest") {
    // The handler shares this counter across requests. With refusals at 1 the first request gets
    // the 403 and the second the manifest; with 0 the manifest is served at once.
    auto count = std::make_shared<int>(0);
    downloads_->On("GET", path, [count, refusals](const tests::RecordedRequest&) {
      return ++*count <= refusals ? ScriptedAnswer::Json(403, R"({"error":"channel_not_granted"})")
                                  : ScriptedAnswer::Text(200, "the live manifest");
    });
  }

  std::vector<std::string> TokensSentTo(const std::string& path) const {
    std::vector<std::string> sent;
    for (const auto& request : downloads_->Requests())
      if (request.Path == path) sent.push_back(request.Header("Authorization").value_or(""));
    return sent;
  }

  std::unique_ptr<tests::TestHttpsServer> downloads_;
  std::shared_ptr<net::IHttpHandler> handler_;
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<FakePicker> picker_ = std::make_shared<FakePicker>(std::this_thread::get_id());
  GrantedChannel live_;
  GrantedChannel beta_;
  std::vector<std::string> origins_;
  std::unique_ptr<ChannelSources> sources_;
  std::optional<std::int64_t> launcherBuild_;  // none: the build's own
};

TEST_F(ChannelSourcesTest, NoSelectionIsNoSourceAndNoClient) {
  picker_->Apply({GrantsOf({}), std::nullopt});
  EXPECT_FALSE(sources_->Current());
  // The factory was not called, so without a selection no client is made either.
  EXPECT_TRUE(origins_.empty());
}

TEST_F(ChannelSourcesTest, OneClientPerDownloadsOrigin) {
  const std::optional<InstallSource> live = sources_->Current();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Channel, "live");
  picker_->Apply({GrantsOf({live_, beta_}), beta_});
  const std::optional<InstallSource> beta = sources_->Current();
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->Channel, "beta");
  // Both channels name the same origin, so the very same client object must come back, not an
  // equal one.
  EXPECT_EQ(beta->Downloads, live->Downloads);

  // This origin is never contacted: asking for the current source makes a client but sends
  // nothing.
  const GrantedChannel elsewhere{Channel::Test, "https://elsewhere.example.com"};
  picker_->Apply({GrantsOf({elsewhere}), elsewhere});
  const std::optional<InstallSource> test = sources_->Current();
  ASSERT_TRUE(test);
  EXPECT_NE(test->Downloads, live->Downloads);
  EXPECT_EQ(test->Downloads->Origin(), "https://elsewhere.example.com");
  // Three sources were handed out, but the factory ran just twice, once for each origin.
  EXPECT_EQ(origins_, (std::vector<std::string>{downloads_->Origin(), "https://elsewhere.example.com"}));
}

// The clients send the configured build number; the first client is made at the first fetch.
TEST_F(ChannelSourcesTest, TheClientsSendTheConfiguredBuild) {
  launcherBuild_ = 39;
  RefuseChannel(0);
  EXPECT_EQ(Text(Fetch()), "the live manifest");
  const auto requests = downloads_->Requests();
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) EXPECT_EQ(request.Header("X-Launcher-Build"), "39") << request.Path;
}

TEST_F(ChannelSourcesTest, FetchesTheManifestWithTheOriginsToken) {
  RefuseChannel(0);
  EXPECT_EQ(Text(Fetch()), "the live manifest");
  EXPECT_EQ(TokensSentTo("/v1/channels/live/manifest"), std::vector<std::string>{"Bearer dl-token-1"});
  // The token is asked for in the name of the downloads server's origin, although the request goes
  // to the account server.
  EXPECT_EQ(RequestsTo(kDownloadTokenPath).at(0).Body, R"({"origin":")" + downloads_->Origin() + R"("})");
  for (const auto& request : downloads_->Requests()) {
    EXPECT_EQ(request.Header("X-Launcher-Build"), std::to_string(base::LauncherBuild)) << request.Path;
  }
}

TEST_F(ChannelSourcesTest, AChannelMarkedUnavailableFailsWithoutARequest) {
  // The generation matches the sign-in from SetUp; with another number the fake would record the
  // mark and ignore it.
  picker_->MarkUnavailable(Channel::Live, picker_->Grants(), 1);
  EXPECT_EQ(FailureOf([&] { Fetch(); }),
            (Failure{"ChannelUnavailableException",
                     "the downloads server refused the live channel even with a new download token"}));
  EXPECT_TRUE(downloads_->Requests().empty());
  // The mark is looked at before the token, so not even the account server is asked.
  EXPECT_TRUE(RequestsTo(kDownloadTokenPath).empty());
}

TEST_F(ChannelSourcesTest, RefusedOnceThenStillSelectedTriesAgainWithANewToken) {
  RefuseChannel(1);
  // The re-read still selects live at the same origin, which is what allows the retry. The path is
  // token 1, 403, discard, read, token 2, manifest.
  picker_->afterRead = {{GrantsOf({live_}), live_}};
  EXPECT_EQ(Text(Fetch()), "the live manifest");
  EXPECT_EQ(TokensSentTo("/v1/channels/live/manifest"),
            (std::vector<std::string>{"Bearer dl-token-1", "Bearer dl-token-2"}));
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "after a 403 channel_not_granted"}));
  EXPECT_EQ(picker_->reads, 1);
  EXPECT_TRUE(picker_->marks.empty());
}

TEST_F(ChannelSourcesTest, RefusedTwiceMarksTheChannelUnderTheGrantsRead) {
  RefuseChannel(2);
  // These grants leave out beta and so differ from those of SetUp, which lets the recorded mark
  // show that it carries the grants read after the refusal.
  const account::AccountGrants reread = GrantsOf({live_});
  picker_->afterRead = {{reread, live_}};
  EXPECT_EQ(FailureOf([&] { Fetch(); }),
            (Failure{"ChannelUnavailableException",
                     "the downloads server refused the live channel even with a new download token"}));
  EXPECT_EQ(picker_->marks, (std::vector<FakePicker::Mark>{{Channel::Live, reread, 1}}));
  EXPECT_TRUE(picker_->IsUnavailable(Channel::Live));
  // One request for each token; the second refusal ends the run without another read or try.
  EXPECT_EQ(downloads_->Requests().size(), 2u);

  // The next run ends before asking anyone.
  EXPECT_EQ(FailureOf([&] { Fetch(); }).Type, "ChannelUnavailableException");
  EXPECT_EQ(downloads_->Requests().size(), 2u);
}

TEST_F(ChannelSourcesTest, ASelectionThatMovedEndsTheRunWithoutASecondRequest) {
  const GrantedChannel moved{Channel::Live, "https://moved.example.com"};
  // The selection moves in three ways: to another channel, to none, and to the same channel at
  // another origin. The last shows that the origin is part of what is compared, not the channel
  // alone.
  for (const std::optional<GrantedChannel>& after : {std::optional(beta_), std::optional<GrantedChannel>(),
                                                     std::optional(moved)}) {
    downloads_->On("GET", "/v1/channels/live/manifest", [](const tests::RecordedRequest&) {
      return ScriptedAnswer::Json(403, R"({"error":"channel_not_granted"})");
    });
    // The round before left the picker on its moved selection, so live must be selected again for
    // the fetch to start there.
    picker_->Apply({GrantsOf({live_, beta_}), live_});
    picker_->afterRead = {{GrantsOf({beta_, moved}), after}};
    const std::size_t before = downloads_->Requests().size();
    EXPECT_EQ(FailureOf([&] { Fetch(); }),
              (Failure{"ChannelReselectedException",
                       "the downloads server refused the live channel, and your channels were read again"}));
    // The handler would refuse a retry as well, so a second request would show up in this count.
    EXPECT_EQ(downloads_->Requests().size(), before + 1);
  }
  // A moved selection says nothing about whether live is available, so it must not be marked.
  EXPECT_TRUE(picker_->marks.empty());
}

TEST_F(ChannelSourcesTest, SignedOutPickersAreNotReadAgain) {
  RefuseChannel(1);
  // The new picker gets grants but no SignIn, so it stays signed out. The sources from SetUp hold
  // the old picker and have to be replaced with it.
  picker_ = std::make_shared<FakePicker>(std::this_thread::get_id());
  picker_->Apply({GrantsOf({live_}), live_});
  sources_ = std::make_unique<ChannelSources>([picker = picker_] { return picker->Selected(); }, credential_,
                                              ChannelSources::DefaultFactory(handler_, log_.Sink()),
                                              PickerRefusal::For(picker_, invoker_));
  EXPECT_EQ(Text(Fetch()), "the live manifest");
  // The refused fetch was still tried again with the selection as it stood; being signed out skips
  // the read, not the retry.
  EXPECT_EQ(picker_->reads, 0);
}

TEST_F(ChannelSourcesTest, AStopWhileTheUiThreadIsBusyIsACancellation) {
  RefuseChannel(1);
  // The Fetch helper is avoided here because it would work off the queue, and this test needs the
  // step to stay in it.
  std::optional<InstallSource> source = sources_->Current();
  std::stop_source stop;
  auto fetch = std::async(std::launch::async, [&] { return source->ManifestAsync(stop.get_token()); });
  // The reselection's first step waits in the UI queue, which this thread leaves alone for now.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Once a step is queued, the worker has had its 403 and is waiting for the UI thread, which is
  // the moment the stop must hit.
  while (invoker_->PendingCount() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  stop.request_stop();
  // The worker must give up although its step has not run, so the wait has to watch the stop token
  // as well as the queue.
  EXPECT_EQ(FailureOf([&] { fetch.get(); }), Cancelled());
  invoker_->RunPending();  // the queued step still runs safely afterwards
  // The step ran after the fetch had ended, so it must not depend on anything that lived on the
  // worker's stack.
  EXPECT_EQ(picker_->reads, 1);
}

TEST_F(ChannelSourcesTest, ARefusedDownloadTokenIsReplacedAndNeverLogged) {
  // A 401 concerns the token and not the channel, so it takes another path than the 403: the
  // refused header goes back to the credential, which fetches a replacement, as the logged reason
  // shows.
  downloads_->On("GET", "/v1/channels/live/manifest", [](const tests::RecordedRequest& request) {
    return request.Header("Authorization") == "Bearer dl-token-1"
               ? ScriptedAnswer::Json(401, R"({"error":"download_token_refused"})")
               : ScriptedAnswer::Text(200, "the live manifest");
  });
  EXPECT_EQ(Text(Fetch()), "the live manifest");
  EXPECT_EQ(Reasons(), (std::vector<std::string>{"none held", "refused by the downloads server"}));
  // The log line names the route's pattern in place of the channel asked for.
  EXPECT_TRUE(log_.Has("[DOWNLOADS] GET /v1/channels/{channel}/manifest: 401 download_token_refused"));
  // CredentialFixture::TearDown checks that no line holds any token handed out.
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
