// The grant-code entry over a redeemer the test answers: its outcome lines, its busy state, and
// what a sign-out does to a redemption under way.
#include "launcher/app/main/GrantCodeViewModel.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "launcher/core/base/Cancelled.h"
#include "tests/launcher/app/main/PickerFixture.h"

namespace velkorand::launcher {
namespace {

using core::account::RedeemResult;
using core::account::Redemption;

// Holds each redemption open on a promise, so that the entry can be looked at while busy and then
// released with one answer or one exception. EntryFixture connects the entry to the server
// picker's model and records its three callbacks: new grants, an ended sign-in and log lines. The
// usual path is to set a code, start RedeemAsync, fulfil the answer and run the job to its end
// with Finish. This list is the order of names announced when a redemption starts.
const std::vector<std::string> kOutcomeNames = {"Code", "Line", "IsProblem", "IsDone", "IsBusy", "CanRedeem"};

// A redeemer whose one answer the test gives, or that fails with what the test throws.
struct HeldRedeemer {
  // The answer is a function and not a value, so an exception it throws is raised inside Redeem,
  // as a failing redeemer would do.
  std::promise<std::function<Redemption()>> answer;
  std::shared_future<std::function<Redemption()>> future = answer.get_future().share();
  // A promise can be fulfilled once, so one HeldRedeemer serves one redemption; a second call to
  // Redeem would throw here.
  std::promise<std::string> sent;
  std::promise<bool> stopped;

  // Publishes the code, then blocks until the test answers. A stop request is reported through
  // stopped but doesn't end the wait, which is what makes a late result after a sign-out possible.
  Redemption Redeem(const std::string& code, std::stop_token stop) {
    sent.set_value(code);
    std::stop_callback onStop(stop, [this] { stopped.set_value(true); });
    return future.get()();
  }
};

struct EntryFixture : PickerFixture {
  EntryFixture() {
    kept = Grants({Channel::Live}, {Server("eu", {Channel::Live})});
    // This sign-in stays under way for the whole test: its grants read is answered in the
    // destructor.
    signIn = model->SignedInAsync("ash");
    entry = std::make_unique<GrantCodeViewModel>(
        invoker, [this](const std::string& code, std::stop_token stop) { return redeemer->Redeem(code, stop); },
        *model,
        [this] {
          ++granted;
          return core::base::Job::Completed();
        },
        [this](const std::string& message) { entryEnded.push_back(message); },
        [this](std::string_view line) { logged.emplace_back(line); });
    entry->PropertyChanged.Connect([this](const std::string& name) { entryNames.push_back(name); });
  }
  // The read is answered before Finish, since the sign-in job waits for it and couldn't end
  // otherwise.
  ~EntryFixture() {
    reads->Answer(0, Failed("never mind"));
    Finish(signIn);
  }

  core::base::Job signIn;
  std::shared_ptr<HeldRedeemer> redeemer = std::make_shared<HeldRedeemer>();
  std::unique_ptr<GrantCodeViewModel> entry;
  int granted = 0;
  std::vector<std::string> entryEnded;
  std::vector<std::string> logged;
  std::vector<std::string> entryNames;
};

TEST(GrantCodeViewModelTest, CanRedeemNeedsASignInAnIdleEntryAndACodeThatIsNotBlank) {
  EntryFixture f;
  GrantCodeViewModel& e = *f.entry;
  // Blank is judged by Unicode white space, not just ASCII. One other character is enough: x
  // between U+00A0 and U+3000 can be redeemed.
  const struct {
    std::string code;
    bool canRedeem;
  } cases[] = {{"", false},
               {" \t ", false},
               {"\u00A0", false},                 // no-break space, as pasted from a page
               {"\u3000\u3000", false},           // ideographic spaces from an input method
               {" \u2003\n\u00A0", false},
               {"BETA-ACCESS", true},
               {"\u00A0x\u3000", true},
               {"\u200B", true},  // a zero-width space is no white space: the redeemer keeps it too
               {"  x  ", true}};
  for (const auto& c : cases) {
    e.SetCode(c.code);
    EXPECT_EQ(e.CanRedeem(), c.canRedeem) << '"' << c.code << '"';
  }
  // The last case left "  x  " in the entry, so setting it again below is no change.
  f.entryNames.clear();
  e.SetCode("  x  ");
  EXPECT_TRUE(f.entryNames.empty()) << "an unchanged code announces nothing";
  e.SetCode("y");
  EXPECT_EQ(f.entryNames, (std::vector<std::string>{"Code", "CanRedeem"}));
  // A blank code never reaches the redeemer.
  e.SetCode("   ");
  // The job is done at once, without Finish: a blank code is turned away before any work is
  // queued.
  EXPECT_TRUE(e.RedeemAsync().Done());
  EXPECT_FALSE(e.IsBusy());
}

TEST(GrantCodeViewModelTest, EachResultShowsItsLineAsDoneOrAsAProblem) {
  struct Case {
    Redemption redemption;
    bool problem;
    bool codeKept;
    int granted;
  };
  // Redeemed is the one result here that empties the code and reports new grants; after the others
  // the code stays for another try.
  const Case cases[] = {
      {{RedeemResult::Redeemed, "Code redeemed. Your channels and servers are read again."}, false, false, 1},
      {{RedeemResult::AlreadyRedeemed, "This account has already redeemed that code."}, true, true, 0},
      {{RedeemResult::Invalid, "That code can't be redeemed: it's mistyped, expired, revoked or used up."}, true, true, 0},
      {{RedeemResult::RateLimited, "Too many tries. Wait a while before trying a code again."}, true, true, 0},
      {{RedeemResult::Disabled, "This account is disabled."}, true, true, 0},
      {{RedeemResult::Problem, "The server didn't answer. Check your connection and try again."}, true, true, 0},
  };
  // A new fixture for each case, because the redeemer's promises can't be reused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redemption.Words);
    EntryFixture f;
    GrantCodeViewModel& e = *f.entry;
    e.SetCode(" BETA-ACCESS ");
    f.entryNames.clear();
    const core::base::Job job = e.RedeemAsync();
    EXPECT_TRUE(e.IsBusy());
    EXPECT_FALSE(e.CanRedeem());
    EXPECT_EQ(f.entryNames, kOutcomeNames) << "the old line goes at once";
    EXPECT_EQ(f.redeemer->sent.get_future().get(), " BETA-ACCESS ") << "the redeemer trims it";
    f.redeemer->answer.set_value([r = c.redemption] { return r; });
    f.Finish(job);
    // Finish runs the job to its end but doesn't show how it ended; Wait rethrows a failure, so a
    // throwing redemption would fail the test here.
    job.Wait();
    EXPECT_FALSE(e.IsBusy());
    EXPECT_EQ(e.Line(), c.redemption.Words);
    EXPECT_EQ(e.IsProblem(), c.problem);
    EXPECT_EQ(e.IsDone(), !c.problem);
    EXPECT_EQ(e.Code(), c.codeKept ? " BETA-ACCESS " : "");
    EXPECT_EQ(f.granted, c.granted);
    EXPECT_TRUE(f.entryEnded.empty());
  }
}

TEST(GrantCodeViewModelTest, AnEndedSignInGoesToTheAccountSideAndAFailureBecomesItsOwnLine) {
  {
    EntryFixture f;
    f.entry->SetCode("X");
    const core::base::Job job = f.entry->RedeemAsync();
    // A SignedOut result leaves the entry's own line empty; its words go to the ended-sign-in
    // callback instead.
    f.redeemer->answer.set_value([] { return Redemption{RedeemResult::SignedOut, "Your sign-in has ended. Sign in again."}; });
    f.Finish(job);
    EXPECT_EQ(f.entry->Line(), "");
    EXPECT_FALSE(f.entry->IsProblem());
    EXPECT_EQ(f.entryEnded, std::vector<std::string>{"Your sign-in has ended. Sign in again."});
  }
  {
    EntryFixture f;
    f.entry->SetCode("X");
    const core::base::Job job = f.entry->RedeemAsync();
    // The log line below names the exception's type and leaves out its message, which could repeat
    // what was sent.
    f.redeemer->answer.set_value([]() -> Redemption { throw std::runtime_error("secret-bearing message"); });
    f.Finish(job);
    job.Wait();
    EXPECT_EQ(f.entry->Line(), "The code couldn't be sent. Try again.");
    EXPECT_TRUE(f.entry->IsProblem());
    EXPECT_EQ(f.entry->Code(), "X");
    EXPECT_EQ(f.logged, std::vector<std::string>{"[ACCOUNT] grant-code redemption failed (runtime_error)"});
  }
}

TEST(GrantCodeViewModelTest, ASignOutRetiresTheRedemptionUnderWayAndItsLateResultChangesNothing) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the late redemption fails" : "the late redemption succeeds");
    EntryFixture f;
    GrantCodeViewModel& e = *f.entry;
    e.SetCode("BETA-ACCESS");
    const core::base::Job job = e.RedeemAsync();
    // Waiting for the code makes sure that the redemption is inside the redeemer before the
    // sign-out comes.
    f.redeemer->sent.get_future().wait();
    f.model->SignedOut();
    // This blocks until the stop callback has run, so a cancellation that didn't arrive would hang
    // here.
    EXPECT_TRUE(f.redeemer->stopped.get_future().get()) << "the cancellation reaches the redeemer";
    EXPECT_FALSE(e.IsBusy());
    EXPECT_EQ(e.Code(), "");
    EXPECT_EQ(e.Line(), "");
    EXPECT_FALSE(e.CanRedeem());
    f.entryNames.clear();
    if (fails) {
      f.redeemer->answer.set_value([]() -> Redemption { throw core::base::Cancelled(); });
    } else {
      f.redeemer->answer.set_value([] { return Redemption{RedeemResult::Redeemed, "Code redeemed."}; });
    }
    f.Finish(job);
    // Wait is called inside a lambda to turn its outcome into a bool: a late Cancelled must reach
    // the job's waiter, and a late success must end the job normally.
    EXPECT_EQ(fails, [&] {
      try {
        job.Wait();
        return false;
      } catch (const core::base::Cancelled&) {
        return true;
      }
    }());
    EXPECT_TRUE(f.entryNames.empty());
    EXPECT_EQ(e.Line(), "");
    // The late answer was Redeemed in one of the two runs, yet it must not start a new read of the
    // grants.
    EXPECT_EQ(f.granted, 0);
    EXPECT_TRUE(f.logged.empty());
  }
}

}  // namespace
}  // namespace velkorand::launcher
