// The kit's tool tip: opens while the pointer rests on its element, whatever the element's
// visibility did before and though the engine's collector ran while the window was built, and
// stays inside the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <string>
#include <vector>

#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

QRectF SceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

TEST(ToolTipTest, OpensOverItsElementWhateverItsVisibilityWasAndStaysInsideTheWindow) {
  struct Case {
    const char* Name;
    // Bound to the element's visible: how it came to be shown.
    const char* Shown;
    // The element's place in the 400×200 window.
    const char* Place;
    // What it is: a text, or a control that takes hover itself.
    const char* Type = "HudText";
  };
  const std::vector<Case> cases = {
      {"shown from the start", "true", "x: 40; y: 40"},
      {"shown once a model arrives", "scene.model !== null", "x: 40; y: 40"},
      {"hidden, then shown again", "scene.model === null || scene.model.shown", "x: 40; y: 40"},
      {"on the window's bottom edge", "scene.model !== null", "x: 40; y: 184"},
      {"on the window's right edge", "true", "x: 340; y: 40"},
      {"a button shown from the start", "true", "x: 40; y: 40", "OctButton"},
      {"a button shown once a model arrives", "scene.model !== null", "x: 40; y: 40", "OctButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tests::QmlScene scene(QString::fromStdString(std::string(R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: scene
    width: 400; height: 200
    property var model: null
    )" + std::string(c.Type) + R"( {
        objectName: "element"
        )") + c.Place + R"(
        width: 60
        text: "Element"
        visible: )" + c.Shown + R"(
        HudToolTip { objectName: "tip"; text: "The element's whole long text, wider than the element" }
    }
    // The engine's collector running while the window is built, as it does in a large window.
    Item { Component.onCompleted: gc() }
    Repeater { model: 50; Item { Component.onCompleted: gc() } }
})"),
                          QSize(400, 200));
    ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
    scene.Settle();
    // A model that arrives after the first frame, as the window's does.
    scene.Root()->setProperty("model", QVariant::fromValue(QVariantMap{{QStringLiteral("shown"), false}}));
    scene.Settle();
    scene.Root()->setProperty("model", QVariant::fromValue(QVariantMap{{QStringLiteral("shown"), true}}));
    scene.Settle();
    // The engine's collector runs whenever it likes in the application; here at once.
    scene.Engine().collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scene.Settle();
    QQuickItem* element = scene.Find(QStringLiteral("element"));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->isVisible());
    QObject* tip = element->findChild<QObject*>(QStringLiteral("tip"));
    ASSERT_NE(tip, nullptr);
    QTest::mouseMove(&scene.Window(), SceneRect(element).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }));
    auto* shown = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(shown, nullptr);
    const QRectF shownRect = SceneRect(shown);
    EXPECT_TRUE(QRectF(0, 0, 400, 200).contains(shownRect))
        << shownRect.x() << "," << shownRect.y() << " " << shownRect.width() << "x" << shownRect.height();
    QTest::mouseMove(&scene.Window(), QPoint(2, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->property("opened").toBool(); }));
  }
}

}  // namespace
}  // namespace velkorand::launcher
