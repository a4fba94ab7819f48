// The code box, the QR view and the three measuring panels of the account screens in a window.
#include <gtest/gtest.h>

#include <QFont>

#include <cmath>
#include <vector>

#include "launcher/app/account/CodeColumns.h"
#include "launcher/app/account/CodeSlots.h"
#include "launcher/app/account/LinesOverFooter.h"
#include "launcher/app/account/QrBeside.h"
#include "launcher/app/account/QrView.h"
#include "launcher/app/hud/StepFooter.h"
#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Loads the account screens' controls into real QML windows and checks their sizes, positions and
// painted pixels. Most tests take a control's own measurements, such as its advance, module count
// or cell size, and work out from them what the layout or picture must be, so they don't depend on
// the fonts installed. After a width, a visibility or a scroll position changes, the scene has to
// settle before geometry is read. Each scene must load without QML warnings first, since a binding
// that failed would make the later numbers meaningless.
std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// The item's place in its parent's coordinates together with its size, so one comparison covers
// all four values.
QRectF Geometry(const QQuickItem* item) { return {item->position(), item->size()}; }

// Columns start at the text's length, and there are as many as the slots less the digits typed.
// "123 4" is five characters with four digits, so two of six slots remain, at 5 and 6. In "12-a"
// only two characters are digits, so six of eight remain, from 4 on. More digits than slots gives
// none.
TEST(CodeControlsTest, SlotColumnsCountOnFromTheEndOfTheText) {
  struct Case {
    QString text;
    int slotCount;
    std::vector<int> columns;
  };
  const Case cases[] = {
      {"", 6, {0, 1, 2, 3, 4, 5}},
      {"123", 6, {3, 4, 5}},
      {"123 4", 6, {5, 6}},
      {"123 456", 6, {}},
      {"1234567", 6, {}},
      {"12-a", 8, {4, 5, 6, 7, 8, 9}},
      {"", 0, {}},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(CodeSlots::SlotColumns(row.text, row.slotCount), row.columns) << row.text.toStdString();
  }
}

// Boxes that differ only in what decides the slot count, plus one with a short text for the width
// check.
const char* kCodeBoxes = R"(
import QtQuick
import Velkorand.Launcher
Item {
    CodeBox { objectName: "seven"; maximumLength: 7 }
    CodeBox { objectName: "eight"; maximumLength: 7; slots: 8 }
    CodeBox { objectName: "one"; maximumLength: 1 }
    CodeBox { objectName: "nine"; y: 80; maximumLength: 9; ruled: true; text: "123" }
})";

// Without slots the count is one less than maximumLength: 7 gives 6, 9 gives 8 and 1 gives 0. A
// given slots value wins, so the second box has 8 in spite of its length of 7.
TEST(CodeControlsTest, TheSlotCountFollowsTheMaximumLengthUnlessGiven) {
  tests::QmlScene scene(kCodeBoxes, QSize(500, 200));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  EXPECT_EQ(scene.Find("seven")->property("slotCount").toInt(), 6);
  EXPECT_EQ(scene.Find("eight")->property("slotCount").toInt(), 8);
  EXPECT_EQ(scene.Find("one")->property("slotCount").toInt(), 0);
  EXPECT_EQ(scene.Find("nine")->property("slotCount").toInt(), 8);
  // Wide enough for a full run of digits, whatever the text holds now.
  QQuickItem* nine = scene.Find("nine");
  auto* lines = nine->findChild<CodeSlots*>("Slots");
  ASSERT_NE(lines, nullptr);
  // The run is measured for nine characters although the box holds three, so the box doesn't grow
  // while the user types.
  EXPECT_GE(nine->implicitWidth(), lines->runWidth(9) + 20 + 4);
  // One slot is one character as the box lays its text out.
  const auto at = [&](int position) {
    // The position comes from the text input itself, called by name, so the slots are checked
    // against the real text layout and not against their own sums.
    QRectF place;
    QMetaObject::invokeMethod(nine, "positionToRectangle", Q_RETURN_ARG(QRectF, place), Q_ARG(int, position));
    return place.x();
  };
  // The distance between two neighbouring cursor positions is the advance of one character, letter
  // spacing included.
  EXPECT_NEAR(lines->Advance(), at(2) - at(1), 0.01);
}

TEST(CodeControlsTest, TheCodeBoxUnderlinesTheSlotsStillToBeTyped) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    CodeBox { objectName: "box"; x: 10; y: 10; maximumLength: 7; ruled: true; text: "123" }
})",
                        QSize(400, 120));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  QQuickItem* box = scene.Find("box");
  auto* lines = box->findChild<CodeSlots*>("Slots");
  ASSERT_NE(lines, nullptr);
  const QImage image = scene.Grab();
  const double a = lines->Advance();
  const double size = lines->Font().pixelSize();
  // The row where the rule is expected, in window pixels: the box's top at 10, the middle of its
  // text, and 0.42 of the font size below that.
  const int y = 10 + static_cast<int>(std::round(lines->MiddleY() + size * 0.42));
  const QColor fill = Theme::Instance().brush("TextControlBackground");
  // Theme colours may be translucent, so the expected pixels are composed first: the fill over
  // black, then the rule's colour over that result.
  const QColor under = OverColour(fill, QColor(0, 0, 0));
  const QColor rule = OverColour(Theme::Instance().Dim(), under);
  // Below each empty position a rule; below the typed digits, the box's plain fill.
  for (int column = 0; column < 6; ++column) {
    // The middle of the character in this column. Letter spacing is taken off before halving,
    // because it lies behind the character and would shift the sample to the right.
    const int x = 10 + static_cast<int>(lines->OriginX() + column * a + 0.5 * (a - lines->Font().letterSpacing()));
    // Three digits are typed, so columns 3 to 5 are the empty ones. The rule must cover rows y - 1
    // and y and have ended by y + 2.
    if (column >= 3) {
      EXPECT_TRUE(PixelNear(image, x, y, rule, 3)) << column;
      EXPECT_TRUE(PixelNear(image, x, y - 1, rule, 3)) << column;
      EXPECT_TRUE(PixelNear(image, x, y + 2, under, 3)) << column;
    } else {
      EXPECT_TRUE(PixelNear(image, x, y, under, 3)) << column;
    }
  }
  // Typing fills the slots one by one; a full box draws no rule at all.
  box->setProperty("text", "123 456");
  const QImage full = scene.Grab();
  // Seven columns this time, since "123 456" has seven characters with its blank.
  for (int column = 0; column < 7; ++column) {
    const int x = 10 + static_cast<int>(lines->OriginX() + column * a + 0.5 * (a - lines->Font().letterSpacing()));
    EXPECT_TRUE(PixelNear(full, x, y, under, 3)) << column;
  }
}

const char* kQr = R"(
import QtQuick
import Velkorand.Launcher
Item {
    QrView { objectName: "qr"; maximumWidth: 150; maximumHeight: 150; dark: "#102030"; light: "#f0e0d0" }
})";

// 213 bytes: the most version 10 holds.
QString Version10Text() { return QString(213, u'a'); }

// A square's side is the module count plus 8, times a whole number of units from 1 to 4. The
// maximum width and height limit it further, so the first cases can't exceed 130 until those
// limits are raised.
TEST(CodeControlsTest, TheQrSquareTakesOneToFourUnitsAModule) {
  tests::QmlScene scene(kQr, QSize(300, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* qr = scene.Find<QrView>("qr");
  EXPECT_EQ(qr->implicitWidth(), 0);
  qr->SetText(Version10Text());
  ASSERT_EQ(qr->Modules(), 57);
  struct Case {
    double room;
    double side;
  };
  // (57 + 8) modules at 2, 1 (never less) and 4 (never more) units.
  for (const Case& row : {Case{150, 130}, Case{40, 65}, Case{1000, 260}, Case{64.9, 65}}) {
    // With 65 modules across, 150 of room gives 2 units and 130. Rooms of 40 and 64.9 hold less
    // than one unit a module, so 1 is used and the square overflows them at 65. A room of 1000
    // would give 260 but is held to 130 by the maximum of 150.
    EXPECT_DOUBLE_EQ(qr->Measure(row.room, row.room), std::min(row.side, 130.0)) << row.room;
  }
  qr->SetMaximumWidth(1000);
  qr->SetMaximumHeight(1000);
  EXPECT_DOUBLE_EQ(qr->Measure(1000, 1000), 260);
  // The least side takes 2 units a module, 65 * 2, although Measure goes down to 1 when the room
  // is smaller.
  EXPECT_DOUBLE_EQ(qr->LeastSide(), 130);
  // One byte more than version 10 holds, or nothing at all: no code, no size.
  qr->SetText(QString(214, u'a'));
  EXPECT_EQ(qr->Modules(), 0);
  EXPECT_EQ(qr->implicitWidth(), 0);
  qr->SetText("");
  EXPECT_EQ(qr->implicitHeight(), 0);
  // The static helper follows the same rule: 130 / 65 is 2, 260 / 65 is 4, and 10 / 65 is raised
  // to 1.
  EXPECT_EQ(QrView::ModulePixels(57, 130), 2);
  EXPECT_EQ(QrView::ModulePixels(57, 260), 4);
  EXPECT_EQ(QrView::ModulePixels(57, 10), 1);
}

TEST(CodeControlsTest, TheQrDrawsItsModulesOnWholePixelsAtTheTopLeft) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    QrView { objectName: "qr"; x: 10.4; y: 20; width: 150; height: 140; dark: "#102030"; light: "#f0e0d0";
             text: "otpauth://totp/Velkorand:demo?secret=JBFHX9CSUMMI2IFV&issuer=Velkorand" }
})",
                        QSize(300, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* qr = scene.Find<QrView>("qr");
  const int n = qr->Modules();
  ASSERT_GT(n, 0);
  // The height of 140 is the smaller side of the view, so it decides the module size.
  const int m = QrView::ModulePixels(n, 140);
  const QImage image = scene.Grab();
  const QColor dark("#102030");
  const QColor light("#f0e0d0");
  const int left = 10;  // the square starts on the nearest whole pixel
  const auto& modules = qr->Code()->Modules();
  // Runs from -4 to n + 3 to take in the light border of four modules on each side, which is where
  // the 8 in the square's size comes from.
  for (int y = -4; y < n + 4; ++y) {
    for (int x = -4; x < n + 4; ++x) {
      // The range checks come before the lookup, so the border never indexes the module table and
      // counts as light.
      const bool isDark = x >= 0 && y >= 0 && x < n && y < n && modules[y][x];
      // Both corners of every module are the module's colour: no blur, no seam.
      for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{m - 1, m - 1}}) {
        ASSERT_TRUE(PixelNear(image, left + (x + 4) * m + dx, 20 + (y + 4) * m + dy, isDark ? dark : light, 0))
            << x << "," << y;
      }
    }
  }
  // Past the square the view paints nothing.
  EXPECT_TRUE(PixelNear(image, left + (n + 8) * m + 1, 30, QColor(0, 0, 0), 0));
  EXPECT_TRUE(PixelNear(image, 30, 20 + (n + 8) * m + 1, QColor(0, 0, 0), 0));
}

const char* kBeside = R"(
import QtQuick
import Velkorand.Launcher
QrBeside {
    objectName: "beside"
    width: 500
    QrView { objectName: "qr"; maximumWidth: 150; maximumHeight: 150; dark: "black"; light: "white"; text: "x" }
    Column {
        objectName: "text"
        HudText { text: "CAN'T SCAN? TYPE THIS"; width: Math.min(implicitWidth, 240) }
        Item { implicitWidth: 100; implicitHeight: 200 }
    }
})";

// The QR is sized first and the text gets the rest, but the QR counts on 18 of gap and 140 for the
// text when it picks its module size.
TEST(CodeControlsTest, TheQrStandsLeftOfTheTextWithRoomForIt) {
  tests::QmlScene scene(kBeside, QSize(600, 400));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* beside = scene.Find<QrBeside>("beside");
  auto* qr = scene.Find<QrView>("qr");
  QQuickItem* text = scene.Find("text");
  const double whole = qr->Modules() + 8;
  struct Case {
    double width;
    double qrSide;
  };
  // The QR gets what the width leaves beside 18 + 140, at its least side of 2 units a module.
  const Case cases[] = {{500, std::min(4.0, std::floor(150 / whole)) * whole},
                        {18 + 140 + whole * 3, whole * 3},
                        {200, whole * 2},
                        {100, whole * 2}};
  for (const Case& row : cases) {
    beside->setWidth(row.width);
    scene.Settle();
    EXPECT_EQ(Geometry(qr), QRectF(0, 0, row.qrSide, row.qrSide)) << row.width;
    EXPECT_DOUBLE_EQ(text->x(), row.qrSide + 18) << row.width;
    EXPECT_DOUBLE_EQ(text->width(), std::max(0.0, row.width - row.qrSide - 18)) << row.width;
    // The panel is as tall as the taller of its two children, so a small QR doesn't cut off the
    // text.
    EXPECT_DOUBLE_EQ(beside->implicitHeight(), std::max(row.qrSide, text->implicitHeight())) << row.width;
  }
}

// Both panels give their children fixed roles by position, so with one child or three they report
// no size at all and raise no warning.
TEST(CodeControlsTest, PanelsWithoutExactlyTwoChildrenStayEmpty) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    QrBeside { objectName: "one"; Item { implicitWidth: 50; implicitHeight: 50 } }
    LinesOverFooter { objectName: "three"; Item { implicitHeight: 9 } Item { height: 9 } Item { height: 9 } }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  for (const char* name : {"one", "three"}) {
    EXPECT_EQ(scene.Find(name)->implicitWidth(), 0) << name;
    EXPECT_EQ(scene.Find(name)->implicitHeight(), 0) << name;
  }
}

const char* kCodes = R"(
import QtQuick
import Velkorand.Launcher
Item {
    CodeColumns {
        objectName: "codes"
        Repeater {
            model: 10
            delegate: Row {
                required property int index
                spacing: 10
                HudText { dim: true; text: (index < 9 ? "0" : "") + (index + 1) }
                HudText { mono: true; font.weight: 600; text: "ABCD-EFGH-JKLM-NPQR" }
            }
        }
    }
})";

TEST(CodeControlsTest, RecoveryCodesTakeTwoColumnsAtTheLargestFittingSizeOrOneAt13) {
  tests::QmlScene scene(kCodes, QSize(900, 600));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* codes = scene.Find<CodeColumns>("codes");
  // The cell widths at each size, to pick the widths of the cases.
  std::vector<QSizeF> cells;
  // Runs downwards, so cells[0] belongs to size 18 and cells[5] to size 13.
  for (int f = 18; f >= 13; --f) cells.push_back(codes->Measure(f));
  struct Case {
    double width;
    int columns;
    double fontSize;
  };
  // Two columns need twice the cell width and a gap of 28. Exactly that at 18 fits, half a unit
  // less drops to 17, and one unit short of the need at 13 leaves a single column.
  const Case cases[] = {
      {2 * cells[0].width() + 28, 2, 18},
      {2 * cells[0].width() + 28 - 0.5, 2, 17},
      {2 * cells[5].width() + 28, 2, 13},
      {2 * cells[5].width() + 27, 1, 13},
  };
  for (const Case& row : cases) {
    codes->SetAvailableWidth(row.width);
    scene.Settle();
    ASSERT_EQ(codes->Columns(), row.columns) << row.width;
    EXPECT_EQ(codes->FontSize(), row.fontSize) << row.width;
    const QSizeF cell = codes->Cell();
    const QList<QQuickItem*> rows = [&] {
      QList<QQuickItem*> made;
      for (QQuickItem* child : codes->childItems()) {
        // A Repeater is itself a child item beside the rows it makes, so it is left out of the
        // count.
        if (!child->inherits("QQuickRepeater")) made.push_back(child);
      }
      return made;
    }();
    ASSERT_EQ(rows.size(), 10);
    const double gap = row.columns == 2 ? 6 : 2;
    const int perColumn = row.columns == 2 ? 5 : 10;
    for (int i = 0; i < 10; ++i) {
      // Codes run down the first column before the second. In two columns, index 7 gives 7 / 5 = 1
      // and 7 % 5 = 2: the second column, third row.
      EXPECT_EQ(Geometry(rows[i]), QRectF((i / perColumn) * (cell.width() + 28), (i % perColumn) * (cell.height() + gap),
                                          cell.width(), cell.height()))
          << row.width << " row " << i;
    }
    EXPECT_DOUBLE_EQ(codes->implicitWidth(), row.columns * cell.width() + (row.columns - 1) * 28);
    // Gaps count only between rows: five rows have four gaps of 6, ten rows have nine gaps of 2.
    EXPECT_DOUBLE_EQ(codes->implicitHeight(), perColumn * cell.height() + (perColumn - 1) * gap);
  }
}

// Two steps share one scrolling area and only one is visible at a time. The second is 400 taller,
// which puts its footer below the panel's 300.
const char* kLines = R"(
import QtQuick
import Velkorand.Launcher
LinesOverFooter {
    objectName: "panel"
    width: 400; height: 300
    Flickable {
        objectName: "flick"
        contentHeight: stack.implicitHeight
        clip: true
        StepStack {
            id: stack
            width: parent.width
            spacing: 6
            Item { objectName: "body"; implicitHeight: 120 }
            StepStack {
                objectName: "first"
                StepFooter { objectName: "footer1"; forward: OctButton { text: "Next" } }
            }
            StepStack {
                objectName: "second"
                visible: false
                Item { implicitHeight: 400 }
                StepFooter { objectName: "footer2"; forward: OctButton { text: "Next" } }
            }
        }
    }
    Column { objectName: "lines"; height: 74 }
})";

TEST(CodeControlsTest, MessageLinesSitInTheGapAboveTheVisibleFooterAndStayInThePanel) {
  tests::QmlScene scene(kLines, QSize(400, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* footer1 = scene.Find<StepFooter>("footer1");
  auto* footer2 = scene.Find<StepFooter>("footer2");
  QQuickItem* lines = scene.Find("lines");
  QQuickItem* panel = scene.Find("panel");
  // Every footer keeps the lines' height and 4 more above its buttons, hidden or not.
  EXPECT_DOUBLE_EQ(footer1->TopMargin(), LinesOverFooter::FooterRoom(74));
  // The lines are 74 high and 4 more keep them off the buttons, which makes 78.
  EXPECT_DOUBLE_EQ(footer2->TopMargin(), 78);
  // The top of the footer's buttons in panel coordinates: 78 down from the footer's own top, past
  // its margin. It is mapped anew on each call, so it follows the scrolling.
  const auto footerTop = [&](StepFooter* footer) { return footer->mapToItem(panel, QPointF(0, 78)).y(); };
  EXPECT_DOUBLE_EQ(lines->y(), footerTop(footer1) - 4 - 74);
  EXPECT_DOUBLE_EQ(lines->width(), 400);
  // The scrolling area keeps the full height, as the lines lie over it and take no room from it.
  EXPECT_DOUBLE_EQ(scene.Find("flick")->height(), 300);

  // Another step: the lines follow its footer, which lies below the visible part, so they stop
  // at the panel's bottom edge.
  scene.Find("first")->setVisible(false);
  scene.Find("second")->setVisible(true);
  scene.Settle();
  // Makes sure the footer really is out of sight; otherwise the clamped position below would prove
  // nothing.
  ASSERT_GT(footerTop(footer2) - 4, 300);
  EXPECT_DOUBLE_EQ(lines->y(), 300 - 74);
  // Scrolled so the footer shows: the lines come back above it.
  scene.Find("flick")->setProperty("contentY", footerTop(footer2) - 200);
  scene.Settle();
  EXPECT_DOUBLE_EQ(lines->y(), footerTop(footer2) - 4 - 74);
  EXPECT_NEAR(lines->y(), 200 - 78, 1e-9);
  // Scrolled past it: kept at the top edge.
  scene.Find("flick")->setProperty("contentY", footerTop(footer2) + 2000);
  scene.Settle();
  // The footer is now far above the panel, so following it would take the lines out of view; they
  // have to stay wholly inside.
  EXPECT_GE(lines->y(), 0);
  EXPECT_LE(lines->y() + 74, 300);
}

// A button left to its own size shows its whole text on one line beside its icon; a narrower
// room makes the text wrap inside the button.
TEST(AccountButtonTest, TheButtonIsAsWideAsItsIconAndText) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    AccountButton { objectName: "free"; glyph: AccountIcons.Forward; text: "Continue" }
    AccountButton { objectName: "tight"; y: 80; width: 90; glyph: AccountIcons.Forward; text: "Continue to the code" }
})",
                        QSize(400, 200));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  for (const char* name : {"free", "tight"}) {
    QQuickItem* button = scene.Find(name);
    ASSERT_NE(button, nullptr) << name;
    auto* text = button->findChild<QQuickItem*>("PART_ContentPresenter");
    ASSERT_NE(text, nullptr) << name;
    // What is left for the text once 18 on both sides and a further 26 are taken off. The tight
    // button has 90 - 62 = 28.
    const double room = button->width() - 18 - 18 - 26;
    // The small allowance absorbs rounding in the layout's floating-point sums.
    EXPECT_LE(text->width(), room + 1e-9) << name;
    if (std::string(name) == "free") {
      EXPECT_DOUBLE_EQ(text->width(), text->implicitWidth());
      // Less than two font sizes and a unit means a single line, since two lines would be taller
      // than that.
      EXPECT_LT(text->height(), 2 * text->property("font").value<QFont>().pixelSize() + 1);
    } else {
      EXPECT_LT(text->width(), text->implicitWidth());
      EXPECT_GT(button->height(), scene.Find("free")->height());  // wrapped onto a second line
    }
  }
}

}  // namespace
}  // namespace velkorand::launcher
