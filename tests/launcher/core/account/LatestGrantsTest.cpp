// Background saving of the newest grants, with a save function the test holds and real files.
#include "launcher/core/account/LatestGrants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <vector>

#include "launcher/core/account/KeptGrants.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

// The grants differ only in their user name, so a name is enough to tell which of them were saved.
AccountGrants For(const std::string& username) { return AccountGrants{username, std::nullopt, {}, {}}; }

// A save function that records what it saved, and whether two saves overlapped; the first save
// waits until the test lets it go.
class HeldSaves {
 public:
  // The function keeps a pointer to this object, so a HeldSaves must live until the last save has
  // ended; the tests wait for their jobs before it goes out of scope.
  LatestGrants::SaveFunction Function() {
    return [this](const AccountGrants& grants) {
      {
        // The lock ends with this block, before the wait below. If it were held while waiting,
        // Saved and Overlapped would block, and a second save would queue at the mutex instead of
        // being seen as an overlap.
        std::lock_guard lock(mutex_);
        overlapped_ = overlapped_ || running_;
        running_ = true;
        saved_.push_back(grants.Username);
      }
      if (std::exchange(first_, false)) {
        started_.set_value();
        release_.get_future().wait();
      }
      std::lock_guard lock(mutex_);
      running_ = false;
      // An empty text means that the save went well.
      return std::string();
    };
  }
  void WaitForFirst() { started_.get_future().wait(); }
  // May be called once per object, since setting a promise twice throws.
  void Release() { release_.set_value(); }
  std::vector<std::string> Saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  bool Overlapped() const {
    std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> saved_;
  bool running_ = false;
  bool overlapped_ = false;
  bool first_ = true;  // only the first save touches it, before any other can start
  std::promise<void> started_;
  std::promise<void> release_;
};

TEST(LatestGrantsTest, ABurstEndsWithTheNewestGrantsSavedAndNoSavesOverlap) {
  HeldSaves saves;
  LatestGrants latest(saves.Function());
  const base::Job first = latest.Keep(For("a"));
  saves.WaitForFirst();
  const base::Job second = latest.Keep(For("b"));
  const base::Job third = latest.Keep(For("c"));
  EXPECT_EQ(latest.Latest(), For("c")) << "Keep returns while a save still runs";
  saves.Release();
  for (const auto* job : {&first, &second, &third}) job->Wait();

  // Each job saves the grants that are newest when its turn comes, not those it was started with.
  // While "a" is held, "b" and then "c" arrive, so after the release the second and the third job
  // both write "c", and "b" is never written.
  EXPECT_EQ(saves.Saved(), (std::vector<std::string>{"a", "c", "c"}));
  EXPECT_FALSE(saves.Overlapped());
}

TEST(LatestGrantsTest, ALateSaveNeverLeavesOlderGrantsOnTheDisk) {
  tests::TempHome home;
  const std::string path = home.Path("settings/grants.json").string();
  const KeptGrants kept(path, files::Durable::OwnerOnly());
  std::promise<void> started, release;
  // Needs no lock as long as saves don't overlap, which the test above checks.
  bool first = true;
  LatestGrants latest([&](const AccountGrants& grants) {
    if (std::exchange(first, false)) {
      started.set_value();
      release.get_future().wait();  // a slow disk under the older grants' save
    }
    return kept.Save("https://auth.example", grants);
  });
  const base::Job older = latest.Keep(For("ayla"));
  // Without this wait the first job could start late, find the renamed grants already there and
  // save those, and no older save would be under way.
  started.get_future().wait();
  const base::Job newer = latest.Keep(For("ayla-renamed"));
  release.set_value();
  older.Wait();
  newer.Wait();
  // Had the older grants been written last, the file would hold "ayla" and this load would give
  // none.
  EXPECT_EQ(kept.Load("https://auth.example", "ayla-renamed"), For("ayla-renamed"));
}

TEST(LatestGrantsTest, AProblemTextGoesToTheLogAndSuccessSaysNothing) {
  tests::LogLines log;
  // The save function reads this by reference, so it may change only between jobs, after Wait has
  // returned.
  std::string answer = "[ACCOUNT] the grants couldn't be kept: IoError";
  LatestGrants latest([&](const AccountGrants&) { return answer; }, log.Sink());
  latest.Keep(For("a")).Wait();
  // Take also has to empty the log, or the check for no lines below would find this one again.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"[ACCOUNT] the grants couldn't be kept: IoError"}));
  answer.clear();
  latest.Keep(For("a")).Wait();
  EXPECT_TRUE(log.Lines().empty());
}

TEST(LatestGrantsTest, ABrokenFileStaysUntilNewGrantsArrive) {
  tests::TempHome home;
  const auto path = home.Path("settings/grants.json");
  tests::WriteFile(path, "{\"schema\":1,");
  const KeptGrants kept(path.string(), files::Durable::OwnerOnly());
  EXPECT_EQ(kept.Load("https://auth.example", "ayla"), std::nullopt);
  EXPECT_EQ(tests::ReadFile(path), "{\"schema\":1,");

  LatestGrants latest([&](const AccountGrants& grants) { return kept.Save("https://auth.example", grants); });
  latest.Keep(For("ayla")).Wait();
  EXPECT_EQ(kept.Load("https://auth.example", "ayla"), For("ayla"));
  EXPECT_EQ(tests::ModeOf(path), 0600u);
}

TEST(LatestGrantsTest, ASaveOutlivesTheObjectThatStartedIt) {
  HeldSaves saves;
  base::Job job;
  {
    LatestGrants latest(saves.Function());
    // The save is still held when the block ends, and it is released only after that. A destructor
    // that waited for its save would hang here for good.
    job = latest.Keep(For("a"));
    saves.WaitForFirst();
  }
  saves.Release();
  job.Wait();
  EXPECT_EQ(saves.Saved(), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
