// The account screens in a real window on a private X server with a window manager, against the
// local account stand-in: focus moves, typed sign-in, long messages, untrusted device names and
// copied codes on the real clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/compose/Accounts.h"
#include "launcher/app/account/DialogSavePicker.h"
#include "launcher/app/account/QrView.h"
#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/hud/Command.h"
#include "launcher/app/hud/FooterKeys.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/account/EventLoopSignIn.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/LocalServices.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

// Loads one account screen at a time into a real window over models composed against local
// services, drives it mostly by key and mouse events, and checks model state, focus, clipboard and
// grabbed pixels. Show leaves the screen unloaded until the root's model property is set, so a
// test can compose before or after it, but sets codes before model where the screen takes both.
// Results arrive through the event loop, so steps are awaited by polling for at most this many
// milliseconds. The tests also require that QML gave no warnings.
constexpr int Patience = 20000;

// Types the text into the window's focused item, one key at a time.
void Type(QWindow& window, const std::string& text) {
  for (const char c : text) QTest::keyClick(&window, c);
}

// A password and its repetition in the next box, then Enter.
void TypeTwiceAndEnter(QWindow& window, const std::string& password) {
  Type(window, password);
  // One Tab has to lead straight from the password box to its repetition; a control between the
  // two would swallow the second copy.
  QTest::keyClick(&window, Qt::Key_Tab);
  Type(window, password);
  QTest::keyClick(&window, Qt::Key_Return);
}

class ViewScreensTest : public ::testing::Test {
 protected:
  void SetUp() override { tests::GuiTestApp(); }

  void Compose(const std::string& problem = {}, const std::string& machine = "Ann's desk",
               std::shared_ptr<ISavePicker> picker = nullptr) {
    // Builds the models anew over the fixture's services. The problem text becomes the sign-in
    // screen's message and the machine name becomes this device's name in the list. The picker may
    // stay null in tests that save nothing.
    side_ = Accounts::Create(core::files::LauncherPaths::Current(), services_.AccountOrigin(), problem,
                             {std::make_shared<QtUiInvoker>(qApp), std::make_shared<QtClipboard>(), std::move(picker),
                              [](std::string_view) {}, machine});
  }

  // The screen in a window of its own, shown and active, over the composed model.
  std::unique_ptr<tests::QmlScene> Show(const QString& type, const QString& bindings, QSize size) {
    // The two strings fill %1 and %2 in one pass; each number then takes the lowest marker left,
    // width %3 and height %4. For SignInView at 560 by 560 the root is 560 units each way and the
    // loader holds a SignInView with its bindings. Swapping the calls would put a number where the
    // type belongs.
    auto scene = std::make_unique<tests::QmlScene>(QStringLiteral(R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: %3
    height: %4
    property var model: null
    property var codes: null
    Loader {
        anchors.fill: parent
        active: root.model !== null
        sourceComponent: Component { %1 { objectName: "screen"; anchors.fill: parent; %2 } }
    }
})")
                                                       .arg(type, bindings)
                                                       .arg(size.width())
                                                       .arg(size.height()),
                                                   size);
    // EXPECT is used because a fatal assertion can't stand in a function that returns a value.
    EXPECT_NE(scene->Root(), nullptr) << scene->Warnings().join("\n").toStdString();
    scene->Window().requestActivate();
    // An item has active focus only in an active window, so the focus checks would fail without
    // this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&scene->Window()));
    return scene;
  }

  // An item of that name anywhere in the scene's item tree (a repeater's rows included).
  static QQuickItem* Find(QQuickItem* item, const QString& name) {
    // Accepting null lets callers pass a root without testing it first.
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    // Goes depth first through the visual children, since a repeater's rows need not be found
    // among the QObject children. With several rows of the same name, the first one wins.
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = Find(child, name)) return found;
    }
    return nullptr;
  }

  static bool Focused(tests::QmlScene& scene, const char* name) {
    // An item that does not exist yet counts as not focused, so this can be polled while the
    // loader is still creating the screen.
    QQuickItem* item = scene.Find(name);
    return item != nullptr && item->hasActiveFocus();
  }

  // Plays the model from the restore (nothing kept) through the password and the code.
  void SignIn() {
    // Compose has to come first, as side_.Account is dereferenced here.
    ASSERT_NO_FATAL_FAILURE(SignInOnTheEventLoop(*side_.Account, services_, Patience));
  }

  // Opens the sign-up wizard over `scene` and walks it by keyboard from the invite through the
  // account, the password and the e-mail code, to the authenticator step with "Next" focused.
  void KeyboardToTheAuthenticator(tests::QmlScene& scene, const std::string& username, const std::string& email) {
    side_.Account->OpenSignUp()->Execute();
    SignUpViewModel& wizard = *side_.Account->SignUp();
    // This wait and those below hold until the step's box has the focus. Keys sent earlier would
    // land in the box of the step before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(scene, "InviteBox"); }, Patience));
    Type(scene.Window(), services_.Demo().Invite);
    QTest::keyClick(&scene.Window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAccount() && Focused(scene, "UsernameBox"); }, Patience))
        << wizard.Message().toStdString();
    Type(scene.Window(), username);
    QTest::keyClick(&scene.Window(), Qt::Key_Tab);
    Type(scene.Window(), email);
    QTest::keyClick(&scene.Window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsPassword() && Focused(scene, "PasswordBox"); }, Patience))
        << wizard.Message().toStdString();
    // The same password goes into both boxes, and the Return at the end sends the step.
    TypeTwiceAndEnter(scene.Window(), "a long and quiet river 42");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsEmailCode() && Focused(scene, "EmailCodeBox"); }, Patience))
        << wizard.Message().toStdString();
    // Checked first because back() on an empty container is undefined. The last mail is the
    // newest, so it carries the code just sent for this sign-up.
    ASSERT_FALSE(services_.Account().Mails().empty());
    Type(scene.Window(), services_.Account().Mails().back().Code);
    QTest::keyClick(&scene.Window(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAuthenticator() && Focused(scene, "ScannedNext"); }, Patience))
        << wizard.Message().toStdString();
  }

  // Opens the save dialog from `save` by keyboard and ends it as a user can: cancelled, then
  // saved into `folder`. After each, `save` has the focus again; `note` reads the screen's note.
  static void ExpectTheFocusBackAfterTheSaveDialog(tests::QmlScene& scene, DialogSavePicker& picker, QQuickItem* save,
                                                   const QString& folder, const std::function<QString()>& note) {
    // Callers pass the result of a lookup directly, so a missing button is caught here.
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isVisible());
    struct Case {
      const char* Name;
      const char* End;   // how the user ends the dialog
      const char* Note;  // the note the save leaves, or null for none
    };
    // The folder starts without the file and the cancelled round writes none, so accepting in the
    // second round meets no question about replacing one.
    const Case cases[] = {
        {"cancelled", "reject", nullptr},
        {"saved", "accept", "Saved as velkorand-recovery-codes.txt."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      // The button gets the focus for the Tab reason, as if reached from the keyboard, and Space
      // then presses it.
      save->forceActiveFocus(Qt::TabFocusReason);
      ASSERT_TRUE(save->hasActiveFocus());
      QTest::keyClick(&scene.Window(), Qt::Key_Space);
      ASSERT_TRUE(QTest::qWaitFor([&] { return picker.Open() != nullptr; }, Patience));
      // The dialog has the keyboard while it shows.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !save->hasActiveFocus(); }, Patience));
      QMetaObject::invokeMethod(picker.Open(), c.End);
      // Both conditions are polled together, so it does not matter whether the dialog closes or
      // the focus returns first. On failure the class of the item holding the focus is printed.
      ASSERT_TRUE(QTest::qWaitFor([&] { return picker.Open() == nullptr && save->hasActiveFocus(); }, Patience))
          << (scene.Window().activeFocusItem() ? scene.Window().activeFocusItem()->metaObject()->className()
                                               : "no focus");
      if (c.Note != nullptr) {
        // The note is awaited apart from the focus, since the save may finish after the dialog has
        // closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return note() == QString::fromUtf8(c.Note); }, Patience))
            << note().toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("velkorand-recovery-codes.txt"))));
      }
    }
  }

  // Declared before side_, so the services outlive the models that talk to them.
  tests::LocalServices services_;
  AccountSide side_;
};

// The focused box: its focused fill, and the focused border colour as a rule 3 high along the
// bottom only.
void ExpectFocusedLook(tests::QmlScene& scene, QQuickItem* box) {
  // Compares single pixels of a grab, all but one in a column 4 units in from the right edge. With
  // the box's bottom at 100 and a ratio of 1, the last row is 99: the rule has to fill rows 99, 98
  // and 97, and row 96 has to show the plain fill again.
  ASSERT_NE(box, nullptr);
  const QImage image = scene.Grab();
  const double ratio = scene.Window().effectiveDevicePixelRatio();
  const QRectF place = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
  const int right = static_cast<int>((place.right() - 4) * ratio);
  // The rectangle's bottom edge lies just past the box, so one is taken off to get its last pixel
  // row.
  const int bottom = static_cast<int>(std::round(place.bottom() * ratio)) - 1;
  const int top = static_cast<int>(std::round(place.top() * ratio));
  const QColor rule = Theme::Instance().brush("TextControlBorderBrushFocused");
  const QColor fill = Theme::Instance().brush("TextControlBackgroundFocused");
  // The fill as drawn, six rows above the last one and so clear of the rule. It is checked against
  // the theme first and then serves as the background for the rule.
  const QColor inside = image.pixelColor(right, bottom - 6);
  // The surface behind the box, taken three rows above it. The theme's colours may be translucent,
  // so the expected colours are blended over what lies beneath.
  const QColor outside = image.pixelColor(right, top - 3);
  EXPECT_TRUE(PixelNear(image, right, bottom - 6, OverColour(fill, outside), 4));
  for (const int row : {bottom, bottom - 1, bottom - 2}) {
    EXPECT_TRUE(PixelNear(image, right, row, OverColour(rule, inside), 3)) << row;
  }
  // One row above the rule has to be plain fill, or the rule would be higher than 3.
  EXPECT_TRUE(PixelNear(image, right, bottom - 3, inside, 3));
  // No border at the top or the sides.
  EXPECT_TRUE(PixelNear(image, right, top, inside, 3));
  EXPECT_TRUE(PixelNear(image, static_cast<int>(place.left() * ratio), bottom - 6, inside, 3));
}

TEST_F(ViewScreensTest, SigningInByKeyboardMovesTheFocusStepByStep) {
  Compose();
  auto scene = Show("SignInView", "model: root.model", QSize(560, 560));
  // Setting the model makes the loader create the screen, which is therefore there to follow the
  // restore started next. The property holds a bare pointer; side_ keeps the ownership and
  // outlives the local scene.
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account.get()));
  side_.Account->StartAsync();
  // After the restore the e-mail box has the focus, without anyone clicking it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, "UsernameBox"); }, Patience));
  ExpectFocusedLook(*scene, scene->Find("UsernameBox"));
  Type(scene->Window(), services_.Demo().Email);
  // Past "Forgot password?" to the password box.
  QTest::keyClick(&scene->Window(), Qt::Key_Tab);
  QTest::keyClick(&scene->Window(), Qt::Key_Tab);
  Type(scene->Window(), services_.Demo().Password);
  // The typed text has gone through the box's binding into the model, character for character.
  EXPECT_EQ(side_.Account->Username().toStdString(), services_.Demo().Email);
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsCode() && Focused(*scene, "CodeBox"); }, Patience))
      << side_.Account->IsCode() << " " << side_.Account->Message().toStdString() << " focus "
      << (scene->Window().activeFocusItem() ? scene->Window().activeFocusItem()->objectName().toStdString() : "none");

  // A wrong code: the service's sentence shows and the focus stays in the code box.
  Type(scene->Window(), "000000");
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  // (The model's values are live; the screen follows once its posted notifications ran.)
  QQuickItem* message = scene->Find("SignInMessage");
  ASSERT_NE(message, nullptr);
  // Waiting for the model to be idle as well means that the service has answered, so the checks
  // below see the state after the refusal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return message->isVisible() && side_.Account->NotBusy(); }, Patience));
  EXPECT_TRUE(side_.Account->IsCode());
  EXPECT_TRUE(Focused(*scene, "CodeBox"));
  EXPECT_EQ(message->property("text").toString(), side_.Account->Message());
  // Without this, the comparison above would also hold for two empty strings.
  EXPECT_FALSE(side_.Account->Message().isEmpty());

  // The right code signs in.
  QTest::keyClick(&scene->Window(), Qt::Key_A, Qt::ControlModifier);
  // The wrong code is selected and deleted first, so the new digits can't be added to it.
  QTest::keyClick(&scene->Window(), Qt::Key_Backspace);
  // The step is advanced before the code is read, so that the code typed belongs to the current
  // step.
  services_.NextCodeStep();
  Type(scene->Window(), services_.CurrentCode());
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsSignedIn(); }, Patience));
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// Tab walks the sign-in screen with a bright mark around each link, button and check box it
// reaches; a click gives focus without the mark.
TEST_F(ViewScreensTest, TabbingThroughSignInShowsTheFocusMarkOnEachControlAndAClickShowsNone) {
  Compose();
  auto scene = Show("SignInView", "model: root.model", QSize(560, 560));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account.get()));
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, "UsernameBox"); }, Patience));
  scene->Settle();
  const QColor lit = Theme::Instance().Lit();
  // The mark's left stroke, 2 px wide along the control's left edge, at the control's middle.
  const auto marked = [&](QQuickItem* control) {
    // Takes a fresh picture at each call, so the scene has to be settled first. One unit in from
    // the left edge lies inside the 2 px stroke: with the edge at 40, the column is 41 at a ratio
    // of 1 and 82 at a ratio of 2.
    const QImage image = scene->Grab();
    const double ratio = scene->Window().effectiveDevicePixelRatio();
    const QRectF place = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
    return static_cast<bool>(PixelNear(image, static_cast<int>(std::floor((place.left() + 1) * ratio)),
                                       static_cast<int>(place.center().y() * ratio), lit, 8));
  };
  QQuickItem* forgot = scene->Find("ForgotPassword");
  QQuickItem* remember = scene->Find("RememberMeBox");
  ASSERT_TRUE(forgot && remember);
  // The starting state: the focus is in the e-mail box and neither control has the mark, so a mark
  // seen later comes from the Tab key.
  EXPECT_FALSE(marked(forgot));
  EXPECT_FALSE(marked(remember));

  struct Stop {
    QQuickItem* Focus;  // the control Tab lands on, or null for the password box
  };
  // This is the order in which Tab walks on from the e-mail box. At the password box the stop is
  // null, so the loop below requires both controls to be unmarked.
  for (const Stop stop : {Stop{forgot}, Stop{nullptr}, Stop{remember}}) {
    QTest::keyClick(&scene->Window(), Qt::Key_Tab);
    scene->Settle();
    if (stop.Focus != nullptr) {
      SCOPED_TRACE(stop.Focus->objectName().toStdString());
      ASSERT_TRUE(stop.Focus->hasActiveFocus());
      EXPECT_TRUE(marked(stop.Focus));
    }
    // The mark leaves the control the focus left.
    for (QQuickItem* other : {forgot, remember}) {
      if (other != stop.Focus) {
        EXPECT_FALSE(marked(other)) << other->objectName().toStdString();
      }
    }
  }
  // A click ticks the box and gives it focus, but shows no mark.
  const bool before = side_.Account->RememberMe();
  // Tab left the focus on the check box. Going back one control first makes the click the thing
  // that gives it focus, and clears the mark left by the keyboard.
  QTest::keyClick(&scene->Window(), Qt::Key_Tab, Qt::ShiftModifier);
  scene->Settle();
  const QRectF box = remember->mapRectToScene(QRectF(0, 0, remember->width(), remember->height()));
  QTest::mouseClick(&scene->Window(), Qt::LeftButton, Qt::NoModifier, box.center().toPoint());
  scene->Settle();
  ASSERT_TRUE(remember->hasActiveFocus());
  // The value is compared with the one before the click, so the test holds whichever way the box
  // started.
  EXPECT_NE(side_.Account->RememberMe(), before);
  EXPECT_FALSE(marked(remember));
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

TEST_F(ViewScreensTest, ALongMessageShowsThreeLinesWithAnEllipsisInsideItsArea) {
  // Words of many lengths, so that a cut by character would land inside one.
  QString words;
  while (words.size() < 500) words += QStringLiteral("the service at unreachable.example refused a connection, ");
  // The phrase has 57 characters: eight copies make 456, still under 500, so a ninth brings it to
  // 513 and the cut leaves exactly 500.
  words.truncate(500);
  Compose(words.toStdString());
  auto scene = Show("SignInView", "model: root.model", QSize(560, 560));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account.get()));
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  scene->Settle();
  QQuickItem* message = scene->Find("SignInMessage");
  QQuickItem* lines = scene->Find("SignInLines");
  ASSERT_TRUE(message && lines);
  // The tool tip keeps all 500 characters while the label shows only the start.
  EXPECT_EQ(message->property("toolTip").toString(), words);
  EXPECT_EQ(message->property("lineCount").toInt(), 3) << message->width() << " lines " << lines->width() << "x" << lines->height();
  EXPECT_TRUE(message->property("cut").toBool());
  // The text is cut after a whole word: what shows before the ellipsis is the message's start,
  // and the message goes on with a space or a comma there.
  const QString text = message->property("text").toString();
  ASSERT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
  // Drops the one ellipsis character and any space before it, leaving the part of the message that
  // was kept.
  const QString kept = text.chopped(1).trimmed();
  ASSERT_FALSE(kept.isEmpty());
  ASSERT_TRUE(words.startsWith(kept)) << text.toStdString();
  // Proves that something was cut, and keeps the index used next inside the string.
  ASSERT_LT(kept.size(), words.size());
  // If the kept text is "the service at", the message goes on at index 14 with a space, which
  // passes. Had it been cut to "the service a", index 13 would hold a "t" and fail.
  EXPECT_TRUE(words.at(kept.size()) == QLatin1Char(' ') || words.at(kept.size()) == QLatin1Char(','))
      << "cut inside a word: " << text.toStdString();
  // This is the text item's own eliding flag. If it were set, the already shortened text would
  // have been cut a second time.
  EXPECT_FALSE(message->property("truncated").toBool()) << "the text itself fits its three lines";
  const QRectF area = lines->mapRectToScene(QRectF(0, 0, lines->width(), lines->height()));
  const QRectF shown = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
  EXPECT_DOUBLE_EQ(lines->height(), 74);
  EXPECT_TRUE(area.contains(shown)) << shown.y() << "+" << shown.height() << " in " << area.y();
  // The pointer resting on the cut text shows it whole.
  QObject* tip = nullptr;
  // The tip is looked up among the QObject descendants, as a tool tip need not be a visual child
  // of the label.
  for (QObject* found : scene->Root()->findChildren<QObject*>(QStringLiteral("SignInMessageTip"))) tip = found;
  ASSERT_NE(tip, nullptr);
  // The tip need not open at once under a resting pointer, so its opening is polled and not
  // checked straight away.
  QTest::mouseMove(&scene->Window(), shown.center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, Patience));
  EXPECT_EQ(tip->property("text").toString(), words);
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// An account being deleted: the refusal shows the website's link, which names its address under
// the pointer.
TEST_F(ViewScreensTest, TheWebsiteLinkAfterADeletionRefusalShowsItsAddressInItsToolTip) {
  // The account is changed before anything signs in, so the first attempt already meets the
  // pending deletion. The assertion catches a demo account that was not found.
  ASSERT_TRUE(services_.Account().Change(services_.Demo().Email,
                                         [](tools::Account& account) { account.DeletionPending = true; }));
  Compose();
  auto scene = Show("SignInView", "model: root.model", QSize(560, 560));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account.get()));
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  QQuickItem* link = scene->Find("WebsiteLink");
  ASSERT_NE(link, nullptr);
  // Hidden at the start, so that seeing it later can only come from the refusal.
  EXPECT_FALSE(link->isVisible());
  // The fields are set through the model, since this test is about the link and not about typing.
  side_.Account->SetUsername(QString::fromStdString(services_.Demo().Email));
  side_.Account->SetPassword(QString::fromStdString(services_.Demo().Password));
  side_.Account->Continue()->Execute();
  // The model's flag can be set before the screen has followed, so the item's own visibility is
  // awaited too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->ShowsWebsiteLink() && link->isVisible(); }, Patience))
      << side_.Account->Message().toStdString();
  // The refusal keeps the user at the password step; no code is asked for.
  EXPECT_TRUE(side_.Account->IsPassword());
  scene->Settle();
  QObject* tip = link->findChild<QObject*>(QStringLiteral("WebsiteLinkTip"));
  ASSERT_NE(tip, nullptr);
  // Closed before the pointer arrives, so the opening below is the pointer's doing.
  EXPECT_FALSE(tip->property("opened").toBool());
  const QRectF rect = link->mapRectToScene(QRectF(0, 0, link->width(), link->height()));
  QTest::mouseMove(&scene->Window(), rect.center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, Patience));
  // An empty link would make the comparison with an empty tip succeed.
  EXPECT_FALSE(side_.Account->WebsiteLink().isEmpty());
  EXPECT_EQ(tip->property("text").toString(), side_.Account->WebsiteLink());
  EXPECT_TRUE(tip->property("text").toString().startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// A listening socket on loopback that tells whether anybody connected.
class Listener {
 public:
  // The port is left at zero, so the system picks a free one on loopback and getsockname reads it
  // back. That lets the test run beside others without a fixed port.
  Listener() {
    // Non-blocking, so that asking whether anybody connected returns at once when nobody has.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // From here on the system queues connections by itself, so one made at any time during the
    // test is still found when Connected is called at the end.
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int Port() const { return port_; }
  bool Connected() const {
    // Takes one waiting connection off the queue and closes it, so a second call tells only of a
    // further one. With an empty queue the call fails at once, which reads as nobody.
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    close(peer);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(ViewScreensTest, ADeviceNamedInMarkupShowsLiterallyAndFetchesNothing) {
  Listener listener;
  // The markup names the listener's own port, so loading the image would have to connect there.
  // The TCP connection alone is enough to be noticed, even though nothing answers the https
  // request.
  const std::string name = "<b>x</b><img src=\"https://127.0.0.1:" + std::to_string(listener.Port()) + "/p.png\">";
  // The name has to be in place before signing in, since it is this sign-in that puts the device
  // on the list.
  Compose({}, name);
  SignIn();
  auto scene = Show("DevicesView", "model: root.model; codes: root.codes", QSize(800, 700));
  // Set before model: the loader creates the screen as soon as the model is there, and its codes
  // binding would otherwise start out null.
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Devices.get()));
  // Tells the model that its page is on show; the list is then awaited, as it arrives from the
  // service.
  side_.Devices->Showing(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsList(); }, Patience));
  scene->Settle();
  QQuickItem* title = Find(scene->Root(), "DeviceTitle");
  ASSERT_NE(title, nullptr) << side_.Devices->Devices().size() << scene->Warnings().join("\n").toStdString();
  // The row's title carries the name as given, after the platform's.
  EXPECT_TRUE(title->property("text").toString().toStdString().ends_with(name));
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
  // The search below reports offenders only, so a scene without any text would pass it; this makes
  // sure there was text to look at.
  EXPECT_GT(tests::TextItemCount(scene->Root()), 0);
  EXPECT_TRUE(tests::ItemsNotInPlainText(scene->Root()).isEmpty()) << tests::ItemsNotInPlainText(scene->Root()).join(", ").toStdString();
  // Rendering a frame and then running the event loop for 200 ms gives an image request time to
  // reach the listener before its absence is checked.
  scene->Grab();
  QTest::qWait(200);
  EXPECT_FALSE(listener.Connected());
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

TEST_F(ViewScreensTest, ADevicesSignOutButtonNamesItsActionAndTheEverywhereCardKeepsItsMargin) {
  Compose();
  SignIn();
  auto scene = Show("DevicesView", "model: root.model; codes: root.codes", QSize(800, 700));
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Devices.get()));
  side_.Devices->Showing(true);
  // The list may show while a request still runs, so the model has to be idle too before a usable
  // button is looked for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsList() && side_.Devices->NotBusy(); }, Patience));
  scene->Settle();
  // The icon-only button tells what it does under the pointer.
  QQuickItem* button = nullptr;
  // Rows share the button's name, so the first one that is both visible and enabled is taken,
  // where Find would stop at the first name. A std::function lets the lambda call itself for the
  // children.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (button == nullptr && item->objectName() == QLatin1String("DeviceSignOut") && item->isVisible() &&
        item->isEnabled()) {
      button = item;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(scene->Root());
  ASSERT_NE(button, nullptr);
  QObject* tip = button->findChild<QObject*>(QStringLiteral("DeviceSignOutTip"));
  ASSERT_NE(tip, nullptr);
  const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
  QTest::mouseMove(&scene->Window(), rect.center().toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, Patience));
  EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Sign this device out"));
  // Moves the pointer to the lower left corner of the 800 by 700 window, off the button, so that
  // its tip does not stay up while the card is measured.
  QTest::mouseMove(&scene->Window(), QPoint(2, 690));

  // The question before signing out everywhere: its content 18, 16, 18, 18 inside the frame.
  side_.Devices->AskEverywhere()->execute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->IsConfirming(); }, Patience));
  scene->Settle();
  QQuickItem* card = Find(scene->Root(), "EverywhereCard");
  QQuickItem* content = Find(scene->Root(), "EverywhereContent");
  ASSERT_TRUE(card && content);
  ASSERT_TRUE(card->isVisible());
  // The content is measured in the card's own coordinates, so the margins do not depend on where
  // the card lies on the page. With a card 400 wide, a right edge at 382 leaves the 18 expected.
  const QRectF inner = content->mapRectToItem(card, QRectF(0, 0, content->width(), content->height()));
  EXPECT_EQ(inner.left(), 18);
  EXPECT_EQ(inner.top(), 16);
  EXPECT_EQ(card->width() - inner.right(), 18);
  EXPECT_EQ(card->height() - inner.bottom(), 18);
  // The card's natural height is its content's plus 34, so it grows with the text and keeps both
  // margins.
  EXPECT_DOUBLE_EQ(card->implicitHeight(), content->implicitHeight() + 16 + 18);
  QQuickItem* confirm = Find(scene->Root(), "ConfirmEverywhere");
  ASSERT_NE(confirm, nullptr);
  // The button is measured against the card as well, since its place inside the content alone
  // would not show how near the card's corner it comes.
  const QRectF confirmRect = confirm->mapRectToItem(card, QRectF(0, 0, confirm->width(), confirm->height()));
  // Clear of the chamfered corner.
  EXPECT_LE(confirmRect.right(), card->width() - 18);
  EXPECT_LE(confirmRect.bottom(), card->height() - 18);
  side_.Devices->CancelEverywhere()->execute();
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// What another program reads from the clipboard (the process keeps serving it meanwhile).
QString ClipboardAsOthersSeeIt() {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  // Waits with the event loop running. On X11 the owner of the clipboard hands out the text on
  // request, so blocking here would keep this process from answering xclip, and xclip would never
  // end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, Patience));
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Goes through two visits to the page: the first copy has to be gone after leaving, while in the
// second the user's later copy has to survive the same leaving.
TEST_F(ViewScreensTest, CopiedCodesLeaveTheClipboardWithThePageButALaterCopyStays) {
  Compose();
  SignIn();
  auto scene = Show("DevicesView", "model: root.model; codes: root.codes", QSize(800, 900));
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Devices.get()));
  side_.Devices->Showing(true);
  // New codes are shown only after an authenticator code, so the page has to be asking for one and
  // be idle before it is filled in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->AsksForCode() && side_.Devices->NotBusy(); }, Patience));
  scene->Settle();
  services_.NextCodeStep();
  side_.Devices->SetRecoveryCode(QString::fromStdString(services_.CurrentCode()));
  FooterKeys::Press(scene->Find("RevealNewCodes"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsCodes(); }, Patience))
      << side_.Devices->CodesProblem().toStdString() << side_.Devices->Problem().toStdString() << "|"
      << side_.Devices->RecoveryCode().toStdString() << side_.Devices->AsksForCode() << side_.Devices->NotBusy()
      << (scene->Find("RevealNewCodes") != nullptr)
      << scene->Warnings().join("\n").toStdString();
  scene->Settle();

  FooterKeys::Press(scene->Find("CopyCodesButton"));
  const QString copied = side_.Devices->Copied();
  // Ten codes joined by nine line breaks. A break after the last one would give an eleventh, empty
  // piece and fail.
  ASSERT_EQ(copied.split('\n').size(), 10);
  EXPECT_EQ(side_.Devices->CodesNote(), QStringLiteral("Copied the ten codes."));
  // Checked from a separate process, so it proves that the text really reached the system
  // clipboard and not just this application's copy.
  EXPECT_EQ(ClipboardAsOthersSeeIt(), copied);
  side_.Devices->Showing(false);
  // Each poll runs xclip anew, and an empty output means that the codes are gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ClipboardAsOthersSeeIt().isEmpty(); }, Patience));

  // Copied again, then the user copies something of their own: leaving keeps theirs.
  side_.Devices->Showing(true);
  // Coming back shows the codes again without asking for another authenticator code.
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsCodes(); }, Patience));
  FooterKeys::Press(scene->Find("CopyCodesButton"));
  EXPECT_EQ(ClipboardAsOthersSeeIt(), copied);
  // This takes the place of the codes on the clipboard, so the clearing on leaving has to notice
  // that the content is no longer its own.
  QGuiApplication::clipboard()->setText(QStringLiteral("the user's own words"));
  side_.Devices->Showing(false);
  // The expected result is that nothing changes, so there is no condition to poll: a short wait
  // gives an unwanted clearing time to happen.
  QTest::qWait(100);
  EXPECT_EQ(ClipboardAsOthersSeeIt(), QStringLiteral("the user's own words"));
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// The save dialog opened from the keyboard takes the focus; however it ends, the keyboard goes on
// from the button that opened it.
TEST_F(ViewScreensTest, TheFocusComesBackToSaveAsFileWhenTheSaveDialogCloses) {
  // The dialog opens in the home folder: the test's own.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", folder.path().toLocal8Bit());
  // Shown before composing, the other way round from most tests here: the picker needs this
  // scene's engine and window, and the models need the picker. It works because the screen is not
  // loaded until its model is set.
  auto scene = Show("DevicesView", "model: root.model; codes: root.codes", QSize(800, 900));
  auto picker = std::make_shared<DialogSavePicker>(scene->Engine(), &scene->Window());
  // The machine name is the default, spelled out only because the picker comes after it.
  Compose({}, "Ann's desk", picker);
  SignIn();
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Devices.get()));
  side_.Devices->Showing(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->AsksForCode() && side_.Devices->NotBusy(); }, Patience));
  scene->Settle();
  services_.NextCodeStep();
  side_.Devices->SetRecoveryCode(QString::fromStdString(services_.CurrentCode()));
  FooterKeys::Press(scene->Find("RevealNewCodes"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsCodes(); }, Patience))
      << side_.Devices->CodesProblem().toStdString() << side_.Devices->Problem().toStdString();
  scene->Settle();
  // The note is passed as a function so that each poll reads the model's current text.
  ExpectTheFocusBackAfterTheSaveDialog(*scene, *picker, scene->Find("SaveCodesButton"), folder.path(),
                                       [&] { return side_.Devices->CodesNote(); });
  // Put back by hand, as this fixture has no TearDown that restores the environment.
  qputenv("HOME", home);
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

TEST_F(ViewScreensTest, TheResetAndTheWizardFocusTheirFirstBoxAtEveryOpening) {
  Compose();
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  struct Case {
    const char* type;
    const char* bindings;
    // Both models are held as plain QObjects so that one loop can drive either screen; what
    // differs between them is read by property name.
    QObject* model;
    Command* open;
    const char* box;
  };
  const Case cases[] = {
      {"ResetView", "model: root.model", side_.Account->Reset(), side_.Account->OpenReset(), "EmailBox"},
      {"SignUpView", "model: root.model; codes: root.codes", side_.Account->SignUp(), side_.Account->OpenSignUp(),
       "InviteBox"},
  };
  for (const Case& row : cases) {
    auto scene = Show(row.type, row.bindings, QSize(560, 560));
    scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
    scene->Root()->setProperty("model", QVariant::fromValue(row.model));
    QQuickItem* screen = nullptr;
    // The loader's item is fetched by polling, as hiding and showing below needs the screen itself
    // and not the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = scene->Find("screen")) != nullptr; }, Patience));
    // Opened, left and opened again: the box has the focus both times.
    for (int opening = 0; opening < 2; ++opening) {
      // The step is opened while the screen is hidden and then shown, so the focus has to be taken
      // as the screen becomes visible.
      screen->setVisible(false);
      row.open->Execute();
      screen->setVisible(true);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, row.box); }, Patience)) << row.type << " " << opening;
      // Takes the focus off the box before leaving, so the second opening can't pass on focus left
      // over from the first.
      scene->Window().contentItem()->forceActiveFocus();
      screen->setVisible(false);
      // Leave is read as a property because the row knows its model only as a QObject.
      row.model->property("Leave").value<Command*>()->Execute();
      // The next opening starts from the password step, so the return to it is awaited first.
      ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
    }
    EXPECT_TRUE(scene->Warnings().isEmpty()) << row.type << scene->Warnings().join("\n").toStdString();
  }
}

TEST_F(ViewScreensTest, TheWizardTakesAnInviteToTheQrCodeByKeyboard) {
  Compose();
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  auto scene = Show("SignUpView", "model: root.model; codes: root.codes", QSize(600, 640));
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account->SignUp()));
  // The authenticator step: the QR code of the enrolment link, and "Next" takes the focus.
  ASSERT_NO_FATAL_FAILURE(KeyboardToTheAuthenticator(*scene, "newplayer", "new.player@example.com"));
  SignUpViewModel& wizard = *side_.Account->SignUp();
  auto* qr = scene->Find<QrView>("Qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_TRUE(qr->isVisible());
  // The picture has to encode exactly the model's link, and a module count above zero shows that
  // the text was turned into a code.
  EXPECT_EQ(qr->Text(), wizard.OtpauthUri());
  EXPECT_GT(qr->Modules(), 0);
  EXPECT_EQ(scene->Find("TotpSecret")->property("text").toString(), wizard.SecretGrouped());
  EXPECT_TRUE(tests::ItemsNotInPlainText(scene->Root()).isEmpty()) << tests::ItemsNotInPlainText(scene->Root()).join(", ").toStdString();
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

// The wizard's recovery codes saved from the keyboard: the focus comes back to its Save as file.
TEST_F(ViewScreensTest, TheWizardsFocusComesBackToSaveAsFileWhenTheSaveDialogCloses) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", folder.path().toLocal8Bit());
  // As with the devices page, the scene comes first because the picker is built from its engine
  // and window.
  auto scene = Show("SignUpView", "model: root.model; codes: root.codes", QSize(600, 760));
  auto picker = std::make_shared<DialogSavePicker>(scene->Engine(), &scene->Window());
  Compose({}, "Ann's desk", picker);
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account->SignUp()));
  ASSERT_NO_FATAL_FAILURE(KeyboardToTheAuthenticator(*scene, "saver", "saver@example.com"));
  SignUpViewModel& wizard = *side_.Account->SignUp();
  // The helper left the focus on Next, so Return alone moves on to the code step.
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAuthenticatorCode() && Focused(*scene, "AuthenticatorCodeBox"); },
                              Patience))
      << wizard.Message().toStdString();
  // The new account has a secret of its own, so the code is computed from the wizard's secret and
  // not taken from the demo account.
  Type(scene->Window(), services_.CodeFor(wizard.Secret().toStdString()));
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsRecoveryCodes() && Focused(*scene, "RevealSignUpCodes"); },
                              Patience))
      << wizard.Message().toStdString();
  // Return presses the focused reveal button. The codes show only after that, and the focus then
  // moves on to the check box.
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.ShowsCodes() && Focused(*scene, "SavedBox"); }, Patience))
      << wizard.Message().toStdString();
  scene->Settle();
  // The helper focuses the save button itself, so it does not matter that the check box has the
  // focus now.
  ExpectTheFocusBackAfterTheSaveDialog(*scene, *picker, scene->Find("SignUpSaveCodes"), folder.path(),
                                       [&] { return wizard.Note(); });
  qputenv("HOME", home);
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

TEST_F(ViewScreensTest, AResetByKeyboardFocusesEachStepsBoxAndEndsAtSignIn) {
  Compose();
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  auto scene = Show("ResetView", "model: root.model", QSize(600, 600));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Account->Reset()));
  ResetViewModel& reset = *side_.Account->Reset();
  side_.Account->OpenReset()->Execute();
  // Each step is awaited by its box's focus, together with the model's step from the next one on,
  // so that the keys can't reach a box of the step before.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, "EmailBox"); }, Patience));
  Type(scene->Window(), services_.Demo().Email);
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset.IsCode() && Focused(*scene, "CodeBox"); }, Patience))
      << reset.Message().toStdString();
  ASSERT_FALSE(services_.Account().Mails().empty());
  // The newest mail holds the code for this reset.
  Type(scene->Window(), services_.Account().Mails().back().Code);
  // Enter presses this step's "Next", not a hidden step's button.
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset.IsNewPassword() && Focused(*scene, "NewPasswordBox"); }, Patience))
      << reset.Message().toStdString();
  const std::string password = "another long and quiet river 7";
  TypeTwiceAndEnter(scene->Window(), password);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset.IsFactor() && Focused(*scene, "TotpBox"); }, Patience))
      << reset.Message().toStdString();
  // A recovery code instead, and back to the app: each box takes the focus in turn.
  reset.UseRecovery()->Execute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, "RecoveryBox"); }, Patience));
  // The two factor boxes take turns: showing one has to hide the other, or typing could go to the
  // wrong one.
  EXPECT_FALSE(scene->Find("TotpBox")->isVisible());
  reset.UseApp()->Execute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Focused(*scene, "TotpBox"); }, Patience));
  // Advanced before reading, as at sign-in, so the digits typed are those of the current step.
  services_.NextCodeStep();
  Type(scene->Window(), services_.CurrentCode());
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  // Two conditions: the reset has closed and the sign-in screen is back at its password step. The
  // reset does not sign the user in by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !side_.Account->IsResetting() && side_.Account->IsPassword(); }, Patience))
      << reset.Message().toStdString();
  // The finished reset is back at its first step with an empty address, so the next opening starts
  // from nothing.
  EXPECT_TRUE(reset.IsEmail());
  EXPECT_TRUE(reset.Email().isEmpty());
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

TEST_F(ViewScreensTest, TheConfirmationLeavesEnterAloneAndEscapeCancels) {
  Compose();
  SignIn();
  auto scene = Show("DevicesView", "model: root.model; codes: root.codes", QSize(800, 700));
  scene->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
  scene->Root()->setProperty("model", QVariant::fromValue(side_.Devices.get()));
  side_.Devices->Showing(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsList() && side_.Devices->NotBusy(); }, Patience));
  side_.Devices->AskEverywhere()->Execute();
  // The question's own button is awaited, not just the model's flag, so the keys below are sent
  // with the question on screen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene->Find("ConfirmEverywhere")->isVisible(); }, Patience));
  QTest::keyClick(&scene->Window(), Qt::Key_Return);
  // Return is expected to do nothing, so there is no change to wait for; 100 ms gives a wrongly
  // triggered sign-out time to show.
  QTest::qWait(100);
  EXPECT_TRUE(side_.Devices->IsConfirming());
  EXPECT_TRUE(side_.Account->IsSignedIn());
  QTest::keyClick(&scene->Window(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !side_.Devices->IsConfirming(); }, Patience));
  // Escape only withdraws the question: the session is still there after it.
  EXPECT_TRUE(side_.Account->IsSignedIn());
  EXPECT_TRUE(scene->Warnings().isEmpty()) << scene->Warnings().join("\n").toStdString();
}

}  // namespace
}  // namespace velkorand::launcher
