// The picker's published downloads channel against a reader on another thread, as an install
// run reads it: the UI thread changes the pick and signs out and in thousands of times while a
// worker reads the whole time. Run under ThreadSanitizer too; every read sees a whole channel or
// none, never one torn by the next change.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/base/WorkGroup.h"
#include "tests/launcher/app/main/PickerFixture.h"

namespace velkorand::launcher {
namespace {

AccountGrants TwoChannels() {
  AccountGrants grants = Grants({Channel::Live, Channel::Beta}, {Server("eu", {Channel::Live, Channel::Beta})});
  // Each channel its own origin, so a read can tell a whole channel from a torn one.
  grants.Channels = {{Channel::Live, "https://live.downloads.test"}, {Channel::Beta, "https://beta.downloads.test"}};
  return grants;
}

bool Whole(const GrantedChannel& channel) {
  return (channel.Channel == Channel::Live && channel.DownloadsOrigin == "https://live.downloads.test") ||
         (channel.Channel == Channel::Beta && channel.DownloadsOrigin == "https://beta.downloads.test");
}

TEST(PickerSnapshotTest, ARunReadingTheChannelSeesAWholeChannelOrNoneWhileTheUiChangesIt) {
  PickerFixture picker;
  picker.kept = TwoChannels();
  std::size_t ticket = 0;
  const auto signIn = [&] {
    const core::base::Job job = picker.model->SignedInAsync("ash");
    picker.reads->Answer(ticket++, Read(TwoChannels()));
    picker.Finish(job);
  };
  signIn();
  ASSERT_NE(picker.ChannelRow(Channel::Beta), nullptr);

  // The install side's channel function, over what the picker published, as the window wires it.
  const auto channel = [published = picker.model->PublishedDownloads()]() -> std::optional<GrantedChannel> {
    const auto taken = published->Take();
    return taken ? *taken : std::nullopt;
  };
  std::atomic<bool> done{false};
  std::atomic<int> whole{0};
  std::atomic<int> none{0};
  std::atomic<int> torn{0};
  core::base::WorkGroup group;
  group.Start("an install run reading the channel", [&](const std::stop_token&) {
    while (!done) {
      const std::optional<GrantedChannel> read = channel();
      if (!read) {
        ++none;
      } else if (Whole(*read)) {
        ++whole;
      } else {
        ++torn;
      }
    }
  });

  constexpr int kChanges = 3000;
  for (int i = 0; i < kChanges; ++i) {
    if (i % 10 == 9) {
      picker.model->SignedOut();
      signIn();
      continue;
    }
    picker.model->SetSelectedChannel(picker.ChannelRow(i % 2 == 0 ? Channel::Beta : Channel::Live));
  }
  picker.model->SignedOut();
  done = true;
  EXPECT_TRUE(group.Close(std::chrono::seconds(60)).empty());
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(whole.load() + none.load(), 0);
  // Signed out, the run finds no channel; the model's own answer agrees.
  EXPECT_EQ(channel(), std::nullopt);
  EXPECT_EQ(picker.model->Downloads(), std::nullopt);
}

TEST(PickerSnapshotTest, ThePublishedServerAndChannelFollowEveryPick) {
  PickerFixture picker;
  picker.SignInAndRead(Read(TwoChannels()));
  struct Case {
    Channel pick;
    const char* origin;
  };
  for (const Case c : {Case{Channel::Beta, "https://beta.downloads.test"}, Case{Channel::Live, "https://live.downloads.test"}}) {
    picker.model->SetSelectedChannel(picker.ChannelRow(c.pick));
    const auto published = picker.model->PublishedDownloads()->Take();
    ASSERT_TRUE(published && *published);
    EXPECT_EQ((*published)->DownloadsOrigin, c.origin);
    EXPECT_EQ(*published, picker.model->Downloads());
  }
  const auto target = ServersViewModel::TargetOf(
      *picker.model->PublishedServer(), [](const std::string&) { return core::launch::GamePipeServer::TokenSource(); });
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->PlatformOrigin, "https://eu.platform.test");
  picker.model->SignedOut();
  EXPECT_FALSE(ServersViewModel::TargetOf(*picker.model->PublishedServer(), {}).has_value());
}

}  // namespace
}  // namespace velkorand::launcher
