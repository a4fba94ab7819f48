// Progress from a real worker thread reaching the UI thread: a flood of reports is coalesced
// without losing a phase change or the last report, the run's end comes after all of them, and a
// stop during a busy run returns promptly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/launcher/core/install/FlowFixture.h"

namespace velkorand::launcher::core::install::testing {
namespace {

using namespace std::chrono_literals;
using updates::InstallOutcome;
using updates::InstallPhase;
using updates::InstallProgress;
using updates::InstallResult;

// The first 9,000 reports are downloads and the last 1,000 are verify reports, so the phase
// changes once, at report 9,001.
constexpr std::int64_t kReports = 10'000;
constexpr std::int64_t kDownloads = 9'000;  // then the verify phase

class InstallFlowReportsTest : public FlowFixture {};

TEST_F(InstallFlowReportsTest, TenThousandReportsAreAppliedInOrderBeforeTheEndOfTheRun) {
  Step update;
  update.Body = [](const updates::IGameInstall::ProgressReceiver& progress, std::stop_token) {
    for (std::int64_t i = 1; i <= kReports; ++i) {
      const bool downloading = i <= kDownloads;
      // While downloading, the byte pair is i of 9,000. While verifying it is 9,000 with a total
      // of -1, and progress moves through the count out of 10,000 instead.
      progress(InstallProgress{downloading ? InstallPhase::Downloading : InstallPhase::Verifying, i, kReports,
                               downloading ? i : kDownloads, std::nullopt, downloading ? kDownloads : -1});
    }
  };
  // The installed outcome carries stats because Completed() depends on them: an install that ends
  // without stats gives no completed line.
  InstallOutcome installed = Outcome(InstallResult::Installed, "0.43.0", "0.43.0");
  installed.Stats = updates::InstallStats{kReports, kDownloads, kDownloads};
  update.Outcome = installed;
  engine_->Queue(Kind::Update, update);
  auto flow = Flow();

  std::vector<InstallPhase> phases;
  std::int64_t lastDone = 0;
  bool inOrder = true;
  std::string lastVerifyText;
  std::optional<std::string> verifyTextAtEnd;
  // Watch every applied report through the panel's progress: the download snapshot's done count
  // never goes back and the phases change once.
  flow->Changed().Connect([&] {
    if (flow->State() != InstallState::Working) return;
    const bool verifying = flow->Verifying();
    const InstallPhase phase = verifying ? InstallPhase::Verifying : InstallPhase::Downloading;
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    const auto pips = flow->Pips();
    std::int64_t done = 0;
    for (const float pip : pips) done += pip == 1.0F ? 1 : 0;
    // Only full pips are counted, so a partly filled pip can't disturb the comparison. The count
    // starts over in the verify phase, so going back is allowed there.
    if (done < lastDone && !verifying) inOrder = false;
    lastDone = verifying ? 0 : done;
  });
  // This replaces the fixture's handoff, so it has to fill ends_ itself. Copying lastVerifyText
  // here freezes what the panel showed when the run's end arrived; a report applied later could
  // not change it.
  flow->SetHandoff([&](const updates::RunEnd& end) {
    ends_.push_back(end);
    verifyTextAtEnd = lastVerifyText;
  });
  flow->Changed().Connect([&] {
    if (flow->State() == InstallState::Working && flow->Verifying()) lastVerifyText = flow->VerifyBytesText();
  });

  // The queue length is sampled whenever RunUntil evaluates its condition. If each report were
  // posted on its own, a fast worker could pile up thousands of entries.
  base::Job run = flow->RunAsync(RunRequest::Update);
  std::size_t mostPending = 0;
  ASSERT_TRUE(ui_->RunUntil([&] {
    mostPending = std::max(mostPending, ui_->PendingCount());
    return run.Done();
  }, 30s));
  run.Wait();

  EXPECT_LE(mostPending, 3u) << "reports are coalesced on their way to the UI";
  EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Downloading, InstallPhase::Verifying}));
  EXPECT_TRUE(inOrder);
  // The panel reads the verify count as bytes in units of 1,000, so report 10,000 of 10,000
  // becomes 10.0 KB of 10.0 KB. A smaller first number would mean the last report was dropped.
  EXPECT_EQ(verifyTextAtEnd, "10.0 KB of 10.0 KB checked") << "the last report is shown before the end";
  EXPECT_EQ(flow->State(), InstallState::UpToDate);
  EXPECT_TRUE(flow->Completed());
  EXPECT_EQ(ends_.size(), 1u);
  EXPECT_EQ(engine_->Stagings(), 1) << "launcher staging starts once";
}

TEST_F(InstallFlowReportsTest, StopAllEndsABusyRunPromptly) {
  // Atomic because the worker writes it while the UI thread polls it.
  std::atomic<std::int64_t> sent{0};
  Step update;
  update.Body = [&](const updates::IGameInstall::ProgressReceiver& progress, std::stop_token stop) {
    for (std::int64_t i = 1; !stop.stop_requested(); ++i) {
      progress(InstallProgress{InstallPhase::Downloading, i, 1'000'000, i, std::nullopt, 1'000'000});
      sent = i;
    }
    // A stopped run leaves by this exception, not by an outcome, and the flow turns it into
    // Cancelled.
    throw updates::InstallStoppedException(stop, updates::RunFacts{});
  };
  engine_->Queue(Kind::Update, update);
  auto flow = Flow();
  base::Job run = flow->RunAsync(RunRequest::Update);
  // The stop has to meet a run that is already flooding the UI, with at least one report applied
  // to the panel.
  ASSERT_TRUE(ui_->RunUntil([&] { return sent.load() > 1000 && !flow->BytesText().empty(); }));

  const auto started = std::chrono::steady_clock::now();
  const std::shared_future<bool> stopped = flow->StopAllAsync();
  // This thread is the UI thread, so it keeps playing its queue while it waits. A plain get()
  // would block the queue that the run's end is posted to.
  ASSERT_TRUE(ui_->RunUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_FALSE(stopped.get()) << "no launcher staging was under way";
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(flow->State(), InstallState::Cancelled);
  EXPECT_FALSE(flow->Busy());
  EXPECT_EQ(engine_->Stagings(), 0);
}

}  // namespace
}  // namespace velkorand::launcher::core::install::testing
