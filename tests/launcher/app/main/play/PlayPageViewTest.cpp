// The header and the Play page on the offscreen platform, over the main view model with the
// account side composed against the local account stand-in and a real install flow.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/app/hud/StepFooter.h"
#include "launcher/app/main/MainViewModel.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/status/FakeServerStatus.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

using core::install::InstallFlow;
using core::install::testing::Kind;
using core::install::testing::ScriptedEngine;
using core::install::testing::Step;
using core::updates::InstallResult;

// The Loader stays inactive while `main` is null, so the header and the page are created only once
// there is a model and their bindings never run against null. The object names are what the
// fixture's lookups search for.
const char* kScene = R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: 1100
    height: 900
    property var main: null
    property bool narrow: false
    Loader {
        width: root.width
        active: root.main !== null
        sourceComponent: Component {
            Column {
                width: root.width
                spacing: 18
                PlayHeader { objectName: "HeaderView"; width: parent.width; main: root.main; narrow: root.narrow }
                PlayPage { objectName: "PlayPageView"; width: parent.width; main: root.main; narrow: root.narrow }
            }
        }
    }
})";

// Every test starts on the Play page with no install panel and no picker; a test that needs the
// panel calls Install. The default status source answers unreachable.
class PlayPageViewTest : public AccountSideFixture {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    AccountSideFixture::SetUp();
    auto options = std::make_unique<LaunchOptionsViewModel>(loaded_, [] { return std::optional<std::string>(); },
                                                             invoker_);
    model_ = std::make_unique<MainViewModel>(std::make_shared<core::status::FakeServerStatus>(true),
                                             core::files::LauncherPaths::Current(), loaded_, Page::Play, invoker_,
                                             std::move(options));
    model_->SetAccount(side_.Account.get());
    scene_ = std::make_unique<tests::QmlScene>(QString::fromUtf8(kScene), QSize(1100, 900));
    // Without a root the lines below would dereference null. A fatal failure in SetUp also keeps
    // the test's body from running.
    ASSERT_NE(scene_->Root(), nullptr) << Warnings();
    // Setting this property activates the Loader and so builds the header and the page; Settle
    // then lets the layout finish before a test measures anything.
    scene_->Root()->setProperty("main", QVariant::fromValue(model_.get()));
    scene_->Settle();
  }

  // The scene goes first, so no binding reads a view model while the rest is taken down. The
  // invoker is run while waiting because the flow was given it for its callbacks: blocking this
  // thread on the future would leave those waiting. A test without Install has no flow to stop.
  void TearDown() override {
    scene_.reset();
    if (flow_) {
      std::shared_future<bool> stopped = flow_->StopAllAsync();
      invoker_->RunUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
  }

  std::string Warnings() const { return scene_->Warnings().join("\n").toStdString(); }

  // An item of that name anywhere in the scene's item tree.
  QQuickItem* Item(const QString& name) const { return Below(scene_->Root(), name); }
  // Searches depth first and returns the first match, or null. It follows the visual tree, because
  // an item made by a Loader or a repeater need not be a QObject child of the item it appears in.
  static QQuickItem* Below(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = Below(child, name)) return found;
    }
    return nullptr;
  }
  // False both for a hidden item and for one that doesn't exist, so a mistyped name passes an
  // EXPECT_FALSE unnoticed. An item inside a hidden parent counts as hidden too.
  bool Shows(const QString& name) const {
    QQuickItem* item = Item(name);
    return item != nullptr && item->isVisible();
  }
  QString TextOf(const QString& name) const {
    QQuickItem* item = Item(name);
    return item == nullptr ? QStringLiteral("<none>") : item->property("text").toString();
  }

  // An install panel over a flow that finds the given outcome.
  void Install(core::updates::InstallOutcome outcome) {
    Step step;
    step.Outcome = std::move(outcome);
    // Queued before the check starts, since the engine answers from its script.
    engine_->Queue(Kind::Check, step);
    // The clock always gives the same instant, so nothing in the flow that depends on elapsed time
    // can vary between runs.
    flow_ = InstallFlow::Create(engine_, "0.42.1~a1b2", [] { return std::chrono::steady_clock::time_point(); },
                                invoker_);
    install_ = std::make_unique<InstallViewModel>(flow_, nullptr);
    // The model is given a plain pointer; the fixture keeps the panel's ownership.
    model_->SetInstall(install_.get());
    Finish(flow_->CheckAsync());
    scene_->Settle();
  }

  // Members are destroyed in reverse order, so the order here matters: the scene goes before the
  // model it shows, the model before the install panel it points to, and the panel before its
  // flow. The settings, used by the model, go last.
  core::files::LoadedSettings loaded_;
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::shared_ptr<InstallFlow> flow_;
  std::unique_ptr<InstallViewModel> install_;
  std::unique_ptr<MainViewModel> model_;
  std::unique_ptr<tests::QmlScene> scene_;
};

TEST_F(PlayPageViewTest, SignedOutTheAccountCardShowsAndThePlayButtonDoesNot) {
  Finish(Account().StartAsync());
  scene_->Settle();
  // Broken bindings are reported as warnings while the scene still loads, so an empty list is the
  // check that the QML works.
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
  EXPECT_EQ(TextOf("WordmarkText"), "VELKORAND");
  EXPECT_EQ(TextOf("ChannelBadge"), "ALPHA");
  EXPECT_FALSE(Shows("Who"));
  EXPECT_TRUE(Shows("AccountCard"));
  EXPECT_TRUE(Shows("SignInView"));
  EXPECT_FALSE(Shows("GameColumn"));
  EXPECT_FALSE(Shows("PlayButton"));
  EXPECT_TRUE(Shows("ServerCard"));  // the card stays
  EXPECT_FALSE(Shows("SignedInNotice"));
}

TEST_F(PlayPageViewTest, SigningInSwapsTheAccountCardForTheGamePanelAndKeepsTheHeadersHeight) {
  Finish(Account().StartAsync());
  scene_->Settle();
  QQuickItem* header = Item("HeaderView");
  ASSERT_NE(header, nullptr);
  // Measured while signed out, to show later that the name appearing in the header doesn't push
  // the page below it down.
  const double before = header->height();
  SignIn();
  // Offline is chosen because it fills the panel: a title, a message, a warning mark and a button
  // to try again.
  core::updates::InstallOutcome offline = core::install::testing::Outcome(InstallResult::Offline, "0.42.1~a1b2");
  offline.Reason = "the connection was refused";
  Install(offline);
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
  EXPECT_TRUE(Shows("Who"));
  EXPECT_DOUBLE_EQ(header->height(), before);
  EXPECT_FALSE(Shows("AccountCard"));
  EXPECT_TRUE(Shows("GameColumn"));
  EXPECT_TRUE(Shows("GamePanel"));
  EXPECT_TRUE(Shows("PlayButton"));
  EXPECT_EQ(TextOf("WhoName"), Account().SignedInName());
  // The panel keeps the height the window gives it, and the server card fills the right column
  // beside it under the PLAY button.
  EXPECT_DOUBLE_EQ(Item("GamePanel")->height(), 490);
  EXPECT_DOUBLE_EQ(Item("PlayRight")->height(), 490);
  EXPECT_GT(Item("ServerCard")->height(), 200);

  // The install panel: title, message with its warning mark, the primary button to check again.
  EXPECT_TRUE(Shows("InstallState"));
  EXPECT_FALSE(Shows("NewsView"));
  EXPECT_EQ(TextOf("InstallTitle"), "OFFLINE");
  // Compared with the view model's text, so this checks the binding and leaves the wording to the
  // view model.
  EXPECT_EQ(TextOf("InstallMessage"), install_->Message());
  EXPECT_TRUE(Shows("MarkWarn"));
  // Only the mark that fits the outcome may show; the other three are ruled out.
  EXPECT_FALSE(Shows("MarkDownload") || Shows("MarkCross") || Shows("MarkVerify"));
  EXPECT_TRUE(Shows("PrimaryButton"));
  EXPECT_EQ(Item("PrimaryButton")->isEnabled(), install_->CanUpdate());
  EXPECT_EQ(TextOf("PrimaryLabel"), install_->UpdateLabel());
  EXPECT_FALSE(Shows("CancelButton"));
  EXPECT_FALSE(Shows("RestartButton"));
  // Escape never presses Stop and Enter presses no install button.
  auto* footer = qobject_cast<StepFooter*>(Item("InstallFooter"));
  ASSERT_NE(footer, nullptr);
  EXPECT_FALSE(footer->ForwardTakesEnter());
  EXPECT_FALSE(footer->BackTakesEsc());

  // Play waits for a server the picker would give; here there is no picker, so it waits for nothing
  // but the install: disabled, with the install's caption.
  EXPECT_FALSE(Item("PlayButton")->isEnabled());
  EXPECT_TRUE(Shows("PlayCaption"));
  EXPECT_FALSE(Shows("PlayHoldCaption"));
  EXPECT_EQ(TextOf("PlayCaption"), install_->PlayCaption());
}

// The header's Sign out button names itself under the pointer; a long install message scrolls
// inside the panel with its scroll bar.
TEST_F(PlayPageViewTest, SignOutShowsItsToolTipAndALongInstallMessageShowsTheScrollBar) {
  Finish(Account().StartAsync());
  SignIn();
  core::updates::InstallOutcome offline = core::install::testing::Outcome(InstallResult::Offline, "0.42.1~a1b2");
  // At least 1500 characters, to give the panel a message of many lines.
  std::string reason;
  while (reason.size() < 1500) reason += "the connection to the downloads service was refused again; ";
  offline.Reason = reason;
  Install(offline);
  scene_->Settle();
  ASSERT_TRUE(Shows("SignOutButton"));
  QQuickItem* signOut = Item("SignOutButton");
  // Looked up as a QObject child because a Qt Quick tool tip is a popup, not an item, so the
  // fixture's walk through the items wouldn't find it.
  QObject* tip = signOut->findChild<QObject*>(QStringLiteral("SignOutTip"));
  ASSERT_NE(tip, nullptr);
  // The mouse event takes window coordinates, so the button's rectangle is first mapped out of its
  // own.
  const QRectF rect = signOut->mapRectToScene(QRectF(0, 0, signOut->width(), signOut->height()));
  QTest::mouseMove(&scene_->Window(), rect.center().toPoint());
  // The tip doesn't open in the same instant as the pointer arrives, so the test waits for it
  // while events keep running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }));
  EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Sign out"));

  QQuickItem* body = Item("InstallBody");
  QQuickItem* bar = Item("InstallScrollBar");
  ASSERT_TRUE(body && bar);
  // Whatever fits shows no bar; a view shorter than its content (a small window's) shows it.
  EXPECT_EQ(bar->isVisible(), body->property("contentHeight").toDouble() > body->height());
  // Half the content's height forces an overflow whatever the fonts measure: content 400 high
  // would get a view of 200. The assertion below confirms it before the bar is judged.
  body->setHeight(body->property("contentHeight").toDouble() / 2);
  scene_->Settle();
  ASSERT_GT(body->property("contentHeight").toDouble(), body->height());
  EXPECT_TRUE(bar->isVisible());
  // In the body's coordinates the bar's right edge must equal the body's width, so it sits flush
  // with the edge, neither cut off nor set in.
  const QRectF place = bar->mapRectToItem(body, QRectF(0, 0, bar->width(), bar->height()));
  EXPECT_DOUBLE_EQ(place.right(), body->width());
  // The text keeps clear of the bar.
  EXPECT_LE(Item("InstallMessage")->mapRectToItem(body, QRectF(0, 0, Item("InstallMessage")->width(), 1)).right(),
            place.left());
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
}

TEST_F(PlayPageViewTest, UpToDateTheNewsTakesThePanelCutAtAWord) {
  SignIn();
  Install(core::install::testing::Outcome(InstallResult::UpToDate, "0.42.1~a1b2", "0.42.1"));
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
  // Asserted first, so a failure tells whether the view model or the page is wrong.
  ASSERT_TRUE(install_->ShowsNews());
  EXPECT_TRUE(Shows("NewsView"));
  EXPECT_FALSE(Shows("InstallState"));
  EXPECT_EQ(TextOf("NewsText"), "No news right now.");
  // One line at the top of the panel: the pointer over the empty panel below it shows no tool tip.
  QQuickItem* news = Item("NewsText");
  EXPECT_GT(news->height(), 0);
  // Height equal to implicit height means the text is as tall as its content and isn't stretched
  // over the panel. With the panel at 490, as in the sign-in test, the limit below is 122.5.
  EXPECT_DOUBLE_EQ(news->height(), news->implicitHeight());
  EXPECT_LT(news->height(), Item("GamePanel")->height() / 4);
}

TEST_F(PlayPageViewTest, AnUnreachableServerGivesTheCardItsThreatLookAndItsReason) {
  bool read = false;
  // The default source is the one that answers here, as nobody is signed in and no server is
  // followed.
  model_->OnFirstReading([&] { read = true; });
  Until([&] { return read; });
  scene_->Settle();
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
  auto* card = qobject_cast<OctBorder*>(Item("ServerCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->Danger());
  EXPECT_EQ(TextOf("ServerStatusWord"), "UNREACHABLE");
  // With no reading there are no player numbers to show, so the reason takes the grid's place. The
  // title has no server name either, because none is followed.
  EXPECT_FALSE(Shows("ServerPlayersGrid"));
  EXPECT_TRUE(Shows("ServerDetail"));
  EXPECT_EQ(TextOf("ServerDetail").toStdString(), model_->ServerDetail());
  EXPECT_FALSE(Shows("ServerTitleName"));
  EXPECT_DOUBLE_EQ(Item("ServerBody")->height(), 160);
}

TEST_F(PlayPageViewTest, LongLaunchOptionsAreCutUnderThePlayButtonAndWholeInTheirTip) {
  loaded_.Settings.LaunchOptions = "  --windowed --fps=144 --profile=/home/ann/velkorand/profiles/tournament-2026/night --log-level=trace  ";
  // The setting was changed behind the model's back, so its names are announced by hand; without
  // that the bindings would keep the empty text they read in SetUp.
  model_->Changed("PlayOptions");
  model_->Changed("HasPlayOptions");
  // The PLAY button and the options under it show only when signed in.
  SignIn();
  scene_->Settle();
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
  ASSERT_TRUE(Shows("PlayButton"));
  QQuickItem* options = Item("PlayOptions");
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isVisible());
  EXPECT_LE(options->width(), 320);
  // The implicit width is what the whole text would need. Being over 320 while the width is not
  // proves that the text really is cut, not just short.
  EXPECT_GT(options->implicitWidth(), 320);
  // Cutting affects only what is drawn: the text property still holds the whole line, here and in
  // the tip, with the outer spaces trimmed.
  EXPECT_EQ(options->property("text").toString().toStdString(), model_->PlayOptions());
  EXPECT_EQ(options->findChild<QObject*>("PlayOptionsTip")->property("text").toString().toStdString(),
            "launch options: --windowed --fps=144 --profile=/home/ann/velkorand/profiles/tournament-2026/night "
            "--log-level=trace");
}

// Every text of the page shows outside data as it is, never as markup.
TEST_F(PlayPageViewTest, EveryTextOfThePageIsPlain) {
  // A std::function, because the lambda has to call itself by name. It visits hidden items as well
  // as visible ones, but only those that exist at this moment, in the signed-out scene.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    // Checked by class name, which needs none of Qt's private headers and also matches types
    // derived from Text.
    if (item->inherits("QQuickText")) {
      EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->objectName().toStdString();  // Text.PlainText
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(scene_->Root());
}

}  // namespace
}  // namespace velkorand::launcher
