// The legal page on offscreen windows: read on first show, the panel's width cap, the notice box
// fitted between its bounds to the page area, rows in the wide and narrow layouts, the problem
// line, and outside text shown as it stands.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <string>
#include <vector>

#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/core/legal/InvalidDataError.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

using core::legal::Notice;

// The window's page scroller as the main window has it: a header, then the Legal host.
constexpr char kPage[] = R"(
import QtQuick
import Velkorand.Launcher
Flickable {
    id: page
    objectName: "Page"
    required property LicencesViewModel viewModel
    property bool hostVisible: true
    property bool narrow: false
    width: 900
    height: 600
    contentWidth: width
    contentHeight: stack.height
    Column {
        id: stack
        width: page.width
        spacing: 18
        Rectangle { width: page.width; height: 100; color: "transparent" }
        Item {
            objectName: "LegalHost"
            width: page.width
            height: view.height
            visible: page.hostVisible
            LicencesView { id: view; viewModel: page.viewModel; width: parent.width; narrow: page.narrow }
        }
    }
    HudText { objectName: "Reference"; text: "x"; font.pixelSize: 20 }
})";

std::string LongText() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Permission is hereby granted, line " + std::to_string(i) + "\n";
  return text;
}

NoticeLists Sample() {
  return {{{"libcurl", "libcurl4-openssl-dev", "7.88.1", "curl", "Copyright Daniel Stenberg\nhttps://curl.se/", {LongText()}},
           {"A component with a name long enough to wrap when the window is narrow", std::nullopt, "", "BSD-3-Clause", "", {}}},
          {{"Godot Engine", std::nullopt, "", "MIT", "", {"MIT licence"}}}};
}

class LicencesViewTest : public ::testing::Test {
 protected:
  void Make(LicencesViewModel::Source source, const QString& qml = QString::fromUtf8(kPage)) {
    model_ = std::make_unique<LicencesViewModel>(std::move(source));
    scene_ = std::make_unique<tests::QmlScene>(qml, QSize(1000, 800),
                                               QVariantMap{{"viewModel", QVariant::fromValue(model_.get())}});
    ASSERT_NE(scene_->Root(), nullptr) << scene_->Warnings().join("\n").toStdString();
  }
  void Settle() {
    for (int i = 0; i < 4; ++i) scene_->Settle();
  }
  void Set(const char* name, const QVariant& value) {
    scene_->Root()->setProperty(name, value);
    Settle();
  }
  double Number(const char* item, const char* property) { return scene_->Find(item)->property(property).toDouble(); }
  void ExpectNoWarnings() { EXPECT_TRUE(scene_->Warnings().isEmpty()) << scene_->Warnings().join("\n").toStdString(); }

  std::unique_ptr<LicencesViewModel> model_;
  std::unique_ptr<tests::QmlScene> scene_;
};

TEST_F(LicencesViewTest, ReadsTheNoticesWhenThePageIsFirstShownAndNeverAgain) {
  int reads = 0;
  // The window opens on another page: the Legal host is hidden.
  Make(
      [&reads] {
        ++reads;
        return Sample();
      },
      QString::fromUtf8(kPage).replace("property bool hostVisible: true", "property bool hostVisible: false"));
  EXPECT_EQ(reads, 0);
  Set("hostVisible", true);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(model_->LauncherList().size(), 2);
  Set("hostVisible", false);
  Set("hostVisible", true);
  EXPECT_EQ(reads, 1);
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, ThePanelIsAsWideAsThePageUpTo1060) {
  Make(Sample);
  for (const auto& [width, card] : std::vector<std::pair<double, double>>{{2000, 1060}, {800, 800}, {1060, 1060}}) {
    Set("width", width);
    EXPECT_DOUBLE_EQ(Number("Card", "width"), card) << width;
  }
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, TheNoticeBoxFillsThePageAreaWithinItsBounds) {
  Make(Sample);
  model_->LauncherList()[0]->Open()->Execute();
  Settle();
  QQuickItem* page = scene_->Root();
  const auto box = [this] { return Number("NoticeScroll", "height"); };
  const auto extent = [page] { return page->property("contentHeight").toDouble(); };
  // A tall window: the box at its most, the page shorter than the window.
  Set("height", 3000);
  EXPECT_DOUBLE_EQ(box(), 480);
  // The header, the strip, the frame's border and the footer: what the box can't take.
  const double outside = extent() - box();
  EXPECT_GT(outside, 150);
  struct Case {
    double room;  // the viewport less what lies outside the box
    double box;
  };
  for (const Case c : {Case{200, 200}, Case{400.25, 400.25}, Case{480, 480}, Case{700, 480}, Case{47, 48}, Case{10, 48},
                       Case{48, 48}}) {
    Set("height", outside + c.room);
    EXPECT_NEAR(box(), c.box, 0.5) << c.room;
    // Where the box fits within its bounds, the page exactly fills the window's page area.
    if (c.room >= 48 && c.room <= 480) {
      EXPECT_NEAR(extent(), outside + c.room, 0.5) << c.room;
    }
  }
  // Where even the least doesn't fit, the page itself scrolls.
  Set("height", outside + 10);
  EXPECT_GT(extent(), outside + 10);
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, BackAndEscapeReturnToTheSameRows) {
  Make(Sample);
  const QList<NoticeRow*> rows = model_->LauncherList();
  rows[1]->Open()->Execute();
  Settle();
  EXPECT_FALSE(scene_->Find("ListPanel")->isVisible());
  EXPECT_TRUE(scene_->Find("ReadingPanel")->isVisible());
  QQuickItem* back = scene_->Find("NoticeBack");
  const QPointF centre = back->mapToScene(QPointF(back->width() / 2, back->height() / 2));
  QTest::mouseClick(&scene_->Window(), Qt::LeftButton, {}, centre.toPoint());
  Settle();
  EXPECT_EQ(model_->Reading(), nullptr);
  EXPECT_TRUE(scene_->Find("ListPanel")->isVisible());
  EXPECT_EQ(model_->LauncherList(), rows);

  // Escape is the footer's Back as well.
  scene_->Window().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scene_->Window()));
  rows[0]->Open()->Execute();
  Settle();
  QTest::keyClick(&scene_->Window(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(model_->Reading(), nullptr);
  EXPECT_TRUE(scene_->Find("ListPanel")->isVisible());
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, ARowsLicenceStandsBesideTheTitleOrUnderItWhenNarrow) {
  Make(Sample);
  const auto place = [this] {
    QQuickItem* title = scene_->Find("RowTitle");
    QQuickItem* licence = scene_->Find("RowLicence");
    return std::pair{title->mapRectToScene(title->boundingRect()), licence->mapRectToScene(licence->boundingRect())};
  };
  const auto [wideTitle, wideLicence] = place();
  EXPECT_GE(wideLicence.left(), wideTitle.right() + 16);
  EXPECT_LT(wideLicence.top(), wideTitle.bottom());
  EXPECT_LE(wideLicence.width(), 320);

  Set("narrow", true);
  const auto [narrowTitle, narrowLicence] = place();
  EXPECT_DOUBLE_EQ(narrowLicence.left(), narrowTitle.left());
  EXPECT_DOUBLE_EQ(narrowLicence.top(), narrowTitle.bottom() + 4);
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, AFailedReadShowsTheProblemOverEmptyLists) {
  Make([]() -> NoticeLists { throw core::legal::InvalidDataError("the game's index isn't embedded"); });
  EXPECT_TRUE(scene_->Find("ProblemLine")->isVisible());
  EXPECT_EQ(scene_->Find("ProblemText")->property("text").toString(), model_->Problem());
  EXPECT_DOUBLE_EQ(Number("LauncherNotices", "height"), 0);
  EXPECT_DOUBLE_EQ(Number("GameNotices", "height"), 0);
  ExpectNoWarnings();
}

TEST_F(LicencesViewTest, MarkupInANoticeShowsLiterally) {
  Make([] {
    return NoticeLists{{{"<b>x</b>", std::nullopt, "<i>1</i>", "<u>MIT</u>", "<a href=\"https://x.test\">x</a>", {"<b>x</b>"}}},
                       {}};
  });
  model_->LauncherList()[0]->Open()->Execute();
  Settle();
  QQuickItem* text = scene_->Find("NoticeText");
  EXPECT_EQ(text->property("text").toString(), "<b>x</b>");
  // A rich text would hold the one letter x.
  EXPECT_EQ(text->property("length").toInt(), 8);
  QQuickItem* heading = scene_->Find("NoticeHeading");
  EXPECT_EQ(heading->property("text").toString(), "<b>x</b>");
  EXPECT_GT(heading->property("contentWidth").toDouble(), 4 * Number("Reference", "contentWidth"));
  EXPECT_EQ(scene_->Find("NoticeLicence")->property("text").toString(), "Licence: <u>MIT</u>");
  // Both panels, the rows' texts among them, show every text as it stands.
  EXPECT_EQ(tests::ItemsNotInPlainText(scene_->Root()), QStringList());
  EXPECT_GT(tests::TextItemCount(scene_->Root()), 12);
  ExpectNoWarnings();
}

}  // namespace
}  // namespace velkorand::launcher
