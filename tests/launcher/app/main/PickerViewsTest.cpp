// The picker's rows and the grant-code entry on an offscreen window over their models: what
// shows when, how the drop-downs follow the model's selection, and that every text is plain.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <functional>
#include <future>

#include "launcher/app/main/GrantCodeViewModel.h"
#include "tests/launcher/app/main/PickerFixture.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

using core::account::RedeemResult;
using core::account::Redemption;

// The views are made once the test hands the scene its models.
const char* kScene = R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    property ServersViewModel servers: null
    property GrantCodeViewModel grantCode: null
    width: 700; height: 600
    Column {
        width: 660
        spacing: 16
        Loader {
            width: parent.width
            active: root.servers !== null
            sourceComponent: ChannelServerPicker { servers: root.servers }
        }
        Loader {
            width: parent.width
            active: root.grantCode !== null
            sourceComponent: GrantCodeEntry { grantCode: root.grantCode }
        }
    }
})";

// The scene starts with null models, so its Loaders are inactive until SetUp hands over the picker
// and the grant-code entry. Tests then change the models, let the scene settle and look items up
// by name.
class PickerViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A redemption blocks here until the test sets answer_. A promise gives out its future only
    // once, so a test can redeem only once.
    entry_ = std::make_unique<GrantCodeViewModel>(
        f_.invoker, [this](const std::string&, std::stop_token) { return answer_.get_future().get(); }, *f_.model,
        [] { return core::base::Job::Completed(); }, [](const std::string&) {}, [](std::string_view) {});
    // A property that is no longer null activates its Loader, which makes the view; both models
    // must exist by now.
    scene_.Root()->setProperty("servers", QVariant::fromValue(f_.model.get()));
    scene_.Root()->setProperty("grantCode", QVariant::fromValue(entry_.get()));
    scene_.Settle();
    ASSERT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
  }
  // Checked again at the end, to catch warnings raised by bindings that ran during the test.
  void TearDown() override { EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString(); }
  // An item that isn't found counts as not shown, the same as a hidden one.
  bool Shows(const char* name) const {
    const QQuickItem* item = scene_.Find(name);
    return item != nullptr && item->isVisible();
  }
  // The name must exist in the scene, as the pointer isn't checked; use Shows for items that may
  // be missing.
  QQuickItem& Item(const char* name) const { return *scene_.Find(name); }
  int Index(const char* picker) const { return Item(picker).property("currentIndex").toInt(); }
  QString Shown(const char* picker) const { return Item(picker).property("displayText").toString(); }

  PickerFixture f_;
  std::promise<Redemption> answer_;
  std::unique_ptr<GrantCodeViewModel> entry_;
  // Declared last so that the scene goes first and its views never outlive the models they are
  // bound to.
  tests::QmlScene scene_{kScene, QSize(700, 600)};
};

TEST_F(PickerViewsTest, RowsFollowTheSignInTheLoadAndTheWarnings) {
  EXPECT_TRUE(Shows("SignInHint"));
  EXPECT_FALSE(Shows("ChannelRow"));
  EXPECT_FALSE(Shows("ServerRow"));

  // Ticket 0 isn't answered yet, so the loading state holds still for the checks below.
  const core::base::Job read = f_.model->SignedInAsync("ash");
  scene_.Settle();
  EXPECT_FALSE(Shows("SignInHint"));
  EXPECT_TRUE(Shows("ChannelRow"));
  EXPECT_TRUE(Shows("ServersLoading"));
  EXPECT_FALSE(Item("ChannelPicker").isEnabled());
  EXPECT_FALSE(Item("ServerPicker").isEnabled());

  // A channel without a single server: the load has ended well, yet the warning has to show.
  f_.reads->Answer(0, Read(Grants({Channel::Internal}, {})));
  f_.Finish(read);
  scene_.Settle();
  EXPECT_FALSE(Shows("ServersLoading"));
  EXPECT_TRUE(Item("ChannelPicker").isEnabled());
  EXPECT_TRUE(Shows("NoServersWarning"));
  // The warning's second child is the one that carries its text.
  EXPECT_EQ(Item("NoServersWarning").childItems()[1]->property("text").toString(), "No servers available");

  f_.model->MarkUnavailable(Channel::Internal, f_.model->Grants(), f_.model->SignInGeneration());
  // Row 0 is the only row, Internal. Picking it after the mark shows that an unavailable channel
  // can still be selected and is labelled as such.
  f_.model->pickChannel(0);
  scene_.Settle();
  EXPECT_TRUE(Shows("ChannelUnavailableWarning"));
  EXPECT_EQ(Shown("ChannelPicker"), "Internal (unavailable)");

  const core::base::Job failed = f_.model->ReadAsync();
  // Ticket 1, because the sign-in's read took ticket 0.
  f_.reads->Answer(1, Failed("The server didn't answer. Check your connection and try again."));
  f_.Finish(failed);
  scene_.Settle();
  EXPECT_TRUE(Shows("ServersProblem"));
}

TEST_F(PickerViewsTest, TheDropDownsShowTheModelsSelectionAcrossPicksAndRereads) {
  const AccountGrants grants =
      Grants({Channel::Live, Channel::Beta}, {Server("eu", {Channel::Live, Channel::Beta}), Server("na", {Channel::Live})},
             Channel::Live);
  f_.SignInAndRead(Read(grants));
  scene_.Settle();
  EXPECT_EQ(Shown("ChannelPicker"), "Live");
  // Index 1 although Live was granted first: the rows list Beta before Live.
  EXPECT_EQ(Index("ChannelPicker"), 1);
  EXPECT_EQ(Shown("ServerPicker"), "Server eu");
  // Kept to compare with the list object after the re-read at the end.
  QObject* channelModel = Item("ChannelPicker").property("model").value<QObject*>();

  // A pick from the drop-down, as its popup makes it: its own index first, then the activation.
  Item("ServerPicker").setProperty("currentIndex", 1);
  QMetaObject::invokeMethod(&Item("ServerPicker"), "activated", Q_ARG(int, 1));
  scene_.Settle();
  EXPECT_EQ(f_.SelectedServerId(), "na");
  // The channel is empty because Live came from the grants' default and wasn't picked; only the
  // server was.
  EXPECT_EQ(f_.saved.back(), PickerFixture::Picks(std::nullopt, "na"));

  // Beta runs only EU: the model selects it, and the drop-down follows although na stays picked.
  Item("ChannelPicker").setProperty("currentIndex", 0);
  QMetaObject::invokeMethod(&Item("ChannelPicker"), "activated", Q_ARG(int, 0));
  scene_.Settle();
  EXPECT_EQ(Shown("ChannelPicker"), "Beta");
  EXPECT_EQ(Shown("ServerPicker"), "Server eu");
  // The list now holds eu alone, so the index goes from 1 back to 0. An index left at 1 would
  // point past the end.
  EXPECT_EQ(Index("ServerPicker"), 0);

  // A server's minimum client version shows under its name in the open drop-down.
  f_.ServerRow("eu")->SetMinVersion("needs client 0.4.0");
  QObject* popup = Item("ServerPicker").property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  QMetaObject::invokeMethod(popup, "open");
  scene_.Settle();
  QStringList details;
  // A std::function, because the walk calls itself for each child.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == "ItemDetail" && item->isVisible()) details << item->property("text").toString();
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  // Qt Quick shows an open popup in the window's overlay, not below its drop-down, so the walk
  // starts at the window's content item.
  walk(scene_.Window().contentItem());
  // Exactly one entry, since Beta's list has only the eu row.
  EXPECT_EQ(details, QStringList{"needs client 0.4.0"});
  QMetaObject::invokeMethod(popup, "close");
  scene_.Settle();

  // A re-read keeps the same list objects under the drop-downs.
  const core::base::Job reread = f_.model->ReadAsync();
  f_.reads->Answer(1, Read(grants));
  f_.Finish(reread);
  scene_.Settle();
  EXPECT_EQ(Item("ChannelPicker").property("model").value<QObject*>(), channelModel);
  // The pick outlives the re-read, even though the grants name Live as the default.
  EXPECT_EQ(Shown("ChannelPicker"), "Beta");
}

TEST_F(PickerViewsTest, TheGrantCodeRowLocksWhileBusyAndShowsOneKindOfOutcome) {
  // Kept grants let the entry show while the sign-in's read is still waiting.
  f_.kept = Grants({Channel::Live}, {Server("eu", {Channel::Live})});
  const core::base::Job read = f_.model->SignedInAsync("ash");
  scene_.Settle();
  EXPECT_TRUE(Shows("GrantCodeEntry"));
  QQuickItem& box = Item("GrantCodeBox");
  EXPECT_EQ(box.property("maximumLength").toInt(), 64);
  EXPECT_FALSE(Item("RedeemButton").isEnabled());

  entry_->SetCode("   ");
  scene_.Settle();
  EXPECT_FALSE(Item("RedeemButton").isEnabled()) << "blanks only";
  // Markup as the code: the box must hold it letter for letter.
  entry_->SetCode("<b>x</b>");
  scene_.Settle();
  EXPECT_EQ(box.property("text").toString(), "<b>x</b>");
  EXPECT_TRUE(Item("RedeemButton").isEnabled());

  // The redemption now waits on answer_, so the busy state lasts until set_value below.
  const core::base::Job redemption = entry_->RedeemAsync();
  scene_.Settle();
  EXPECT_FALSE(box.isEnabled());
  EXPECT_FALSE(Item("RedeemButton").isEnabled());
  answer_.set_value({RedeemResult::Invalid, "<b>x</b> can't be redeemed"});
  f_.Finish(redemption);
  scene_.Settle();
  EXPECT_TRUE(box.isEnabled());
  EXPECT_TRUE(Shows("GrantCodeProblem"));
  EXPECT_FALSE(Shows("GrantCodeDone"));
  EXPECT_EQ(Item("GrantCodeProblem").childItems()[1]->property("text").toString(), "<b>x</b> can't be redeemed");

  // Every text of both views is plain, so outside words never turn into markup.
  EXPECT_GT(tests::TextItemCount(scene_.Root()), 10);
  // The count above keeps this check from passing on a scene with hardly any texts.
  EXPECT_TRUE(tests::ItemsNotInPlainText(scene_.Root()).isEmpty())
      << tests::ItemsNotInPlainText(scene_.Root()).join(", ").toStdString();

  // The sign-in's read has waited since the start. It must be answered before the test ends, or
  // its thread would stay blocked in HeldReads.
  f_.reads->Answer(0, Failed("never mind"));
  f_.Finish(read);
}

}  // namespace
}  // namespace velkorand::launcher
