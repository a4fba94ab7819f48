// The standard controls' templates take the control colours of the theme.
#include <gtest/gtest.h>

#include <functional>

#include "launcher/app/hud/Theme.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Reads a colour from a QML object by property name. The object must exist, as it is dereferenced
// unchecked; a property it lacks gives an invalid colour.
QColor Colour(const QObject* object, const char* name) { return object->property(name).value<QColor>(); }

TEST(StandardControlsTest, CheckBoxesComboBoxesAndScrollBarsUseTheControlColours) {
  tests::QmlScene scene(R"(
import QtQuick
import QtQuick.Templates as T
import Velkorand.Launcher
Item {
    width: 400; height: 300
    Column {
        x: 40; y: 40
        HudCheckBox { objectName: "off"; text: "Remember me" }
        HudCheckBox { objectName: "on"; text: "Remember me"; checked: true }
        HudComboBox { objectName: "combo"; model: ["Stable", "Preview"] }
        HudTextField { objectName: "field"; width: 200 }
    }
    Flickable {
        x: 300; width: 80; height: 100
        contentHeight: 400
        T.ScrollBar.vertical: HudScrollBar { objectName: "bar" }
    }
})",
                        QSize(400, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  const Theme& theme = Theme::Instance();
  // Parts are found by objectName below their own control. The search can't start at the root,
  // because several controls have a part called "Box".
  const auto part = [&](const char* control, const char* name) { return scene.Find(control)->findChild<QObject*>(name); };
  EXPECT_EQ(Colour(part("off", "Box"), "color"), theme.brush("CheckBoxCheckBackgroundFillUnchecked"));
  EXPECT_EQ(Colour(part("on", "Box"), "color"), theme.brush("CheckBoxCheckBackgroundFillChecked"));
  EXPECT_EQ(Colour(part("combo", "Box"), "color"), theme.brush("ComboBoxBackgroundUnfocused"));
  // The scene picks no entry, so the box shows the first of its list.
  EXPECT_EQ(scene.Find("combo")->property("displayText").toString(), "Stable");
  // A text field's colour is that of its text and sits on the control itself, so no part is looked
  // up.
  EXPECT_EQ(Colour(scene.Find("field"), "color"), theme.brush("TextControlForeground"));
  EXPECT_EQ(Colour(part("bar", "Track"), "color"), theme.brush("ScrollBarTrackFill"));
}

// An empty text box shows its hint in the placeholder colour; a typed text takes its place.
TEST(StandardControlsTest, AnEmptyTextBoxShowsItsPlaceholderUntilSomethingIsTyped) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    HudTextField { objectName: "box"; width: 300; placeholderText: "The name other players see" }
}
)", QSize(320, 60));
  ASSERT_NE(scene.Root(), nullptr) << scene.Warnings().join("\n").toStdString();
  QQuickItem* box = scene.Find("box");
  // The name is searched in the whole scene, which works because it holds a single text box.
  QQuickItem* hint = scene.Find("Placeholder");
  ASSERT_TRUE(box && hint);
  scene.Settle();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->property("text").toString(), QStringLiteral("The name other players see"));
  EXPECT_EQ(hint->property("color").value<QColor>(), Theme::Instance().brush("TextControlPlaceholderForeground"));
  // The text is set as a property and not typed, so this test needs neither focus nor an active
  // window.
  box->setProperty("text", QStringLiteral("Ann"));
  scene.Settle();
  EXPECT_FALSE(hint->isVisible());
  // A null QString arrives in QML as an empty text, which brings the hint back.
  box->setProperty("text", QString());
  scene.Settle();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
}

TEST(StandardControlsTest, ComboBoxEntriesShowTheirTextForListsAndForModelsWithNamedRoles) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 400; height: 300
    ListModel {
        id: named
        ListElement { name: "EU"; note: "needs 0.4.0" }
        ListElement { name: "NA"; note: "" }
    }
    HudComboBox { objectName: "list"; x: 20; width: 160; model: ["Stable", "Preview"] }
    HudComboBox { objectName: "roles"; x: 200; width: 160; model: named; textRole: "name"; detailRole: "note" }
})",
                        QSize(400, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  struct Case {
    const char* box;
    QStringList texts;
    QStringList details;
  };
  // The second box expects two texts but one detail: the note of "NA" is empty, so its detail
  // label must not be visible.
  const Case cases[] = {{"list", {"Stable", "Preview"}, {}}, {"roles", {"EU", "NA"}, {"needs 0.4.0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    QObject* popup = scene.Find(c.box)->property("popup").value<QObject*>();
    // The popup is held as a plain QObject, so open and close are called by name.
    QMetaObject::invokeMethod(popup, "open");
    scene.Settle();
    QStringList texts;
    QStringList details;
    // The lambda calls itself, which needs a named std::function. It visits a parent before its
    // children, and the lists are compared in order, so the entries must also come in model order.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->inherits("QQuickItemDelegate") && item->isVisible()) texts << item->property("text").toString();
      if (item->objectName() == "ItemDetail" && item->isVisible()) details << item->property("text").toString();
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    // An open popup's items hang in the window's overlay and not below the combo box, so the walk
    // starts at the window's content item.
    walk(scene.Window().contentItem());
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(details, c.details);
    // Closed before the next round, or its visible entries would be collected along with those of
    // the second box.
    QMetaObject::invokeMethod(popup, "close");
    scene.Settle();
  }
  EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
}

}  // namespace
}  // namespace velkorand::launcher
