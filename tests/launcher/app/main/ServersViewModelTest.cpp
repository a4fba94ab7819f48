// The picker's rules over reads the test answers: what it lists and selects for grants and
// picks, which readings it applies, how picks are saved, and the channels marked refused.
#include <gtest/gtest.h>

#include "tests/launcher/app/main/PickerFixture.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

// The tests compare this list element by element, so adding, dropping or reordering an announced
// name in the model has to be matched here. Each list's name comes before the name of its
// selection: ChannelItems before SelectedChannel, ServerItems before SelectedServer.
const std::vector<std::string> kRebuildNames = {
    "IsSignedIn", "HasGrants",      "IsLoading", "ChannelItems", "SelectedChannel",    "ServerItems",
    "SelectedServer", "HasServers", "Warning",   "HasWarning",   "Problem",            "HasProblem",
    "PlatformOrigin", "PlayHold",   "Downloads", "ChannelUnavailable", "ChannelWarning",
};

TEST(ServersViewModelTest, BeforeAnySignInNothingIsOfferedAndPlayWaitsForTheServers) {
  PickerFixture f;
  ServersViewModel& m = *f.model;
  EXPECT_FALSE(m.IsSignedIn());
  EXPECT_FALSE(m.HasGrants());
  // Loading begins with a read, not with the model: no sign-in has started one here, so the empty
  // lists aren't reported as still loading.
  EXPECT_FALSE(m.IsLoading());
  EXPECT_EQ(m.ChannelItems()->Count(), 0);
  EXPECT_EQ(m.ServerItems()->Count(), 0);
  EXPECT_EQ(m.SelectedChannel(), nullptr);
  EXPECT_EQ(m.SelectedServer(), nullptr);
  EXPECT_EQ(m.Warning(), "");
  EXPECT_EQ(m.ChannelWarning(), "");
  EXPECT_EQ(m.PlayHold(), "after your servers load");
  // The function passed in would give an empty token source, so the missing target comes from
  // there being no selected server.
  EXPECT_EQ(m.Target([](const std::string&) { return core::launch::GamePipeServer::TokenSource{}; }), std::nullopt);
}

// Two observers are compared with the same list: f.names holds what the model's own signal
// announced, and the recorder holds what Qt bindings were told. The kept grants must be set before
// the sign-in call, because that call loads and applies them.
TEST(ServersViewModelTest, EveryRebuildAnnouncesItsSeventeenNamesInOrderToBindingsAndFollowers) {
  PickerFixture f;
  f.kept = Grants({Channel::Live}, {Server("eu-1", {Channel::Live})});
  tests::PropertyRecorder recorder(f.model.get());
  const core::base::Job read = f.model->SignedInAsync("Ash");
  // The kept grants were applied at once, before the read answered.
  EXPECT_EQ(f.names, kRebuildNames);
  // The recorder reports QStrings, so the expected names are converted rather than written out a
  // second time.
  QStringList expected;
  for (const std::string& name : kRebuildNames) expected << QString::fromStdString(name);
  EXPECT_EQ(recorder.Names(), expected);
  // The kept grants are asked for once, under the name exactly as the sign-in gave it, capital
  // letter included.
  EXPECT_EQ(f.loadedFor, std::vector<std::string>{"Ash"});
  EXPECT_EQ(f.ChannelLabels(), std::vector<std::string>{"Live"});
  EXPECT_EQ(f.SelectedServerId(), "eu-1");
  // The read is still unanswered here, yet the model isn't loading: having kept grants to show is
  // enough to end that state.
  EXPECT_FALSE(f.model->IsLoading());

  // Cleared so that the next comparison sees the sign-out's announcements alone. A sign-out goes
  // through the same full rebuild as applied grants do.
  f.names.clear();
  f.model->SignedOut();
  EXPECT_EQ(f.names, kRebuildNames);
  EXPECT_EQ(f.model->ChannelItems()->Count(), 0);
  EXPECT_EQ(f.model->PlayHold(), "after your servers load");
  // The read that the sign-out overtook is dropped when it answers.
  f.names.clear();
  f.reads->Answer(0, Read(Grants({Channel::Beta}, {})));
  // The answer has to be given first, since the job waits for it. By then the sign-out has made
  // the read stale, so its beta grant must leave no trace.
  f.Finish(read);
  EXPECT_TRUE(f.names.empty());
  EXPECT_FALSE(f.model->HasGrants());
  // Nothing was stored at any point in this test: the dropped reading isn't kept, and applying the
  // kept grants at sign-in didn't write them back.
  EXPECT_TRUE(f.keptGrants.empty());
}

// One row of the table below. The grants and the two picks are the input, and the remaining fields
// are what the model must then show. The text "(none)" stands for no selection, and picks are ids
// such as "beta" while labels are display names such as "Beta".
struct SelectionCase {
  const char* name;
  AccountGrants grants;
  std::optional<std::string> pickedChannel;
  std::optional<std::string> pickedServer;
  std::vector<std::string> labels;
  std::string channel;
  std::vector<std::string> servers;
  std::string server;
  std::string warning;
  std::string playHold;
};

// The channel is chosen in steps: the pick if it is granted, else the grants' default, else the
// first granted of live, test, beta and alpha. The server is then the picked one if the chosen
// channel offers it, else the first that does. Internal is listed but isn't chosen on its own,
// which leaves its server list empty too.
TEST(ServersViewModelTest, GrantsAndPicksDecideTheListsAndTheSelection) {
  // Labels follow a fixed order, not the order of the grants: Live and Beta granted in that order
  // are listed as Beta, Live. In that same row the pick "beta" beats the default Live, and the
  // servers shrink to "eu" because "na" is on Live alone. In the case-sensitivity row "Alpha"
  // matches no id, so Test wins over Alpha by the fallback order.
  const std::vector<SelectionCase> cases = {
      {"only internal, nothing picked", Grants({Channel::Internal}, {Server("dev", {Channel::Internal})}),
       std::nullopt, std::nullopt, {"Internal"}, "(none)", {}, "(none)", "No servers available",
       "no servers available"},
      {"picked and granted", Grants({Channel::Live, Channel::Beta}, {Server("eu", {Channel::Live, Channel::Beta}),
                                                                     Server("na", {Channel::Live})},
                                    Channel::Live),
       "beta", std::nullopt, {"Beta", "Live"}, "Beta", {"eu"}, "eu", "", ""},
      {"picked but not granted: the default", Grants({Channel::Test, Channel::Beta}, {}, Channel::Beta), "alpha",
       std::nullopt, {"Beta", "Test"}, "Beta", {}, "(none)", "No servers available", "no servers available"},
      {"no default: live before test, beta, alpha",
       Grants({Channel::Alpha, Channel::Beta, Channel::Test, Channel::Live, Channel::Internal}, {}), std::nullopt,
       std::nullopt, {"Internal", "Alpha", "Beta", "Test", "Live"}, "Live", {}, "(none)", "No servers available",
       "no servers available"},
      {"ids are case-sensitive", Grants({Channel::Alpha, Channel::Test}, {}), "Alpha", std::nullopt,
       {"Alpha", "Test"}, "Test", {}, "(none)", "No servers available", "no servers available"},
      {"picked server not on the channel: the first",
       Grants({Channel::Live}, {Server("eu", {Channel::Live}), Server("na", {Channel::Live}),
                                Server("asia", {Channel::Beta})}),
       std::nullopt, "asia", {"Live"}, "Live", {"eu", "na"}, "eu", "", ""},
      {"picked server offered", Grants({Channel::Live}, {Server("eu", {Channel::Live}), Server("na", {Channel::Live})}),
       "live", "na", {"Live"}, "Live", {"eu", "na"}, "na", "", ""},
  };
  for (const SelectionCase& c : cases) {
    // Names the row in each failure message, since the same expectations run for every row.
    SCOPED_TRACE(c.name);
    // A fresh fixture per row keeps saved picks, kept grants and selection from leaking into the
    // next one.
    PickerFixture f(c.pickedChannel, c.pickedServer);
    f.SignInAndRead(Read(c.grants));
    ServersViewModel& m = *f.model;
    EXPECT_EQ(f.ChannelLabels(), c.labels);
    EXPECT_EQ(f.SelectedChannelText(), c.channel);
    EXPECT_EQ(f.ServerIds(), c.servers);
    EXPECT_EQ(f.SelectedServerId(), c.server);
    EXPECT_EQ(m.Warning(), c.warning);
    EXPECT_EQ(m.HasWarning(), !c.warning.empty());
    EXPECT_EQ(m.PlayHold(), c.playHold);
    EXPECT_EQ(m.HasServers(), !c.servers.empty());
    // The downloads depend on the channel alone: with Beta selected and no servers granted they
    // are still there, while the platform origin is missing.
    EXPECT_EQ(m.Downloads().has_value(), c.channel != "(none)");
    EXPECT_EQ(m.PlatformOrigin(), c.server == "(none)" ? std::nullopt
                                                        : std::optional<std::string>("https://" + c.server +
                                                                                     ".platform.test"));
    // Rebuilds never touch the picks.
    EXPECT_EQ(m.PickedChannel(), c.pickedChannel);
    // The picks stay as given even where they can't be met: in the row that picks "alpha" without
    // a grant, Beta is selected and the pick remains "alpha". Nothing is saved, because falling
    // back isn't a user's choice.
    EXPECT_EQ(m.PickedServer(), c.pickedServer);
    EXPECT_TRUE(f.saved.empty());
    // An assertion rather than an expectation, because the next line indexes the vector. Grants
    // that were read and applied are handed over for keeping exactly once.
    ASSERT_EQ(f.keptGrants.size(), 1u);
    EXPECT_EQ(f.keptGrants[0], c.grants);
  }
}

// Two reads overlap within one sign-in. What decides is when a read started, not when it answered,
// so a slow older answer can't replace newer grants.
TEST(ServersViewModelTest, OnlyTheLatestReadOfTheCurrentSignInIsApplied) {
  const AccountGrants first = Grants({Channel::Live}, {Server("eu", {Channel::Live})});
  const AccountGrants second = Grants({Channel::Beta}, {Server("na", {Channel::Beta})});
  // Either answer order: the read started last wins.
  for (const bool lastAnswersFirst : {true, false}) {
    SCOPED_TRACE(lastAnswersFirst ? "the newer read answers first" : "the older read answers last");
    PickerFixture f;
    const core::base::Job older = f.model->SignedInAsync("ash");
    // Waits until the first read has reached the fake reader before the second starts. Answers are
    // addressed by call number, so this is what ties 0 to the older read and 1 to the newer one.
    f.reads->AwaitCalls(1);
    const core::base::Job newer = f.model->ReadAsync();
    f.reads->AwaitCalls(2);
    if (lastAnswersFirst) {
      f.reads->Answer(1, Read(second));
      f.Finish(newer);
      f.reads->Answer(0, Read(first));
      f.Finish(older);
    } else {
      f.reads->Answer(0, Read(first));
      f.Finish(older);
      // The newer read hasn't answered yet at this point. Its start alone made the older one
      // stale, so the model still has no grants rather than the older ones for a while.
      EXPECT_FALSE(f.model->HasGrants()) << "an overtaken read is dropped";
      f.reads->Answer(1, Read(second));
      f.Finish(newer);
    }
    EXPECT_EQ(f.model->Grants(), second);
    EXPECT_EQ(f.ChannelLabels(), std::vector<std::string>{"Beta"});
    // Keeping follows applying: the overtaken grants must not be stored, or the next start would
    // show them again.
    EXPECT_EQ(f.keptGrants, std::vector<AccountGrants>{second});
  }
}

// Three kinds of bad news in turn: a failure with nothing to show, a failure with grants in use,
// and a reading that says the sign-in is over. The fixture goes through them on one model, so each
// step begins with the state the last one left.
TEST(ServersViewModelTest, AFailedReadKeepsTheGrantsInUseAndASignedOutReadEndsTheSession) {
  PickerFixture f;
  // Without any grants: loading, then the problem.
  const core::base::Job read = f.model->SignedInAsync("ash");
  EXPECT_TRUE(f.model->IsLoading());
  // Drops the announcements of the sign-in itself, so the list below holds just what the failed
  // read changes.
  f.names.clear();
  f.reads->Answer(0, Failed("The server didn't answer. Check your connection and try again."));
  f.Finish(read);
  // A failed read announces these four names instead of a full rebuild. Announcing the lists and
  // selections as well would make the pickers refresh although nothing in them changed.
  EXPECT_EQ(f.names, (std::vector<std::string>{"Problem", "HasProblem", "IsLoading", "PlayHold"}));
  EXPECT_FALSE(f.model->IsLoading());
  EXPECT_EQ(f.model->Problem(), "The server didn't answer. Check your connection and try again.");
  EXPECT_EQ(f.model->PlayHold(), "couldn't load your servers: open Settings");

  // With grants: the pickers go on working.
  const AccountGrants grants = Grants({Channel::Live}, {Server("eu", {Channel::Live})});
  const core::base::Job good = f.model->ReadAsync();
  f.reads->Answer(1, Read(grants));
  f.Finish(good);
  EXPECT_FALSE(f.model->HasProblem()) << "a good read clears the problem";
  // The row's address is remembered so that the check after the failure can tell the same object
  // from an equal new one.
  ChannelItem* row = f.model->SelectedChannel();
  const core::base::Job bad = f.model->ReadAsync();
  f.reads->Answer(2, Failed("The server didn't accept your sign-in. Try again in a minute."));
  f.Finish(bad);
  EXPECT_TRUE(f.model->HasProblem());
  EXPECT_EQ(f.model->SelectedChannel(), row);
  EXPECT_EQ(f.SelectedServerId(), "eu");
  // A problem holds play back when there are no grants to use. With a server still selected play
  // stays open, even though HasProblem is true.
  EXPECT_EQ(f.model->PlayHold(), "");

  const core::base::Job ended = f.model->ReadAsync();
  // No grants, the signed-out flag set, and the text to show. The flag is what sets this reading
  // apart from an ordinary failure.
  f.reads->Answer(3, GrantsReading{std::nullopt, true, "Your sign-in has ended. Sign in again."});
  f.Finish(ended);
  EXPECT_EQ(f.ended, std::vector<std::string>{"Your sign-in has ended. Sign in again."});
  // The text went to the callback for an ended session, not to Problem, which still shows the
  // previous failure. The model doesn't sign itself out here either.
  EXPECT_EQ(f.model->Problem(), "The server didn't accept your sign-in. Try again in a minute.");
  EXPECT_TRUE(f.model->IsSignedIn()) << "the sign-out itself comes through the main view model";
}

// A pick is what the user chose and a selection is what the grants currently allow. The two are
// stored apart, which is why a choice that can't be met for a while isn't lost.
TEST(ServersViewModelTest, APickSavesBothIdsAndTheSelectionFollowsThePicksAsGrantsChange) {
  PickerFixture f(std::nullopt, "na");
  const AccountGrants both = Grants({Channel::Live, Channel::Beta},
                                    {Server("eu", {Channel::Live, Channel::Beta}), Server("na", {Channel::Live})},
                                    Channel::Live);
  f.SignInAndRead(Read(both));
  EXPECT_EQ(f.SelectedServerId(), "na");

  // Picking beta keeps the picked server id although beta doesn't offer it, and live brings it back.
  f.model->SetSelectedChannel(f.ChannelRow(Channel::Beta));
  // The saved pair holds the picked server "na", not "eu", which is merely what beta can offer.
  // Saving the selection instead would overwrite the user's choice.
  EXPECT_EQ(f.saved, (std::vector<PickerFixture::Picks>{{"beta", "na"}}));
  EXPECT_EQ(f.SelectedServerId(), "eu");
  f.model->SetSelectedChannel(f.ChannelRow(Channel::Live));
  EXPECT_EQ(f.SelectedServerId(), "na");
  f.model->SetSelectedServer(f.ServerRow("eu"));
  f.model->SetSelectedChannel(f.ChannelRow(Channel::Beta));
  // In order: beta, then live, both with the old server pick; then the pick of "eu" while on live;
  // then beta with "eu". Each accepted pick adds one pair.
  EXPECT_EQ(f.saved, (std::vector<PickerFixture::Picks>{{"beta", "na"}, {"live", "na"}, {"live", "eu"}, {"beta", "eu"}}));

  // The guards: the row already selected, none, and what a picker writes back while a rebuild announces.
  f.model->SetSelectedChannel(f.model->SelectedChannel());
  f.model->SetSelectedServer(f.model->SelectedServer());
  f.model->SetSelectedChannel(nullptr);
  f.model->SetSelectedServer(nullptr);
  // Plays a picker that answers the list's change by writing back a row of its own. If the model
  // accepted that during a rebuild, the pick would move from beta to live and a fifth pair would
  // be saved. The handler stays connected for the rereads that follow.
  f.model->PropertyChanged.Connect([&](const std::string& name) {
    if (name == "ChannelItems") f.model->SetSelectedChannel(f.ChannelRow(Channel::Live));
  });
  const core::base::Job reread = f.model->ReadAsync();
  f.reads->Answer(1, Read(both));
  f.Finish(reread);
  EXPECT_EQ(f.saved.size(), 4u);
  EXPECT_EQ(f.SelectedChannelText(), "Beta");

  // Beta withdrawn: the default is selected while the pick stays, and comes back with beta.
  const AccountGrants liveOnly = Grants({Channel::Live}, {Server("eu", {Channel::Live})}, Channel::Live);
  const core::base::Job withdrawn = f.model->ReadAsync();
  f.reads->Answer(2, Read(liveOnly));
  f.Finish(withdrawn);
  EXPECT_EQ(f.SelectedChannelText(), "Live");
  EXPECT_EQ(f.model->PickedChannel(), "beta");
  const core::base::Job back = f.model->ReadAsync();
  f.reads->Answer(3, Read(both));
  f.Finish(back);
  EXPECT_EQ(f.SelectedChannelText(), "Beta");
  // Neither the fallback to Live nor the return to Beta counts as a pick, so the four pairs from
  // above are still all there is.
  EXPECT_EQ(f.saved.size(), 4u);
}

// Pickers and bindings hold on to row and list objects, so a reread replaces just the rows whose
// data changed and updates the list objects in place.
TEST(ServersViewModelTest, ARereadOfEqualGrantsKeepsTheRowsAndTheListsStayTheSameObjects) {
  PickerFixture f;
  const AccountGrants grants = Grants({Channel::Live}, {Server("eu", {Channel::Live})});
  f.SignInAndRead(Read(grants));
  ObjectListModel* channels = f.model->ChannelItems();
  ObjectListModel* servers = f.model->ServerItems();
  // QPointer turns null when its object is destroyed, which lets the end of the test ask whether a
  // row is gone without touching freed memory.
  QPointer<ChannelItem> channelRow = f.model->ChannelRows()[0];
  QPointer<ServerItem> serverRow = f.model->ServerRows()[0];
  channelRow->setObjectName("kept");

  const core::base::Job same = f.model->ReadAsync();
  f.reads->Answer(1, Read(grants));
  f.Finish(same);
  EXPECT_EQ(f.model->ChannelRows()[0], channelRow.data());
  EXPECT_EQ(f.model->ServerRows()[0], serverRow.data());
  EXPECT_EQ(f.model->SelectedChannel(), channelRow.data());

  // A renamed server is a new row; the old one is released once the event loop runs.
  AccountGrants renamed = grants;
  renamed.Servers[0].DisplayName = "Server eu (renamed)";
  const core::base::Job changed = f.model->ReadAsync();
  f.reads->Answer(2, Read(renamed));
  f.Finish(changed);
  // The rename concerns the server alone, so the channel's row survives the same rebuild that
  // replaces the server's.
  EXPECT_EQ(f.model->ChannelRows()[0], channelRow.data());
  EXPECT_NE(f.model->ServerRows()[0], serverRow.data());
  EXPECT_EQ(f.model->ChannelItems(), channels);
  EXPECT_EQ(f.model->ServerItems(), servers);
  // Read through the list's role as a view would, to show that the list passes on the new row's
  // text and not a stale copy.
  EXPECT_EQ(servers->data(servers->index(0), ObjectListModel::TextRole).toString(), "Server eu (renamed)");
  EXPECT_EQ(servers->at(0), f.model->ServerRows()[0]);
  // No event loop runs in this test, so the deferred deletes are delivered by hand. Without this
  // line the replaced row would still exist at the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(serverRow.isNull());
  EXPECT_FALSE(channelRow.isNull());
}

// A mark is accepted when both its grants equal those in use and its sign-in generation is the
// current one. This keeps a late refusal from marking a channel under another account or under
// newer grants.
TEST(ServersViewModelTest, RefusalMarksHoldOnlyForTheGrantsAndTheSignInTheyWereMadeWith) {
  PickerFixture f;
  const AccountGrants grants = Grants({Channel::Live, Channel::Beta}, {Server("eu", {Channel::Live})}, Channel::Live);
  f.SignInAndRead(Read(grants));
  ObjectListModel* channels = f.model->ChannelItems();
  // Positions are taken once, before any mark: Beta comes first and Live second in the fixed
  // channel order. They remain valid because marking changes labels, not places.
  const int beta = channels->indexOf(f.ChannelRow(Channel::Beta));
  const int live = channels->indexOf(f.ChannelRow(Channel::Live));

  // Made with equal grants: the selected channel shows as refused.
  f.model->MarkUnavailable(Channel::Live, grants, f.model->SignInGeneration());
  EXPECT_TRUE(f.model->IsUnavailable(Channel::Live));
  EXPECT_TRUE(f.model->ChannelUnavailable());
  EXPECT_EQ(f.model->ChannelWarning(),
            "Unavailable: the downloads server refused this channel. It's tried again once your channels change.");
  EXPECT_EQ(f.ChannelRow(Channel::Live)->Label(), "Live (unavailable)");
  // The label is checked on the row and again through the list, since a view that reads the list's
  // data must see the change too.
  EXPECT_EQ(channels->data(channels->index(live), ObjectListModel::TextRole).toString(), "Live (unavailable)");
  EXPECT_EQ(f.ChannelRow(Channel::Beta)->Label(), "Beta");

  // From an older sign-in, or with grants that have changed since: nothing stays.
  f.model->MarkUnavailable(Channel::Beta, grants, f.model->SignInGeneration() - 1);
  EXPECT_FALSE(f.model->IsUnavailable(Channel::Beta));
  AccountGrants other = grants;
  // The channels and servers are the same and the default alone differs. That already makes the
  // grants unequal, so the mark is refused.
  other.DefaultChannel = Channel::Beta;
  f.model->MarkUnavailable(Channel::Beta, other, f.model->SignInGeneration());
  EXPECT_FALSE(f.model->IsUnavailable(Channel::Beta));
  EXPECT_EQ(channels->data(channels->index(beta), ObjectListModel::TextRole).toString(), "Beta");

  // A read of equal grants keeps the mark; changed grants drop every mark.
  const core::base::Job same = f.model->ReadAsync();
  f.reads->Answer(1, Read(grants));
  f.Finish(same);
  EXPECT_TRUE(f.model->IsUnavailable(Channel::Live));
  AccountGrants more = grants;
  // The new server is on Beta and changes nothing about Live, yet Live's mark goes: the grants are
  // compared as a whole, not channel by channel.
  more.Servers.push_back(Server("na", {Channel::Beta}));
  const core::base::Job changed = f.model->ReadAsync();
  f.reads->Answer(2, Read(more));
  f.Finish(changed);
  EXPECT_FALSE(f.model->IsUnavailable(Channel::Live));
  EXPECT_EQ(f.ChannelRow(Channel::Live)->Label(), "Live");
  EXPECT_FALSE(f.model->ChannelUnavailable());

  // A sign-out forgets them too.
  f.model->MarkUnavailable(Channel::Live, more, f.model->SignInGeneration());
  // The mark was made with the grants now in use. With the earlier ones it would have been
  // ignored, and the check below would pass with nothing to forget.
  f.model->SignedOut();
  EXPECT_FALSE(f.model->IsUnavailable(Channel::Live));
}

// With "na" picked, both halves of the target must come from it and not from "eu", the first
// server on the channel.
TEST(ServersViewModelTest, TheLaunchTargetIsTheSelectedServersOriginAndItsTokenSource) {
  PickerFixture f(std::nullopt, "na");
  f.SignInAndRead(Read(Grants({Channel::Live}, {Server("eu", {Channel::Live}), Server("na", {Channel::Live})})));
  std::vector<std::string> askedFor;
  const std::optional<core::launch::LaunchTarget> target = f.model->Target([&](const std::string& id) {
    askedFor.push_back(id);
    return core::launch::GamePipeServer::TokenSource{};
  });
  // Stops the test before the target is dereferenced if there is none.
  ASSERT_TRUE(target);
  EXPECT_EQ(target->PlatformOrigin, "https://na.platform.test");
  // Comparing the whole vector also shows that the source was asked for once and for no other
  // server.
  EXPECT_EQ(askedFor, std::vector<std::string>{"na"});
}

TEST(ServersViewModelTest, ServerRowsAnnounceANewMinimumVersionOnly) {
  PickerFixture f;
  f.SignInAndRead(Read(Grants({Channel::Live}, {Server("eu", {Channel::Live})})));
  ServerItem* row = f.model->ServerRows()[0];
  std::vector<std::string> names;
  row->PropertyChanged.Connect([&](const std::string& name) { names.push_back(name); });
  row->SetMinVersion("0.4.0");
  // Setting the same version again must stay silent: two names are expected below, not four.
  row->SetMinVersion("0.4.0");
  EXPECT_EQ(names, (std::vector<std::string>{"MinVersion", "HasMinVersion"}));
  EXPECT_TRUE(row->HasMinVersion());
  // An empty version means the server has no minimum. The announcements were compared before this
  // call, so those it makes aren't covered.
  row->SetMinVersion("");
  EXPECT_FALSE(row->HasMinVersion());
}

}  // namespace
}  // namespace velkorand::launcher
