// QML reads the view models' properties by the names the models declare, and follows their
// notifications: the account screens bind to exactly these.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "launcher/app/account/ResetViewModel.h"
#include "launcher/app/account/OwnedForm.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Binds the texts of a small QML scene to the account model and checks that they follow it from
// restoring, through the password face, to the reset. The scene refers to properties and commands
// by name only, so a renamed property shows up here as a wrong text or a QML warning. SetUp
// creates the GUI application before the base fixture runs, so it exists by the time a test loads
// its scene.
class GuiBindingTest : public AccountSideFixture {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    AccountSideFixture::SetUp();
  }
};

TEST_F(GuiBindingTest, ABindingFollowsTheAccountModelsFacesAndCommands) {
  tests::QmlScene scene(QStringLiteral(R"(
    import QtQuick
    import Velkorand.Launcher
    Item {
      property AccountViewModel model: null
      objectName: "root"
      Text { objectName: "face"; textFormat: Text.PlainText
             text: model === null ? "" : (model.IsRestoring ? "restoring" : (model.IsPassword ? "password" : "other")) }
      Text { objectName: "reset"; textFormat: Text.PlainText
             text: model === null ? "" : (model.Reset.IsEmail ? "email" : "no") }
      function openReset() { model.OpenReset.execute() }
    })"));
  ASSERT_NE(scene.Root(), nullptr) << scene.Warnings().join('\n').toStdString();
  // The scene loads with a null model, which is why each text guards against null; assigning the
  // model re-evaluates both bindings.
  scene.Root()->setProperty("model", QVariant::fromValue(&Account()));
  EXPECT_EQ(scene.Find("face")->property("text").toString(), QStringLiteral("restoring"));
  Finish(Account().StartAsync());
  EXPECT_EQ(scene.Find("face")->property("text").toString(), QStringLiteral("password"));
  EXPECT_EQ(scene.Find("reset")->property("text").toString(), QStringLiteral("email"));
  // The command runs from QML, so OpenReset and execute must both resolve from script. IsPassword
  // then turns false and the face falls through to its last branch.
  QMetaObject::invokeMethod(scene.Root(), "openReset");
  EXPECT_TRUE(Account().IsResetting());
  EXPECT_EQ(scene.Find("face")->property("text").toString(), QStringLiteral("other"));
  EXPECT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velkorand::launcher
