// The Devices page's view model: the order of its names, the saved tick that belongs to one code
// set, the typed code, and signing this device out, against the scriptable server (for answers the
// stand-in won't give) and the local account stand-in.
#include "launcher/app/account/DevicesViewModel.h"

#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/launcher/app/account/NameLog.h"
#include "tests/launcher/app/account/ScriptedSideFixture.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using tests::ScriptedAnswer;

constexpr const char* kDevicesPath = "/api/v1/account/devices";
constexpr const char* kCodesPath = "/api/v1/account/recovery-codes";

// Two devices: the first carries the session this device is signed in with and was used at `now`,
// the second was used 7200 seconds earlier, which the page words as "2 hours ago". Doubled braces
// are fmt's escape for a literal brace.
std::string DevicesJson(std::int64_t now) {
  return fmt::format(R"({{"devices":[)"
                     R"({{"session_id":"{}","device_name":"Ann's desk","platform":"linux","created_at":1,"last_used_at":{}}},)"
                     R"({{"session_id":"{}","device_name":"deck","platform":"linux","created_at":1,"last_used_at":{}}}]}})",
                     core::account::kSessionA, now,
                     core::account::kSessionB, now - 7200);
}

constexpr const char* kTenCodes =
    R"({"recovery_codes":["c01","c02","c03","c04","c05","c06","c07","c08","c09","c10"]})";

class DevicesViewModelTest : public ScriptedSideFixture {
 protected:
  // The model exists only after Compose, and both answers must be in place before a test shows the
  // page, because showing it starts a read at once.
  void SetUp() override {
    ScriptedSideFixture::SetUp();
    Compose();
    SignedIn();
    Answer("GET", kDevicesPath, ScriptedAnswer::Json(200, DevicesJson(kNow)));
    // One scripted answer serves repeated requests, so revealing twice yields the same ten codes.
    // The test of the saved tick depends on that.
    Answer("POST", kCodesPath, ScriptedAnswer::Json(200, kTenCodes));
  }

  // Shows the page and lets its first read end.
  void Shown() {
    devices_->Showing(true);
    // The model is busy as soon as Showing returns, so this can't pass before the read has ended.
    // Running what is still pending afterwards keeps late notifications out of logs that a test
    // opens next.
    ASSERT_TRUE(invoker_->RunUntil([&] { return devices_->ShowsList() && devices_->NotBusy(); }));
    invoker_->RunPending();
  }

  // Waits only until the model isn't busy, not until codes show, because tests also type codes
  // that are refused. The caller checks which of the two happened.
  void Reveal(const std::string& typed) {
    devices_->SetRecoveryCode(QString::fromStdString(typed));
    devices_->RevealCodes()->Execute();
    ASSERT_TRUE(invoker_->RunUntil([&] { return devices_->NotBusy(); }));
    invoker_->RunPending();
  }
};

TEST_F(DevicesViewModelTest, AReadRaisesTheTwentyFiveNamesWhenItStartsAndWhenItEnds) {
  // Both listeners are attached before the page is shown, since the first round of names is raised
  // inside Showing itself.
  NameLog log(devices_->PropertyChanged);
  std::vector<std::string>& names = log.List;
  tests::PropertyRecorder recorder(devices_.get());
  devices_->Showing(true);
  // The invoker hasn't run yet, so these checks see the state that Showing set directly on the
  // calling thread.
  EXPECT_TRUE(devices_->IsLoading());
  EXPECT_FALSE(devices_->NotBusy());
  const std::vector<std::string> once(DevicesViewModel::AllNames().begin(), DevicesViewModel::AllNames().end());
  ASSERT_EQ(once.size(), 25u);
  EXPECT_EQ(names, once);
  ASSERT_TRUE(invoker_->RunUntil([&] { return devices_->NotBusy(); }));
  invoker_->RunPending();
  // One full round at the start and one at the end make 50 names. Comparing whole lists fixes
  // their order too, and shows that nothing else was raised in between.
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(names, twice);
  QStringList qtTwice;
  for (const auto& name : twice) qtTwice << QString::fromStdString(name);
  // The Qt signals must follow the same sequence as the plain event, name for name.
  EXPECT_EQ(recorder.Names(), qtTwice);

  const std::vector<DeviceItem> items = devices_->Devices();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Title, "Linux \u00B7 Ann's desk");
  EXPECT_EQ(items[0].LastUsed, "Last used now");
  EXPECT_TRUE(items[0].IsThis);
  EXPECT_EQ(items[1].LastUsed, "Last used 2 hours ago");
  EXPECT_EQ(items[1].SignOutName(), "Sign out Linux \u00B7 deck");
  EXPECT_TRUE(items[1].Enabled);
  EXPECT_EQ(devices_->Devices(), items);  // the same rows read again compare equal
}

// Goes through two reveals with identical codes. A tick says that the user saved one particular
// set, so it must not pass to the next set even when the texts match.
TEST_F(DevicesViewModelTest, TheSavedTickBelongsToOneCodeSetNotToItsCodes) {
  Shown();
  Reveal("123 456");
  ASSERT_TRUE(devices_->ShowsCodes());
  const std::vector<CodeLine> lines = devices_->RecoveryCodeLines();
  ASSERT_EQ(lines.size(), 10u);
  // Lines are numbered from one and padded to two digits, so the first is "01" and the tenth "10".
  EXPECT_EQ(lines.front(), (CodeLine{"01", "c01"}));
  EXPECT_EQ(lines.back(), (CodeLine{"10", "c10"}));
  EXPECT_FALSE(devices_->Saved());
  EXPECT_FALSE(devices_->CanDone());

  {
    NameLog names(devices_->PropertyChanged);
    devices_->SetSaved(true);
    // Ticking raises just the two names it affects, not the full round of 25. CanDone is among
    // them because the tick is what allows Done.
    EXPECT_EQ(names.List, (std::vector<std::string>{"Saved", "CanDone"}));
  }
  EXPECT_TRUE(devices_->Saved());
  EXPECT_TRUE(devices_->CanDone());

  devices_->DoneWithCodes()->Execute();
  EXPECT_TRUE(devices_->AsksForCode());
  EXPECT_FALSE(devices_->Saved());

  // The service answers the very same ten codes: still a new set, so not ticked.
  Reveal("654321");
  ASSERT_TRUE(devices_->ShowsCodes());
  EXPECT_EQ(devices_->RecoveryCodeLines(), lines);
  // The lines have just compared equal to the first set, so a tick remembered by the codes' text
  // would still be on here.
  EXPECT_FALSE(devices_->Saved());
  EXPECT_FALSE(devices_->CanDone());
  devices_->DoneWithCodes()->Execute();  // not ticked: nothing happens
  EXPECT_TRUE(devices_->ShowsCodes());
}

TEST_F(DevicesViewModelTest, OnlySixDigitsEmptyTheCodeBox) {
  struct Case {
    std::string typed;
    bool emptied;
    std::string problem;
  };
  // Spaces and hyphens don't count, so "123-456" passes as six digits. "12a456" has six characters
  // but only five digits and is refused. A refused code stays in the box as typed, so the user can
  // correct it.
  const std::vector<Case> cases{
      {"123 456", true, ""},
      {"123-456", true, ""},
      {"12345", false, "Enter the 6 digits your authenticator app shows."},
      {"12a456", false, "Enter the 6 digits your authenticator app shows."},
  };
  Shown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Reveal(c.typed);
    EXPECT_EQ(devices_->RecoveryCode().toStdString(), c.emptied ? "" : c.typed);
    EXPECT_EQ(devices_->CodesProblem().toStdString(), c.problem);
    EXPECT_EQ(devices_->ShowsCodes(), c.emptied);
    // Codes revealed by this case would still be showing in the next one and break its ShowsCodes
    // check. Done works only once ticked, hence the order.
    devices_->SetSaved(true);
    devices_->DoneWithCodes()->Execute();
  }
}

// Leaving drops what belongs to the visit: the copied text, its note and an open question. The
// codes and their tick stay, so a user who comes back can still save them.
TEST_F(DevicesViewModelTest, LeavingThePageKeepsTheCodesAndClearsOnlyTheCopy) {
  Shown();
  Reveal("123456");
  devices_->SetSaved(true);
  // The event carries the text to clear, so the listener can compare it with what the clipboard
  // holds now.
  NameLog clearedLog(devices_->ClearClipboard);
  std::vector<std::string>& cleared = clearedLog.List;
  devices_->SetCopied(QStringLiteral("c01\nc02"));
  devices_->ShowCodesNote(QStringLiteral("Copied the ten codes."), false);
  EXPECT_EQ(devices_->CodesNote(), QStringLiteral("Copied the ten codes."));
  devices_->AskEverywhere()->Execute();
  EXPECT_TRUE(devices_->IsConfirming());

  devices_->Showing(false);
  EXPECT_EQ(cleared, std::vector<std::string>{"c01\nc02"});
  EXPECT_EQ(devices_->Copied(), QString());
  EXPECT_EQ(devices_->CodesNote(), QString());
  EXPECT_FALSE(devices_->IsConfirming());
  EXPECT_TRUE(devices_->ShowsCodes());
  EXPECT_TRUE(devices_->Saved());
  // Leaving a second time must not ask for another clearing.
  devices_->Showing(false);
  EXPECT_EQ(cleared.size(), 1u);  // nothing copied any more, nothing to clear
}

class DevicesOnTheStandInTest : public AccountSideFixture {};

// The account and devices models come from one composition here, so the test covers the whole way
// from a row's command to the sign-in screen.
TEST_F(DevicesOnTheStandInTest, SigningThisDeviceOutEndsTheSessionWithTheSignInMessage) {
  DevicesViewModel& devices = *side_.Devices;
  EXPECT_TRUE(devices.NeedsSignIn());
  SignIn();
  EXPECT_TRUE(devices.IsSignedIn());
  devices.Showing(true);
  Until([&] { return devices.ShowsList() && devices.NotBusy(); });
  invoker_->RunPending();
  const std::vector<DeviceItem> items = devices.Devices();
  // Looks for the row by its flag, as the order of the service's list isn't what is tested.
  const auto own = std::find_if(items.begin(), items.end(), [](const DeviceItem& item) { return item.IsThis; });
  ASSERT_NE(own, items.end());
  EXPECT_EQ(own->Title, "Linux \u00B7 Ann's desk");

  // `items` is the test's own copy, so `own` stays valid while signing out empties the model's
  // list.
  own->SignOut->Execute();
  Until([&] { return !Account().IsSignedIn(); });
  invoker_->RunPending();
  EXPECT_TRUE(Account().IsPassword());
  EXPECT_EQ(Account().Message(), QStringLiteral("You signed this device out. Sign in again to play."));
  EXPECT_TRUE(devices.NeedsSignIn());
  EXPECT_FALSE(devices.ShowsList());
  // The session is gone from the keeper as well, not just from the two screens.
  EXPECT_FALSE(side_.Account->Keeper().Current());
}

}  // namespace
}  // namespace velkorand::launcher
