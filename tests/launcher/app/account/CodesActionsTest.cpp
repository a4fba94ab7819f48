// Copying, clearing and saving recovery codes through an injected clipboard and save picker:
// the notes a user sees, the owner-only file, and that nothing the user copied later is cleared.
#include "launcher/app/account/CodesActions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "launcher/app/account/QuickSavePicker.h"
#include "launcher/core/account/SignUpFlow.h"
#include "launcher/core/base/IoError.h"
#include "tests/launcher/app/account/TestClipboard.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher {
namespace {

using Mode = IClipboard::Mode;

// A save picker that answers as the test says: a file at a local path, a file without one,
// a cancel, or a failure.
class TestSavePicker final : public ISavePicker {
 public:
  // Records the request before it answers or throws, so a test can check what was asked in either
  // outcome. The answer is given before Pick returns, unlike the view's picker in the last test,
  // which answers later.
  void Pick(const SaveRequest& request, Chosen chosen) override {
    requests.push_back(request);
    if (failWith) std::rethrow_exception(failWith);
    chosen(answer);
  }
  std::optional<PickedFile> answer;
  // Stays set until a test replaces it. While it is non-null, `chosen` is never called and
  // `answer` is ignored.
  std::exception_ptr failWith;
  std::vector<SaveRequest> requests;
};

class CodesActionsTest : public ::testing::Test {
 protected:
  // Runs one save to its end with this thread playing the UI thread, and returns the note it
  // produced. An empty result means the callback ran with nothing to show, as after a cancel; a
  // callback that never ran fails the test instead.
  std::optional<CodesNote> Save(const std::string& text) {
    // Two levels keep two outcomes apart: the outer optional is empty until the callback runs, and
    // the inner one is empty when the callback brings no note.
    std::optional<std::optional<CodesNote>> got;
    const core::base::Job job = actions_.Save(text, [&](std::optional<CodesNote> note) { got = std::move(note); });
    // The invoker has to run before Wait, because work posted to the UI thread has only this
    // thread to run on. The job must also end before `got`, which the callback captures by
    // reference, goes out of scope.
    EXPECT_TRUE(invoker_->RunUntil([&] { return job.Done(); }));
    job.Wait();
    EXPECT_TRUE(got.has_value());
    return got ? *got : std::nullopt;
  }

  tests::TempHome home_;
  std::shared_ptr<TestClipboard> clipboard_ = std::make_shared<TestClipboard>();
  std::shared_ptr<TestSavePicker> picker_ = std::make_shared<TestSavePicker>();
  std::shared_ptr<tests::ManualInvoker> invoker_ = std::make_shared<tests::ManualInvoker>();
  // Built from the three pointers above, so it must stay declared after them: members are
  // initialised in the order of their declaration.
  CodesActions actions_{clipboard_, picker_, invoker_};
  const std::string text_ = core::account::SignUpFlow::RecoveryCodesFile("ann", {"c01", "c02"});
};

TEST_F(CodesActionsTest, ASaveToALocalPathWritesAnOwnerOnlyFile) {
  const auto path = home_.Path("picked/velkorand-recovery-codes.txt");
  picker_->answer = PickedFile{"velkorand-recovery-codes.txt", path.string(), {}};
  EXPECT_EQ(Save(text_), (CodesNote{"Saved as velkorand-recovery-codes.txt.", false}));
  EXPECT_EQ(tests::ReadFile(path), text_);
  // Octal 0600 lets the owner read and write and gives group and others nothing. Recovery codes
  // can stand in for the authenticator, so other users mustn't read them.
  EXPECT_EQ(tests::ModeOf(path), 0600u);
  ASSERT_EQ(picker_->requests.size(), 1u);
  EXPECT_EQ(picker_->requests[0], (SaveRequest{"Save your recovery codes", "velkorand-recovery-codes.txt", "txt",
                                               {{"Text", {"*.txt"}}}}));
}

// Runs the table through one CodesActions, so a case also shows that the failure before it left
// nothing behind. The flag in a note marks a problem, and it is set for a save that worked but may
// be readable by others, not just for failures.
TEST_F(CodesActionsTest, EachWayASaveCanEndGivesItsOwnNote) {
  const auto folder = home_.Path("a-folder");
  std::filesystem::create_directories(folder);
  // Filled by the writer in the "no local path" case, which captures it by reference; it must
  // therefore outlive the table.
  std::string written;
  struct Case {
    std::string name;
    std::optional<PickedFile> answer;
    std::exception_ptr failure;
    std::optional<CodesNote> note;
  };
  // The notes name the exception's type and not its message: the picker's "no portal" reaches the
  // user as "IoError". The last case offers neither a path nor a writer, which ends as a
  // logic_error.
  const std::vector<Case> cases{
      {"cancelled", std::nullopt, nullptr, std::nullopt},
      {"a folder", PickedFile{"a-folder", folder.string(), {}}, nullptr,
       CodesNote{"Couldn't save the file (IoError). Copy them instead.", true}},
      {"no local path",
       PickedFile{"codes.txt", std::nullopt,
                  [&](std::span<const std::uint8_t> bytes) { written.assign(bytes.begin(), bytes.end()); }},
       nullptr, CodesNote{"Saved, but other users of this computer may be able to read it.", true}},
      {"the picker failed", std::nullopt, std::make_exception_ptr(core::base::IoError("no portal", 5)),
       CodesNote{"Couldn't save the file (IoError). Copy them instead.", true}},
      {"a stream the picker can't write", PickedFile{"codes.txt", std::nullopt, {}}, nullptr,
       CodesNote{"Couldn't save the file (logic_error). Copy them instead.", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are assigned for every case, null included, so that neither an answer nor a
    // failure carries over into the next one.
    picker_->answer = c.answer;
    picker_->failWith = c.failure;
    EXPECT_EQ(Save(text_), c.note);
  }
  // Only one case has a writer, so this shows that it received the whole text, byte for byte.
  EXPECT_EQ(written, text_);
}

TEST_F(CodesActionsTest, WithoutAClipboardOrAPickerThereIsNothingToShow) {
  CodesActions bare(nullptr, nullptr, invoker_);
  EXPECT_EQ(bare.Copy("c01", "Copied the ten codes."), std::nullopt);
  std::optional<std::optional<CodesNote>> got;
  // The invoker isn't run here, so Wait can return only if a save without a picker needs nothing
  // from the UI thread.
  bare.Save(text_, [&](std::optional<CodesNote> note) { got = note; }).Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  bare.ClearIfHoldsAsync("c01").Wait();
}

TEST_F(CodesActionsTest, ACopyIsASecretAndAFailedOneNamesItsType) {
  EXPECT_EQ(actions_.Copy("c01\nc02", "Copied the ten codes."), (CodesNote{"Copied the ten codes.", false}));
  EXPECT_EQ(clipboard_->held[Mode::Clipboard], "c01\nc02");
  EXPECT_TRUE(clipboard_->secret);

  // The message "the clipboard is gone" must not show up in the note, which gives just the type's
  // name.
  clipboard_->failNext = std::make_exception_ptr(std::runtime_error("the clipboard is gone"));
  EXPECT_EQ(actions_.Copy("c01", "Copied the ten codes."), (CodesNote{"Couldn't copy (runtime_error).", true}));
}

// The clipboard and the selection are judged separately, each by its whole text. In the second
// case "my notes" stays in the clipboard while the selection, still "c01", is emptied.
TEST_F(CodesActionsTest, ClearingLeavesWhatTheUserCopiedAfterwards) {
  struct Case {
    std::string name;
    std::optional<std::string> clipboard;
    std::optional<std::string> selection;
    std::optional<std::string> clipboardAfter;
    std::optional<std::string> selectionAfter;
  };
  const std::vector<Case> cases{
      {"both still hold it", "c01", "c01", std::nullopt, std::nullopt},
      {"the user copied something else", "my notes", "c01", "my notes", std::nullopt},
      {"a longer text that starts with it", "c01 and more", std::nullopt, "c01 and more", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clipboard is shared by all cases, so what one case leaves has to go before the next is
    // set up.
    clipboard_->held.clear();
    if (c.clipboard) clipboard_->Put(Mode::Clipboard, *c.clipboard);
    if (c.selection) clipboard_->Put(Mode::Selection, *c.selection);
    actions_.ClearIfHoldsAsync("c01").Wait();
    EXPECT_EQ(clipboard_->Text(Mode::Clipboard), c.clipboardAfter);
    EXPECT_EQ(clipboard_->Text(Mode::Selection), c.selectionAfter);
  }

  // What another client owns is not ours, whatever it reads: it isn't even asked.
  clipboard_->held.clear();
  clipboard_->PutForeign(Mode::Clipboard, "c01");
  // Starts the count afresh, since the cases above have already read the clipboard. Two reads
  // after the next clearing would mean that the foreign text was looked at too.
  clipboard_->reads = 0;
  actions_.ClearIfHoldsAsync("c01").Wait();
  EXPECT_EQ(clipboard_->reads, 1) << "only the selection, which is ours, was read";
  EXPECT_EQ(clipboard_->Text(Mode::Clipboard), std::optional<std::string>("c01"));
  // The failing case below needs the clipboard to count as ours again; a foreign one would be
  // passed over without being read.
  clipboard_->foreign.clear();

  // A failing clipboard ends the clearing quietly.
  clipboard_->Put(Mode::Clipboard, "c01");
  clipboard_->failNext = std::make_exception_ptr(std::runtime_error("the clipboard is gone"));
  EXPECT_NO_THROW(actions_.ClearIfHoldsAsync("c01").Wait());
}

// This picker only announces a ticket, and the save stays open until the view answers that ticket
// with Choose or Cancel. Three saves take the three ways out: cancelled, a local file and a remote
// address.
TEST_F(CodesActionsTest, TheWindowsPickerWaitsForTheViewsAnswer) {
  auto quick = std::make_shared<QuickSavePicker>();
  CodesActions actions(clipboard_, quick, invoker_);
  std::vector<int> tickets;
  QStringList filters;
  // Connected without a context object, the lambda runs directly inside the emitting call. The
  // ticket is therefore already in `tickets` when save() returns, and the lines below can index it
  // at once.
  QObject::connect(quick.get(), &QuickSavePicker::PickWanted,
                   [&](int ticket, const QString& title, const QString& name, const QString& suffix,
                       const QStringList& nameFilters) {
                     tickets.push_back(ticket);
                     filters = nameFilters;
                     EXPECT_EQ(title, QStringLiteral("Save your recovery codes"));
                     EXPECT_EQ(name, QStringLiteral("velkorand-recovery-codes.txt"));
                     EXPECT_EQ(suffix, QStringLiteral("txt"));
                   });
  std::vector<std::optional<CodesNote>> notes;
  const auto save = [&] { return actions.Save(text_, [&](std::optional<CodesNote> note) { notes.push_back(note); }); };

  const core::base::Job cancelled = save();
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(filters, QStringList{QStringLiteral("Text (*.txt)")});
  EXPECT_FALSE(cancelled.Done());
  quick->Cancel(tickets[0]);
  // If this second answer got through, `notes` would hold a fourth entry and the comparison at the
  // end would fail.
  quick->Cancel(tickets[0]);  // spent
  ASSERT_TRUE(cancelled.Done());

  const auto path = home_.Path("chosen.txt");
  const core::base::Job chosen = save();
  quick->Choose(tickets[1], QUrl::fromLocalFile(QString::fromStdString(path.string())));
  // Writing the file gets the invoker run for it, while the cancelled and the remote save are
  // expected to be done as soon as the picker is answered.
  ASSERT_TRUE(invoker_->RunUntil([&] { return chosen.Done(); }));
  EXPECT_EQ(tests::ReadFile(path), text_);

  const core::base::Job remote = save();
  // An sftp address has no local path, and the save ends with the same note as a picked file with
  // neither path nor writer.
  quick->Choose(tickets[2], QUrl(QStringLiteral("sftp://elsewhere/codes.txt")));
  ASSERT_TRUE(remote.Done());
  EXPECT_EQ(notes, (std::vector<std::optional<CodesNote>>{
                       std::nullopt,
                       CodesNote{"Saved as chosen.txt.", false},
                       CodesNote{"Couldn't save the file (logic_error). Copy them instead.", true}}));
  // Every ticket was given back, the one cancelled twice included.
  EXPECT_EQ(quick->Waiting(), 0u);
}

}  // namespace
}  // namespace velkorand::launcher
