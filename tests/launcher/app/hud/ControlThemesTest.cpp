// The buttons' looks in their states, the command behind them, and that outside text never
// becomes markup.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

#include "launcher/app/hud/Command.h"
#include "launcher/app/hud/OctBorder.h"
#include "launcher/app/hud/Theme.h"
#include "launcher/core/base/Faults.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Loads small QML scenes, finds their controls by objectName and compares colours, sizes and fonts
// with the shared Theme or with fixed numbers. Scene tests first assert that loading gave no
// warnings, since a control that failed to load could not be looked up. Two further tests follow a
// command from C++ calls, from the QML entry point and from real mouse clicks down to its action.
// The last one draws nothing: it reads the application's QML sources as text and checks each
// matching element's block.
std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// Reads through the property system, so it works for items whose type exists only in QML. A
// misspelt property yields an invalid colour, which equals no valid one, so the comparison fails
// instead of passing unnoticed.
QColor Colour(const QObject* object, const char* name) { return object->property(name).value<QColor>(); }

// A valid colour with zero alpha, which differs from a default-constructed QColor: comparing with
// the latter would fail for a transparent tint.
const QColor kNone("transparent");

TEST(ControlThemesTest, ADisabledPrimaryButtonIsDimFaintUntintedAndHatched) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Column {
    x: 40; y: 40
    OctButton { objectName: "primary"; text: "Continue"; primary: true }
    OctButton { objectName: "off"; text: "Continue"; primary: true; enabled: false }
    OctButton { objectName: "plainOff"; text: "Cancel"; enabled: false }
    OctButton { objectName: "danger"; text: "Sign out"; danger: true }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const Theme& theme = Theme::Instance();
  // Both the object name and the C++ type have to match, which gives access to the drawing
  // properties that OctBorder offers in C++.
  const auto face = [&](const char* button) { return scene.Find(button)->findChild<OctBorder*>("Face"); };

  EXPECT_EQ(Colour(scene.Find("primary"), "foreground"), theme.Lit());
  EXPECT_EQ(face("primary")->EdgeBrush(), theme.EdgeDim());
  EXPECT_EQ(face("primary")->Tint(), theme.AccentButton());
  EXPECT_TRUE(face("primary")->Dots());

  EXPECT_EQ(Colour(scene.Find("off"), "foreground"), theme.Dim());
  EXPECT_EQ(face("off")->EdgeBrush(), theme.EdgeFaint());
  // Disabling wins over primary: the accent tint and the dots seen above are gone, and the hatch
  // takes their place.
  EXPECT_EQ(face("off")->Tint(), kNone);
  EXPECT_FALSE(face("off")->Dots());
  EXPECT_EQ(face("off")->Hatch(), theme.FaintHatch());

  // Without a class the face keeps its fill and edge.
  EXPECT_EQ(Colour(scene.Find("plainOff"), "foreground"), theme.Dim());
  EXPECT_EQ(face("plainOff")->Fill(), theme.PieceNested());
  EXPECT_EQ(face("plainOff")->EdgeBrush(), theme.EdgeFaint());
  EXPECT_EQ(face("plainOff")->Hatch(), theme.FaintHatch());
  // The ordinary button's shape, half the play button's chamfer of 14 and edge of 2 checked
  // further down.
  EXPECT_DOUBLE_EQ(face("plainOff")->Chamfer(), 7);
  EXPECT_DOUBLE_EQ(face("plainOff")->EdgeThickness(), 1);

  EXPECT_EQ(Colour(scene.Find("danger"), "foreground"), theme.ThreatReadout());
  EXPECT_EQ(face("danger")->EdgeBrush(), theme.Threat());
  EXPECT_EQ(face("danger")->Tint(), theme.ThreatTint());
}

TEST(ControlThemesTest, RailButtonsShowThePlateWhenCurrentAndTheHatchWhenDisabled) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Column {
    x: 40; y: 40
    RailButton { objectName: "cur"; text: "PLAY"; glyph: Icons.Play; cur: true }
    RailButton { objectName: "off"; text: "LOGS"; glyph: Icons.Logs; enabled: false }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const Theme& theme = Theme::Instance();
  QQuickItem* cur = scene.Find("cur");
  QQuickItem* off = scene.Find("off");
  EXPECT_EQ(Colour(cur, "foreground"), theme.Lit());
  // Plate and hatch are present in both buttons and only their visibility differs, so each is
  // checked in the state that shows it and in the one that hides it.
  EXPECT_TRUE(cur->findChild<QQuickItem*>("Plate")->isVisible());
  EXPECT_FALSE(cur->findChild<QQuickItem*>("Hatch")->isVisible());
  EXPECT_FALSE(cur->findChild<QQuickItem*>("SideBar")->isVisible());
  // A lower bound, as the content may make the button taller.
  EXPECT_GE(cur->height(), 60);
  EXPECT_EQ(Colour(off, "foreground"), theme.Faint());
  EXPECT_TRUE(off->findChild<QQuickItem*>("Hatch")->isVisible());
  EXPECT_FALSE(off->findChild<QQuickItem*>("Plate")->isVisible());
}

TEST(ControlThemesTest, CaptionAndLogFileButtonsFillTheirCells) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Column {
    width: 300
    CaptionButton { objectName: "close"; glyph: Icons.Cross }
    LogFileButton { objectName: "row"; width: 300; text: "launcher.log" }
    PlayButton { objectName: "play"; width: 300; text: "PLAY" }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  QQuickItem* close = scene.Find("close");
  // The scene gives this button no size, so 46 by 32 is its own; the row and the play button get
  // their width from the scene.
  EXPECT_EQ(close->size(), QSizeF(46, 32));
  EXPECT_EQ(close->findChild<QQuickItem*>("Cell")->size(), QSizeF(46, 32));
  QQuickItem* row = scene.Find("row");
  // The content is 24 pixels narrower than the row, 276 of 300.
  EXPECT_DOUBLE_EQ(row->findChild<QQuickItem*>("PART_ContentPresenter")->width(), 300 - 24);
  EXPECT_GE(scene.Find("play")->height(), 96);
  auto* playFace = scene.Find("play")->findChild<OctBorder*>("Face");
  EXPECT_DOUBLE_EQ(playFace->Chamfer(), 14);
  EXPECT_DOUBLE_EQ(playFace->EdgeThickness(), 2);
  EXPECT_EQ(playFace->EdgeBrush(), Theme::Instance().Accent());
}

TEST(ControlThemesTest, TextStylesSetSizeWeightSpacingAndColour) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Column {
    HudText { objectName: "plain"; text: "a" }
    HudText { objectName: "strip"; text: "a"; strip: true }
    HudText { objectName: "nx"; text: "42"; nx: true }
    HudText { objectName: "labelled"; text: "a"; strip: true; label: true }
    HudTextField { objectName: "code"; code: true }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const Theme& theme = Theme::Instance();
  const auto font = [&](const char* name) { return scene.Find(name)->property("font").value<QFont>(); };
  EXPECT_EQ(font("plain").pixelSize(), 16);
  EXPECT_EQ(font("strip").pixelSize(), 13);
  EXPECT_EQ(font("strip").weight(), QFont::Bold);
  // Qt keeps letter spacing in 64ths of a pixel.
  EXPECT_NEAR(font("strip").letterSpacing(), 2.2, 1.0 / 64);
  EXPECT_EQ(Colour(scene.Find("strip"), "color"), theme.Dim());
  EXPECT_EQ(font("nx").pixelSize(), 44);
  EXPECT_EQ(font("nx").family(), theme.MonoFamily());
  // With both flags set, label overrides the dim colour of strip.
  EXPECT_EQ(Colour(scene.Find("labelled"), "color"), theme.Lit());
  EXPECT_EQ(font("code").pixelSize(), 32);
  // 8 is exactly 512 sixty-fourths, whereas the strip's 2.2 is 140.8 of them and is stored as a
  // neighbouring whole number; either neighbour lies within the tolerance.
  EXPECT_NEAR(font("code").letterSpacing(), 8, 1.0 / 64);
  EXPECT_EQ(font("code").family(), theme.MonoFamily());
  EXPECT_GE(scene.Find("code")->height(), 58);
}

TEST(ControlThemesTest, ACommandRunsItsActionOncePerClickAndIsAlwaysExecutable) {
  // No scene is created here, so the application has to be made explicitly.
  tests::GuiTestApp();
  int runs = 0;
  Command command([&] { ++runs; });
  int changes = 0;
  QObject::connect(&command, &Command::canExecuteChanged, [&] { ++changes; });
  EXPECT_TRUE(command.CanExecute());
  EXPECT_TRUE(command.CanExecute(QVariant(42)));
  command.Execute();
  command.Execute(QVariant(QStringLiteral("ignored")));
  EXPECT_EQ(runs, 2);
  // Running a command does not announce a change of its executability, so a bound button has
  // nothing to re-evaluate.
  EXPECT_EQ(changes, 0);

  Command failing([] { throw std::runtime_error("the action failed"); });
  // Called from C++, the action's exception reaches the caller, and no fault handler is involved
  // yet.
  EXPECT_THROW(failing.Execute(), std::runtime_error);
  // From QML nothing unwinds: the failure is reported instead.
  int faults = 0;
  core::base::SetFaultHandler([&](std::string_view, std::exception_ptr) { ++faults; });
  failing.execute();
  // The handler refers to the local counter, so it is removed before that goes out of scope.
  core::base::SetFaultHandler({});
  EXPECT_EQ(faults, 1);
}

TEST(ControlThemesTest, ClickingAButtonTwiceRunsItsCommandTwice) {
  int runs = 0;
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
OctButton { objectName: "button"; text: "Continue"; width: 120; height: 40 }
)");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  Command command([&] { ++runs; });
  scene.Root()->setProperty("command", QVariant::fromValue(&command));
  // The button is the scene's root, 120 by 40, so this point is its centre.
  QTest::mouseClick(&scene.Window(), Qt::LeftButton, {}, QPoint(60, 20));
  QTest::mouseClick(&scene.Window(), Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(runs, 2);
  // Disabled through its own flag, the button runs nothing.
  scene.Root()->setEnabled(false);
  // The same point as before, so the enabled flag alone accounts for the count staying at 2.
  QTest::mouseClick(&scene.Window(), Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(runs, 2);
}

// QML's automatic text format would render markup in outside data and fetch its images: every
// text element of the application says plain text.
TEST(ControlThemesTest, EveryTextElementOfTheApplicationIsPlainText) {
  // The lookbehind rejects a name that continues a longer word or follows a dot: "Text {" matches,
  // "HudText {" does not. The match ends at the opening brace, so elements nested in the block are
  // found and checked in their own right.
  const QRegularExpression element(QStringLiteral(R"((?<![\w.])(Text|Label|TextEdit|TextArea)\s*\{)"));
  QDirIterator files(QStringLiteral(VELKORAND_SOURCE_DIR "/launcher/app"), {QStringLiteral("*.qml")}, QDir::Files,
                     QDirIterator::Subdirectories);
  const QRegularExpression plain(QStringLiteral(R"(textFormat:\s*(Text|TextEdit)\.PlainText)"));
  int checked = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    auto matches = element.globalMatch(text);
    while (matches.hasNext()) {
      const auto match = matches.next();
      // The element's own block, to its matching brace.
      qsizetype depth = 0;
      // Starts on the opening brace itself, which raises the depth to 1. In "Text { font { bold:
      // true } }" the depth goes 1, 2, 1, 0, and the last brace ends the block. If none brings it
      // back to 0, the block holds only the element's name and the check below fails.
      qsizetype end = match.capturedEnd() - 1;
      for (qsizetype i = end; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) {
          end = i;
          break;
        }
      }
      const QString block = text.mid(match.capturedStart(), end - match.capturedStart());
      // Does not stop at the first failure, so one run lists every offending element with its file
      // and the start of its block.
      EXPECT_TRUE(block.contains(plain))
          << path.toStdString() << ": " << block.left(80).toStdString();
      ++checked;
    }
  }
  // A wrong source directory would yield no files and no failures; this keeps such an empty run
  // from passing.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace velkorand::launcher
