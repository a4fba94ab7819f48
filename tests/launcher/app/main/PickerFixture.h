/*
 * Builds a ServersViewModel whose calls to the outside land in this fixture's own members.
 * Starting a sign-in or a re-read begins a read that blocks in HeldReads on its ticket, so a test
 * can look at the loading state for as long as it likes. The test then answers that ticket and
 * runs the ManualInvoker until the job is done, and only after that checks the rows and the
 * recorded calls. Keeping and saving end at once, so just the reads need this order.
 */
#pragma once
// A picker over functions the test controls: reads that answer when the test says so, kept
// grants, and recorders of the picks saved and the sessions ended. The test's thread plays the
// UI thread through a ManualInvoker.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/app/main/ServersViewModel.h"
#include "launcher/core/account/AccountGrants.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {

using core::account::AccountGrants;
using core::account::Channel;
using core::account::GrantedChannel;
using core::account::GrantedServer;
using core::account::GrantsReading;

// The id is copied, not moved, because the name and the origin are built from it too: "eu" gives
// "Server eu".
inline GrantedServer Server(std::string id, std::vector<Channel> channels) {
  return GrantedServer{id, "Server " + id, "https://" + id + ".platform.test", std::move(channels)};
}

// Each channel gets the same downloads origin, so a test that tells channels apart by origin has
// to replace Channels.
inline AccountGrants Grants(std::vector<Channel> channels, std::vector<GrantedServer> servers,
                            std::optional<Channel> defaultChannel = std::nullopt, std::string username = "ash") {
  AccountGrants grants;
  grants.Username = std::move(username);
  grants.DefaultChannel = defaultChannel;
  for (Channel channel : channels) grants.Channels.push_back({channel, "https://downloads.test:8443"});
  grants.Servers = std::move(servers);
  return grants;
}

inline GrantsReading Read(AccountGrants grants) { return GrantsReading{std::move(grants), false, ""}; }
inline GrantsReading Failed(std::string problem) { return GrantsReading{std::nullopt, false, std::move(problem)}; }

// Reads wait, in the order they were called, until the test answers them.
class HeldReads {
 public:
  GrantsReading Wait() {
    std::unique_lock lock(mutex_);
    // Tickets count from 0 in the order the reads begin; taking one under the lock keeps two
    // readers from sharing it.
    const std::size_t ticket = calls_++;
    changed_.notify_all();
    // Both checks are needed: answering ticket 2 first makes three slots, of which 0 and 1 are
    // still empty. An answer given before its read begins is returned without waiting.
    changed_.wait(lock, [&] { return answers_.size() > ticket && answers_[ticket].has_value(); });
    return *answers_[ticket];
  }
  // Blocks until `count` reads have begun.
  void AwaitCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_ >= count; });
  }
  void Answer(std::size_t ticket, GrantsReading reading) {
    std::lock_guard lock(mutex_);
    if (answers_.size() <= ticket) answers_.resize(ticket + 1);
    answers_[ticket] = std::move(reading);
    // Wakes all, since readers of other tickets and AwaitCalls wait on the same condition.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
  std::vector<std::optional<GrantsReading>> answers_;
};

struct PickerFixture {
  using Picks = std::pair<std::optional<std::string>, std::optional<std::string>>;

  explicit PickerFixture(std::optional<std::string> channel = std::nullopt,
                         std::optional<std::string> server = std::nullopt) {
    tests::GuiTestApp();
    // The read ignores its stop token, so a read that has begun ends only when its ticket is
    // answered. The callbacks below hold this, so the fixture must stay where it was built.
    model = std::make_unique<ServersViewModel>(
        invoker, [held = reads](std::stop_token) { return held->Wait(); },
        [this](const std::string& username) -> std::optional<AccountGrants> {
          loadedFor.push_back(username);
          return kept;
        },
        [this](const AccountGrants& grants) {
          keptGrants.push_back(grants);
          return core::base::Job::Completed();
        },
        [this](std::optional<std::string> c, std::optional<std::string> s) {
          saved.emplace_back(std::move(c), std::move(s));
          return core::base::Job::Completed();
        },
        [this](const std::string& message) { ended.push_back(message); }, std::move(channel), std::move(server));
    // Connected after construction, so names holds only later changes.
    model->PropertyChanged.Connect([this](const std::string& name) { names.push_back(name); });
  }

  // Runs the UI side until `job` has ended.
  void Finish(const core::base::Job& job) { ASSERT_TRUE(invoker->RunUntil([&] { return job.Done(); })); }

  // Signs in and answers the first read with `reading`.
  void SignInAndRead(GrantsReading reading, std::size_t ticket = 0) {
    const core::base::Job job = model->SignedInAsync("ash");
    // `ticket` must be the number of the read this sign-in starts: 0 for the first, 1 after one
    // earlier read.
    reads->Answer(ticket, std::move(reading));
    Finish(job);
  }

  std::vector<std::string> ChannelLabels() const {
    std::vector<std::string> labels;
    for (const ChannelItem* row : model->ChannelRows()) labels.push_back(row->Label());
    return labels;
  }
  std::vector<std::string> ServerIds() const {
    std::vector<std::string> ids;
    for (const ServerItem* row : model->ServerRows()) ids.push_back(row->Server().Id);
    return ids;
  }
  ChannelItem* ChannelRow(Channel channel) const {
    for (ChannelItem* row : model->ChannelRows()) {
      if (row->Channel() == channel) return row;
    }
    return nullptr;
  }
  ServerItem* ServerRow(const std::string& id) const {
    for (ServerItem* row : model->ServerRows()) {
      if (row->Server().Id == id) return row;
    }
    return nullptr;
  }
  std::string SelectedChannelText() const {
    return model->SelectedChannel() ? model->SelectedChannel()->Text() : "(none)";
  }
  std::string SelectedServerId() const {
    return model->SelectedServer() ? model->SelectedServer()->Server().Id : "(none)";
  }

  std::shared_ptr<tests::ManualInvoker> invoker = std::make_shared<tests::ManualInvoker>();
  std::shared_ptr<HeldReads> reads = std::make_shared<HeldReads>();
  // Empty means no grants are kept; set it before signing in.
  std::optional<AccountGrants> kept;
  std::vector<std::string> loadedFor;
  std::vector<AccountGrants> keptGrants;
  std::vector<Picks> saved;
  std::vector<std::string> ended;
  std::vector<std::string> names;
  // Declared last and so destroyed first, while the records its callbacks write to still exist.
  std::unique_ptr<ServersViewModel> model;
};

}  // namespace velkorand::launcher
