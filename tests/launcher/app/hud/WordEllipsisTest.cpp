// The news text cut at a word with an ellipsis inside its box, checked against a real Text.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QString>

#include "launcher/app/hud/WordEllipsis.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// The text item and its cutter are bound to each other: the cutter takes font, width and height
// from the item, and the item shows what the cutter returns. Tests write the source through the
// root's alias, settle, and then read the rendered text. The box has a fixed size that doesn't
// depend on the text, so the bindings don't form a loop.
const char* kNews = R"(
import QtQuick
import Velkorand.Launcher
Item {
    property alias source: cut.text
    HudText {
        id: news
        objectName: "news"
        width: 200
        height: 60
        wrapMode: Text.Wrap
        text: cut.shown
        WordEllipsis { id: cut; objectName: "cut"; font: news.font; width: news.width; height: news.height }
    }
})";

struct Case {
  const char* name;
  QString source;
  bool cut;
};

TEST(WordEllipsisTest, ShowsWhatFitsAndCutsTheRestAtAWord) {
  tests::QmlScene scene(kNews, QSize(300, 200));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  QQuickItem* news = scene.Find("news");
  ASSERT_NE(news, nullptr);
  auto* cut = news->findChild<WordEllipsis*>();
  ASSERT_NE(cut, nullptr);

  const QString longNews = QStringLiteral(
      "Season three opens on Friday with two new maps, a rebalanced armoury and the long-awaited return of the "
      "night raids, so log in early and bring a friend along for the ride.");
  // The run of 400 letters has no word boundary to cut at, so it must fall back to characters
  // instead of showing nothing.
  const Case cases[] = {
      {"short news is whole", QStringLiteral("Servers restart at noon."), false},
      {"long news is cut", longNews, true},
      {"one endless word is cut by characters", QString(400, QLatin1Char('x')), true},
      {"no news", QString(), false},
  };
  // One scene serves all cases, so the empty text also checks that the cut flag clears after a cut
  // one.
  for (const Case& c : cases) {
    scene.Root()->setProperty("source", c.source);
    scene.Settle();
    const QString shown = news->property("text").toString();
    EXPECT_EQ(cut->Cut(), c.cut) << c.name;
    EXPECT_LE(news->property("contentHeight").toDouble(), 60.0 + 0.01) << c.name;  // never spills out
    if (!c.cut) {
      EXPECT_EQ(shown, c.source) << c.name;
      continue;
    }
    ASSERT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << c.name;
    // The ellipsis is one UTF-16 unit, so dropping one leaves the kept text.
    const QString kept = shown.chopped(1);
    EXPECT_TRUE(c.source.startsWith(kept)) << c.name;
    // An ellipsis after next to nothing would pass the checks above.
    EXPECT_GT(kept.size(), 10) << c.name;
  }
  // The long news keeps whole words only: what follows the kept part starts a new word.
  scene.Root()->setProperty("source", longNews);
  scene.Settle();
  const QString kept = cut->Shown().chopped(1);
  EXPECT_TRUE(kept.back().isLetterOrNumber());
  // Kept text ending in "new" is followed by a space and passes; ending in "ne" it would be
  // followed by "w" and fail.
  EXPECT_FALSE(longNews.at(kept.size()).isLetterOrNumber());
  // A wider box shows more of it.
  news->setWidth(280);
  scene.Settle();
  // The 1 is the ellipsis that was chopped off, so both sides count it.
  EXPECT_GT(cut->Shown().size(), kept.size() + 1);
}

}  // namespace
}  // namespace velkorand::launcher
