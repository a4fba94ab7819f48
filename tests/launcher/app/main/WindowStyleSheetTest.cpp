// The window's style sheet as the composed window shows it: for each of its styles, in the wide
// and the narrow layout and under the system's chrome and the window's own, the styled
// element's property (size, spacing, margin, padding, visibility, row and column) against the
// value the style gives. Also the page's scroll bar.
#include <gtest/gtest.h>

#include <QFont>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/hud/Theme.h"
#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

// The item of that name in the visual tree below `item`.
QQuickItem* Below(QQuickItem* item, const QString& name) {
  // Accepting null lets a search start from the result of another one: a missing outer item gives
  // null here too, not a crash.
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  // Depth first, each item before its children and siblings in childItems order, so where a name
  // occurs more than once the first in that order wins.
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = Below(child, name)) return found;
  }
  return nullptr;
}

// One arrangement of the window.
struct Layout {
  // Narrow stands for a window 800 px wide, otherwise it is 1180 px; both are 760 px high. Native
  // is the system's chrome, otherwise the window draws its own.
  bool Narrow;
  bool Native;
};

// Composes the real application on the Settings page for each test and lets the checks reach its
// elements by name. The accessors are public because the checks are free lambdas in a table, not
// members of the fixture. Each test calls Arrange before it measures anything, since the window is
// made in SetUp but shown only there.
class WindowStyleSheetTest : public ::testing::Test {
 public:
  MainWindow& Window() { return *window_; }
  // By the visual tree from the frame down: the frame's own elements come before any page's
  // element of the same name.
  QQuickItem* Item(const char* name) { return Below(Window().Frame(), QString::fromLatin1(name)); }
  // The item must exist: a wrong name is a null dereference here, not a failed expectation.
  double Num(const char* name, const char* property) { return Item(name)->property(property).toDouble(); }
  // An element's rectangle in another's coordinates.
  QRectF In(const char* name, const char* within) {
    // The item's own rectangle, from 0,0, is mapped into the other element. The result's left and
    // top are then the gaps to that element's edges, and its width minus right is the gap on the
    // far side.
    QQuickItem* item = Item(name);
    return item->mapRectToItem(Item(within), QRectF(0, 0, item->width(), item->height()));
  }

 protected:
  // The application object comes first, as Qt Quick needs one before any window. Both variables
  // are set before the program and the app are made, so that these start on the Settings page with
  // a fake status.
  void SetUp() override {
    tests::GuiTestApp();
    setenv("VELKORAND_LAUNCHER_FAKE_STATUS", "up", 1);
    setenv("VELKORAND_LAUNCHER_PAGE", "setup", 1);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    program_ = std::make_unique<Program>();
    app_ = std::make_unique<App>(*program_, *engine_);
    window_ = &app_->MainWindowFor();  // made by the first call
  }
  // The app was built on references to the program and the engine, so it is destroyed before both;
  // the engine goes later with the fixture's members. The variables are removed so that they don't
  // reach a later test in this process.
  void TearDown() override {
    app_.reset();
    program_.reset();
    unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
    unsetenv("VELKORAND_LAUNCHER_PAGE");
  }


  // Shows the window in that arrangement and lets its layout settle.
  void Arrange(const Layout& layout) {
    MainWindow& window = Window();
    window.UseChrome(layout.Native ? MainWindow::Chrome::Native : MainWindow::Chrome::Own);
    const int width = layout.Narrow ? 800 : 1180;
    window.resize(width, 760);
    // The window is shown once; later arrangements change the one already on screen.
    if (!window.isVisible()) {
      window.show();
      // A failed ASSERT only leaves Arrange, not the test that called it, so callers check
      // HasFatalFailure afterwards.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Given the width asked for, not window.width(), which may still be the old one if the window
    // system applies the resize later.
    window.Place(width);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == width && Item("Header") != nullptr; }));
    // Runs the event loop a little longer, so that layout work still queued after the resize is
    // done before anything is measured.
    QTest::qWait(50);
  }

  // Declared first and so destroyed last: the temporary home outlives the engine, the program and
  // the app.
  tests::TempHome home_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<App> app_;
  // Belongs to the app and is not valid once TearDown has reset it.
  MainWindow* window_ = nullptr;
};

using Check = std::function<void(WindowStyleSheetTest&, const Layout&)>;

// One style of the sheet. Selector only labels a failure with the rule it concerns; nothing parses
// it, so a changed value has to be changed in the check as well.
struct Style {
  int Number;
  const char* Selector;
  Check Holds;  // null where the next style's check covers this one too
};

// Style 9 to 14 style the header, 15 to 22 the foot; a pair of styles that give one element its
// wide and its narrow value share one check.
std::vector<Style> Styles() {
  // A style without a check relies on the next entry that has one, so the order matters: 13 stands
  // right after 9, and 16 and 17 both lead to 18. A check that concerns only one width returns
  // early in the other.
  return {
      {1, "Window.native StackPanel#Caption: IsVisible false",
       [](WindowStyleSheetTest& t, const Layout& l) { EXPECT_EQ(t.Item("Caption")->isVisible(), !l.Native); }},
      {2, "Window:not(.native) ScrollViewer#Page: Margin 0,0,4,0",
       [](WindowStyleSheetTest& t, const Layout& l) {
         // The 4 px on the right are there only under the window's own chrome; with the system's,
         // the page reaches the body's edge.
         const QRectF page = t.In("Page", "Body");
         EXPECT_EQ(page.left(), 0);
         EXPECT_EQ(t.Item("Body")->width() - page.right(), l.Native ? 0 : 4);
       }},
      {3, "Window.native:not(.narrow) Grid#RailItems: Margin 0,24,0,0",
       [](WindowStyleSheetTest& t, const Layout& l) {
         // The margin adds to the rail's own padding: 18 + 24 = 42 px in the wide window with
         // native chrome, 18 px in the wide one with its own, and 4 px in the narrow one under
         // either.
         const double padding = l.Narrow ? 4 : 18;
         EXPECT_EQ(t.In("RailItems", "Rail").top(), padding + (l.Native && !l.Narrow ? 24 : 0));
       }},
      {4, "Window:not(.narrow) Button.cur /template/ Rectangle#SideBar: IsVisible true",
       [](WindowStyleSheetTest& t, const Layout& l) {
         // Looked up below one button, because the other rail buttons have an item of the same
         // name. Settings is the current page, chosen by the variable in SetUp.
         QQuickItem* bar = Below(t.Item("RailSetup"), QStringLiteral("SideBar"));
         ASSERT_NE(bar, nullptr);
         EXPECT_EQ(bar->isVisible(), !l.Narrow);
         // Only the current page's button.
         EXPECT_FALSE(Below(t.Item("RailPlay"), QStringLiteral("SideBar"))->isVisible());
       }},
      {5, "Window:not(.narrow) Border#Rail: PlateGlass; Padding 0,18,0,18",
       [](WindowStyleSheetTest& t, const Layout& l) {
         // The narrow rail has its own style, the next one. The top gap is left to style 3, as it
         // depends on the chrome.
         if (l.Narrow) return;
         const QRectF items = t.In("RailItems", "Rail");
         EXPECT_EQ(t.Item("Rail")->property("color").value<QColor>(), Theme::Instance().PlateGlass());
         EXPECT_EQ(items.left(), 0);
         EXPECT_EQ(t.Item("Rail")->width() - items.right(), 0);
         EXPECT_EQ(t.Item("Rail")->height() - items.bottom(), 18);
       }},
      {6, "Window.narrow Border#Rail: PlateGlass; Padding 4",
       [](WindowStyleSheetTest& t, const Layout& l) {
         if (!l.Narrow) return;
         const QRectF items = t.In("RailItems", "Rail");
         EXPECT_EQ(t.Item("Rail")->property("color").value<QColor>(), Theme::Instance().PlateGlass());
         // The padding shows as the gap between the items and the rail, here the same on all four
         // sides; the extra top margin of style 3 doesn't apply to a narrow window.
         EXPECT_EQ(items.left(), 4);
         EXPECT_EQ(items.top(), 4);
         EXPECT_EQ(t.Item("Rail")->width() - items.right(), 4);
         EXPECT_EQ(t.Item("Rail")->height() - items.bottom(), 4);
       }},
      {7, "Window:not(.narrow) StackPanel#BodyScroll: Margin 24,4,24,0", nullptr},
      {8, "Window.narrow StackPanel#BodyScroll: Margin 20,12,20,12",
       [](WindowStyleSheetTest& t, const Layout& l) {
         const double side = l.Narrow ? 20 : 24;
         QQuickItem* page = t.Item("Page");
         QQuickItem* body = t.Item("BodyScroll");
         EXPECT_EQ(body->x(), side);
         EXPECT_EQ(body->y(), l.Narrow ? 12 : 4);
         EXPECT_EQ(page->width() - body->x() - body->width(), side);
         // The lower margin is measured against the scrolled content's height, not the visible
         // page's, since the body can be taller than the view.
         EXPECT_EQ(page->property("contentHeight").toDouble() - body->y() - body->height(), l.Narrow ? 12 : 0);
       }},
      {9, "Window:not(.narrow) StackPanel#Who: Grid.Column 2", nullptr},
      {13, "Window.narrow StackPanel#Who: Grid.Row 1; Grid.ColumnSpan 3; right; Margin 0,10,0,0",
       [](WindowStyleSheetTest& t, const Layout& l) {
         const QRectF who = t.In("Who", "Header");
         const QRectF mark = t.In("Wordmark", "Header");
         // At the right end of the header's one row, or of its second row.
         EXPECT_DOUBLE_EQ(who.right(), t.Item("Header")->width());
         if (l.Narrow) {
           // The lower bound allows for a first row taller than the wordmark. In the wide layout
           // it is enough that the block starts above the wordmark's bottom, which puts both in
           // one row.
           EXPECT_GE(who.top(), mark.bottom() + 10);
         } else {
           EXPECT_LT(who.top(), mark.bottom());
         }
       }},
      {10, "Window:not(.narrow) TextBlock#WhoName: MaxWidth 200", nullptr},
      {11, "Window.narrow TextBlock#WhoName: MaxWidth 140",
       [](WindowStyleSheetTest& t, const Layout& l) { EXPECT_EQ(t.Num("WhoName", "maxWidth"), l.Narrow ? 140 : 200); }},
      {12, "Window.narrow Button#WhoSizer: Grid.Row 1; Grid.Column 0; Margin 0,10,0,0",
       [](WindowStyleSheetTest& t, const Layout& l) {
         QQuickItem* sizer = t.Item("WhoSizer");
         if (l.Narrow) {
           EXPECT_EQ(sizer->x(), 0);
           // row0 is the height of the header's first row, so with a row of 40 px the button would
           // sit at 50.
           EXPECT_EQ(sizer->y(), t.Num("Header", "row0") + 10);
         } else {
           EXPECT_EQ(sizer->y(), 0);
         }
       }},
      {14, "Window.narrow TextBlock.wordmark: FontSize 24; LetterSpacing 6",
       [](WindowStyleSheetTest& t, const Layout& l) {
         const QFont font = t.Item("WordmarkText")->property("font").value<QFont>();
         // The wide values, 32 and 12, aren't in this style; they are what the wordmark has when
         // the narrow style doesn't apply.
         EXPECT_EQ(font.pixelSize(), l.Narrow ? 24 : 32);
         EXPECT_EQ(font.letterSpacing(), l.Narrow ? 6 : 12);
       }},
      {15, "Window:not(.narrow) Grid#Foot: Margin 24,2,24,8", nullptr},
      {22, "Window.narrow Grid#Foot: Margin 20,6,20,10",
       [](WindowStyleSheetTest& t, const Layout& l) {
         const QRectF foot = t.In("Foot", "Body");
         const QRectF page = t.In("Page", "Body");
         EXPECT_EQ(foot.left(), l.Narrow ? 20 : 24);
         EXPECT_EQ(t.Item("Body")->width() - foot.right(), l.Narrow ? 20 : 24);
         EXPECT_EQ(t.Item("Body")->height() - foot.bottom(), l.Narrow ? 10 : 8);
         // The sides and the bottom are gaps to the body, but the upper margin is the gap to the
         // page above, so this line also shows that the foot sits directly under the page.
         EXPECT_EQ(foot.top() - page.bottom(), l.Narrow ? 6 : 2);
       }},
      {16, "Window:not(.narrow) TextBlock#FootVersion: Grid.Row 1", nullptr},
      {17, "Window:not(.narrow) TextBlock#FootGame: Grid.Row 1; Grid.Column 1; Margin 0,0,16,0", nullptr},
      {18, "Window:not(.narrow) TextBlock#InstallPathText: Grid.Row 1; Grid.Column 2",
       [](WindowStyleSheetTest& t, const Layout& l) {
         if (l.Narrow) return;
         const QRectF version = t.In("FootVersion", "Foot");
         const QRectF game = t.In("FootGame", "Foot");
         const QRectF path = t.In("InstallPathText", "Foot");
         // One row: the version, 16 px, the game line, 16 px, the path up to the right end.
         EXPECT_NEAR(version.center().y(), path.center().y(), 0.5);
         EXPECT_NEAR(version.center().y(), game.center().y(), 0.5);
         // Measured from the width the version's text needs, not the item's actual width: a text
         // of 90 px puts the game line at 106.
         EXPECT_EQ(game.left(), t.Item("FootVersion")->implicitWidth() + 16);
         // A hidden game line leaves no gap to measure; the path must still end at the right edge.
         if (t.Item("FootGame")->isVisible()) {
           EXPECT_EQ(path.left(), game.right() + 16);
         }
         EXPECT_EQ(path.right(), t.Item("Foot")->width());
       }},
      {19, "Window.narrow TextBlock#FootVersion: Grid.Row 1", nullptr},
      {20, "Window.narrow TextBlock#FootGame: Grid.ColumnSpan 3; Margin 0,0,0,4", nullptr},
      {21, "Window.narrow TextBlock#InstallPathText: Grid.Row 1; Grid.Column 1; Grid.ColumnSpan 2",
       [](WindowStyleSheetTest& t, const Layout& l) {
         if (!l.Narrow) return;
         const QRectF version = t.In("FootVersion", "Foot");
         const QRectF game = t.In("FootGame", "Foot");
         const QRectF path = t.In("InstallPathText", "Foot");
         // The game line alone across the top row, 4 px over the version and the path.
         EXPECT_EQ(game.top(), 0);
         EXPECT_EQ(game.width(), t.Item("Foot")->width());
         // With the game line hidden there is nothing to stay clear of, and the row only has to
         // start inside the foot.
         EXPECT_GE(version.top(), t.Item("FootGame")->isVisible() ? game.bottom() + 4 : 0);
         EXPECT_NEAR(version.center().y(), path.center().y(), 0.5);
         EXPECT_GE(path.left(), version.right());
         EXPECT_EQ(path.right(), t.Item("Foot")->width());
       }},
      {23, "Button.rail TextBlock: FontSize 11; LetterSpacing 0.9; HorizontalAlignment Center",
       [](WindowStyleSheetTest& t, const Layout&) {
         for (const char* button : {"RailPlay", "RailLogs", "RailDevices", "RailLegal", "RailSetup"}) {
           SCOPED_TRACE(button);
           QQuickItem* rail = t.Item(button);
           QQuickItem* caption = Below(rail, QStringLiteral("RailCaption"));
           QQuickItem* glyph = Below(rail, QStringLiteral("RailGlyph"));
           // A failed ASSERT leaves just this lambda, so the remaining buttons are skipped but the
           // other styles are still checked.
           ASSERT_TRUE(caption && glyph);
           const QFont font = caption->property("font").value<QFont>();
           EXPECT_EQ(font.pixelSize(), 11);
           // (A font keeps its spacing in 64ths of a pixel.)
           EXPECT_NEAR(font.letterSpacing(), 0.9, 1.0 / 64);
           // Both rectangles are taken in the button's coordinates; the caption's and the icon's
           // own positions may refer to different parents.
           const QRectF text = caption->mapRectToItem(rail, QRectF(0, 0, caption->width(), caption->height()));
           const QRectF icon = glyph->mapRectToItem(rail, QRectF(0, 0, glyph->width(), glyph->height()));
           // Centred, on whole pixels.
           EXPECT_NEAR(text.center().x(), rail->width() / 2, 1.0);
           // Inside the 62-px plate with room to spare, 2 px under the icon.
           EXPECT_LE(text.width(), 62 - 4);
           EXPECT_EQ(text.top() - icon.bottom(), 2);
         }
       }},
      {24, "Button.rail Icon: Width 24; Height 24; Foreground of the button",
       [](WindowStyleSheetTest& t, const Layout&) {
         for (const char* button : {"RailPlay", "RailDevices", "RailSetup"}) {
           SCOPED_TRACE(button);
           QQuickItem* rail = t.Item(button);
           QQuickItem* glyph = Below(rail, QStringLiteral("RailGlyph"));
           ASSERT_NE(glyph, nullptr);
           EXPECT_EQ(glyph->width(), 24);
           EXPECT_EQ(glyph->height(), 24);
           // Settings is the current page and the other two are not, so the colours are compared
           // in both states of a button.
           EXPECT_EQ(glyph->property("foreground").value<QColor>(), rail->property("foreground").value<QColor>());
         }
       }},
  };
}

TEST_F(WindowStyleSheetTest, EveryStyleGivesItsElementTheStylesValueInEveryLayout) {
  const std::vector<Style> styles = Styles();
  // Each of the 24 styles is in the table once.
  std::vector<int> numbers;
  for (const Style& style : styles) numbers.push_back(style.Number);
  // Sorted because the table keeps styles that share a check together, not in the order of their
  // numbers.
  std::sort(numbers.begin(), numbers.end());
  // The size is asserted before the loop so that indexing can't run past the end. With 24 entries,
  // a number given twice would also leave another one out, and the loop would stop at the first
  // mismatch.
  ASSERT_EQ(numbers.size(), 24u);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);

  // All four arrangements run on one window, so each style must also take effect or give way while
  // the window is open, not just at creation.
  for (const Layout layout : {Layout{false, true}, Layout{false, false}, Layout{true, true}, Layout{true, false}}) {
    SCOPED_TRACE(std::string(layout.Narrow ? "narrow" : "wide") + (layout.Native ? ", native chrome" : ", own chrome"));
    Arrange(layout);
    ASSERT_FALSE(HasFatalFailure());
    for (const Style& style : styles) {
      // Calling an empty std::function would throw.
      if (!style.Holds) continue;
      SCOPED_TRACE("style " + std::to_string(style.Number) + ": " + style.Selector);
      style.Holds(*this, layout);
    }
    // Saved under a relative name, such as styles-wide-native.png, so the pictures land in the
    // working directory.
    Window().grabWindow().save(QStringLiteral("styles-%1-%2.png")
                                   .arg(layout.Narrow ? QStringLiteral("narrow") : QStringLiteral("wide"),
                                        layout.Native ? QStringLiteral("native") : QStringLiteral("own")));
  }
}

// Covers the bar's place, its size and its use, in the wide window with native chrome.
TEST_F(WindowStyleSheetTest, TheSettingsPageShowsItsScrollBarAtTheDefaultSize) {
  Arrange(Layout{false, true});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* page = Item("Page");
  QQuickItem* bar = Below(page, QStringLiteral("PageScrollBar"));
  ASSERT_NE(bar, nullptr);
  // A precondition for the rest: if the page fitted the view there would be nothing to scroll, and
  // the checks on the bar would mean nothing.
  ASSERT_GT(page->property("contentHeight").toDouble(), page->height()) << "the Settings page is taller than the view";
  EXPECT_TRUE(bar->isVisible());
  // At the page's right edge, as tall as the view.
  const QRectF rect = bar->mapRectToItem(page, QRectF(0, 0, bar->width(), bar->height()));
  EXPECT_DOUBLE_EQ(rect.right(), page->width());
  EXPECT_DOUBLE_EQ(rect.height(), page->height());
  EXPECT_GT(bar->width(), 0);
  // Below 1 because the thumb covers only part of the bar when the content is taller than the
  // view.
  EXPECT_LT(bar->property("size").toDouble(), 1.0);
  Window().grabWindow().save(QStringLiteral("settings-scroll-bar.png"));

  // Dragging the thumb scrolls the page.
  const QPointF thumb = bar->mapToScene(QPointF(bar->width() / 2, 10));
  QTest::mousePress(&Window(), Qt::LeftButton, Qt::NoModifier, thumb.toPoint());
  QTest::mouseMove(&Window(), (thumb + QPointF(0, 120)).toPoint());
  QTest::mouseRelease(&Window(), Qt::LeftButton, Qt::NoModifier, (thumb + QPointF(0, 120)).toPoint());
  // Waits because the scroll may follow the events later. Only the direction is checked; how far
  // 120 px of thumb travel moves the page depends on the content's height.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("contentY").toDouble() > 0; }))
      << page->property("contentY").toDouble();
}

}  // namespace
}  // namespace velkorand::launcher
