// The logs page's view on an offscreen window over a model of real log folders: where its two
// panels sit in the wide and narrow layouts, how the tail follows its end, and what it shows for
// files that are empty or can't be read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/app/hud/Theme.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/core/logs/GameLogFolder.h"
#include "tests/launcher/app/logs/LogsReading.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/TextFormats.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;

// The view is made once the test hands the scene its model.
const char* kScene = R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    property LogsViewModel logs: null
    property bool narrow: false
    anchors.fill: parent
    Loader {
        anchors.fill: parent
        active: root.logs !== null
        sourceComponent: LogsView { logs: root.logs; narrow: root.narrow }
    }
})";

class LogsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the launcher's log\n";
    tests::WriteFile(launcher_ / "launcher.log", text);
    tests::WriteFile(launcher_ / "launcher.1.log", "");
    tests::WriteFile(launcher_ / "launcher.2.log", "<b>x</b>\n");
    tests::WriteFile(launcher_ / "launcher.3.log", "soon gone\n");
    model_->Reload();
    ASSERT_TRUE(tests::SettleLogs(*model_));
    scene_.Root()->setProperty("logs", QVariant::fromValue(model_.get()));
    scene_.Settle();
    ASSERT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
  }
  QRectF Geometry(const char* name) const {
    const QQuickItem* item = scene_.Find(name);
    return item ? QRectF(item->position(), item->size()) : QRectF();
  }
  LogFileItem* File(const std::string& name) const {
    for (LogFileItem* file : model_->Sources()[0]->Files()) {
      if (file->Name() == name) return file;
    }
    return nullptr;
  }
  bool Shows(const char* name) const {
    const QQuickItem* item = scene_.Find(name);
    return item != nullptr && item->isVisible();
  }
  QQuickItem& LogScroll() const { return *scene_.Find("LogScroll"); }
  double Offset() const { return LogScroll().property("contentY").toDouble(); }
  double Bottom() const {
    return LogScroll().property("contentHeight").toDouble() - LogScroll().height();
  }
  void Resize(int width, int height) {
    scene_.Window().resize(width, height);
    scene_.Settle();
    scene_.Settle();
  }

  tests::TempHome home_;
  core::files::LauncherPaths paths_ = core::files::LauncherPaths::Current();
  fs::path launcher_ = paths_.Logs;
  std::unique_ptr<LogsViewModel> model_ =
      LogsViewModel::ForThisMachine(paths_, [](const std::string&) { return std::string(); });
  tests::QmlScene scene_{kScene, QSize(1000, 700)};
};

TEST_F(LogsViewTest, ThePanelsStandSideBySideWhenWideAndStackWhenNarrow) {
  struct Case {
    bool narrow;
    QRectF files;
    QRectF tail;
  };
  const Case cases[] = {
      {false, QRectF(0, 0, 340, 700), QRectF(360, 0, 640, 700)},
      {true, QRectF(0, 0, 1000, 280), QRectF(0, 296, 1000, 404)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow ? "narrow" : "wide");
    scene_.Root()->setProperty("narrow", c.narrow);
    scene_.Settle();
    EXPECT_EQ(Geometry("LogsColumns"), QRectF(0, 0, 1000, 700));
    EXPECT_EQ(Geometry("LogFilesCard"), c.files);
    EXPECT_EQ(Geometry("LogTailCard"), c.tail);
  }
}

// The file shown has the highlighted face and bright text; the other rows keep the HUD colour.
TEST_F(LogsViewTest, TheSelectedFileRowTakesTheBrightTextOfAPrimaryButton) {
  std::vector<QQuickItem*> rows;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("LogFileRow") && item->isVisible()) rows.push_back(item);
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(scene_.Root());
  ASSERT_GE(rows.size(), 2u);
  int selected = 0;
  for (QQuickItem* row : rows) {
    const bool primary = row->property("primary").toBool();
    selected += primary ? 1 : 0;
    const QColor wanted = primary ? Theme::Instance().Lit() : Theme::Instance().Hud();
    EXPECT_EQ(row->property("foreground").value<QColor>(), wanted);
    QQuickItem* name = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
      if (name == nullptr && item->objectName() == QLatin1String("LogFileName")) name = item;
      for (QQuickItem* child : item->childItems()) find(child);
    };
    find(row);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("color").value<QColor>(), wanted);
  }
  EXPECT_EQ(selected, 1);
}

TEST_F(LogsViewTest, TheTailFollowsItsEndUntilTheUserScrollsUp) {
  File("launcher.log")->Select()->execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  scene_.Settle();
  ASSERT_TRUE(Shows("LogText"));
  EXPECT_GT(Bottom(), 0) << "the log is longer than its view";
  EXPECT_DOUBLE_EQ(Offset(), Bottom()) << "a chosen log shows its last lines";

  // At the bottom, a resize keeps the last line there.
  Resize(1000, 600);
  EXPECT_DOUBLE_EQ(Offset(), Bottom());
  Resize(1000, 760);
  EXPECT_DOUBLE_EQ(Offset(), Bottom());

  // Scrolled up, a resize leaves the text where it is.
  const double up = Bottom() - 40;
  LogScroll().setProperty("contentY", up);
  scene_.Settle();
  Resize(1000, 640);
  EXPECT_DOUBLE_EQ(Offset(), up);
  Resize(1000, 720);
  EXPECT_DOUBLE_EQ(Offset(), up);

  // Back at the bottom, resizes follow the end again.
  LogScroll().setProperty("contentY", Bottom());
  scene_.Settle();
  Resize(1000, 650);
  EXPECT_DOUBLE_EQ(Offset(), Bottom());
}

TEST_F(LogsViewTest, EmptyUnreadableAndCutFilesShowTheirNotices) {
  struct Case {
    const char* file;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  fs::remove(launcher_ / "launcher.3.log");
  const Case cases[] = {
      {"launcher.1.log", {"EmptyFile"}, {"LogTextFrame", "LogProblem", "NothingToShow"}},
      {"launcher.3.log", {"LogProblem"}, {"LogTextFrame", "EmptyFile", "NothingToShow"}},
      {"launcher.log", {"LogTextFrame"}, {"EmptyFile", "LogProblem", "NothingToShow", "LogCutNote"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    File(c.file)->Select()->execute();
    ASSERT_TRUE(tests::SettleLogs(*model_));
    scene_.Settle();
    for (const char* name : c.shown) EXPECT_TRUE(Shows(name)) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(Shows(name)) << name;
  }
  File("launcher.1.log")->Select()->execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  scene_.Settle();
  EXPECT_EQ(scene_.Find("EmptyFile")->property("text").toString(), "This file is empty so far.");
  File("launcher.3.log")->Select()->execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  scene_.Settle();
  EXPECT_EQ(scene_.Find("LogProblem")->childItems()[1]->property("text").toString(),
            "Couldn't read launcher.3.log: No such file or directory");
  EXPECT_EQ(scene_.Find("LogTitle")->property("text").toString(), "LAUNCHER \u00b7 LAUNCHER.3.LOG");

  // A cut log: the note shows, never wider than the visible width of the log area.
  std::string wide;
  for (int i = 0; i < 1200; ++i) wide += std::string(300, 'w') + " line " + std::to_string(i) + "\n";
  tests::WriteFile(launcher_ / "launcher.log", wide);
  File("launcher.log")->Select()->execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  scene_.Settle();
  EXPECT_TRUE(model_->IsCut());
  ASSERT_TRUE(Shows("LogCutNote"));
  EXPECT_LE(scene_.Find("LogCutNote")->width(), LogScroll().width());
  EXPECT_GT(LogScroll().property("contentWidth").toDouble(), LogScroll().width()) << "long lines scroll sideways";
}

TEST_F(LogsViewTest, EveryTextOfThePageIsPlainSoALogCantBecomeMarkup) {
  File("launcher.2.log")->Select()->execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  scene_.Settle();
  EXPECT_EQ(scene_.Find("LogText")->property("text").toString(), "<b>x</b>");
  EXPECT_GT(tests::TextItemCount(scene_.Root()), 10);
  EXPECT_TRUE(tests::ItemsNotInPlainText(scene_.Root()).isEmpty())
      << tests::ItemsNotInPlainText(scene_.Root()).join(", ").toStdString();
}

TEST_F(LogsViewTest, ASourceWithoutFilesSaysSoAndAMissingFolderCantBeOpened) {
  // The game has never run here: its folder doesn't exist.
  QQuickItem* reason = nullptr;
  QQuickItem* none = nullptr;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == "LogFolderReason" && item->property("text").toString() == "Not created yet") reason = item;
    if (item->objectName() == "NoLogsYet" && item->isVisible()) none = item;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(scene_.Root());
  ASSERT_NE(reason, nullptr);
  EXPECT_NE(none, nullptr);
  // Its Open button beside the reason is disabled; the launcher's is not.
  int enabled = 0;
  int disabled = 0;
  std::function<void(QQuickItem*)> buttons = [&](QQuickItem* item) {
    if (item->objectName() == "LogFolderOpen") (item->isEnabled() ? enabled : disabled) += 1;
    for (QQuickItem* child : item->childItems()) buttons(child);
  };
  buttons(scene_.Root());
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(disabled, 1);
}

TEST_F(LogsViewTest, AReloadReplacesTheRowsWithoutAWordFromTheOldOnes) {
  // Visiting the page and Refresh reload: the rows of the last reading go while the new ones
  // take their places.
  for (int i = 0; i < 2; ++i) {
    model_->Reload();
    ASSERT_TRUE(tests::SettleLogs(*model_));
    scene_.Settle();
    // Outside a running event loop the old items go only when asked to, as the loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scene_.Settle();
  }
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
  int rows = 0;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == "LogFileName" && !item->property("text").toString().isEmpty()) ++rows;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(scene_.Root());
  EXPECT_EQ(rows, 4);
}

TEST(LogsViewHiddenTest, ATextReadWhileThePageWasHiddenStandsRightUnderTheStrip) {
  // The window makes the page at its start, hidden and with nothing read yet ("No log to show
  // yet"); showing the page reads the logs first and then shows it.
  tests::TempHome home;
  const core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  std::unique_ptr<LogsViewModel> model =
      LogsViewModel::ForThisMachine(paths, [](const std::string&) { return std::string(); });
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    property LogsViewModel logs: null
    property bool shown: false
    anchors.fill: parent
    Loader {
        anchors.fill: parent
        visible: root.shown
        active: root.logs !== null
        sourceComponent: LogsView { logs: root.logs }
    }
})",
                        QSize(1000, 700));
  scene.Root()->setProperty("logs", QVariant::fromValue(model.get()));
  scene.Settle();
  ASSERT_TRUE(model->NothingSelected());
  tests::WriteFile(fs::path(paths.Logs) / "launcher.log", "a line\n");
  model->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model));
  scene.Root()->setProperty("shown", true);
  scene.Settle();
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  ASSERT_FALSE(model->NothingSelected());
  EXPECT_FALSE(scene.Find("NothingToShow")->isVisible());
  EXPECT_EQ(scene.Find("LogTextFrame")->y(), 0);
}

}  // namespace
}  // namespace velkorand::launcher
