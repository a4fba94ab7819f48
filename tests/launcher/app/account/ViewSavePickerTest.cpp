// The save picker over Qt Quick's file dialog in a real window: what it asks, what it answers
// for a chosen file and for a cancel, and a save of recovery codes through it.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/account/CodesActions.h"
#include "launcher/app/account/DialogSavePicker.h"
#include "launcher/app/account/SaveDialogEnter.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Drives a DialogSavePicker over a live window, with HOME pointed at a temporary folder so that
// the suggested file lands where the test can look. Each test starts a pick with a callback,
// directly or through CodesActions, reaches the dialog or the replace question through Open, and
// ends it by accept, reject or a key. Answers sit in an optional of an optional: the outer one is
// empty until the callback has run, the inner one is empty when no file was chosen. A fresh dialog
// needs Open to be null again, hence the waits, bounded by this many milliseconds.
constexpr int Patience = 20000;

class ViewSavePickerTest : public ::testing::Test {
 protected:
  // A bare item is enough, as the picker only takes the scene's engine and window. The picker is
  // built before SetUp changes HOME, so the tests rely on the folder being looked up no earlier
  // than the pick.
  ViewSavePickerTest() : scene_(QStringLiteral("import QtQuick\nItem { width: 640; height: 480 }"), QSize(640, 480)) {}

  // The dialog opens in the home folder: the test's own.
  void SetUp() override {
    // The environment belongs to the whole process: without this copy, TearDown could not keep the
    // temporary folder from leaking into later tests.
    home_ = qgetenv("HOME");
    qputenv("HOME", folder_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("HOME", home_); }

  // Answers the dialog on show as a user would: takes the suggested file, or cancels.
  void Answer(bool take) {
    // A failed assertion here leaves only this helper. The calling test goes on and stops at its
    // own check that an answer came.
    ASSERT_NE(picker_.Open(), nullptr);
    // Both are called by name, since Open gives a plain QObject. On the same thread the call is
    // direct, so callers can check the answer on the very next line.
    QMetaObject::invokeMethod(picker_.Open(), take ? "accept" : "reject");
  }

  QString Suggested() const { return folder_.filePath(QStringLiteral("velkorand-recovery-codes.txt")); }

  tests::QmlScene scene_;
  // Declared after scene_, so it is destroyed first, while the engine and the window it was given
  // still exist.
  DialogSavePicker picker_{scene_.Engine(), &scene_.Window()};
  QTemporaryDir folder_;
  QByteArray home_;
};

TEST_F(ViewSavePickerTest, ItAsksAsTheRequestSaysAndAnswersTheChosenFileOrNone) {
  const SaveRequest& request = CodesActions::RecoveryCodesRequest();
  std::optional<std::optional<PickedFile>> answer;
  picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
  QObject* dialog = picker_.Open();
  ASSERT_NE(dialog, nullptr) << scene_.Warnings().join("\n").toStdString();
  EXPECT_EQ(dialog->property("title").toString().toStdString(), request.Title);
  EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName().toStdString(), request.SuggestedName);
  EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("Text (*.txt)")});
  // The suffix is given without a dot, unlike the filter's *.txt.
  EXPECT_EQ(dialog->property("defaultSuffix").toString(), QStringLiteral("txt"));
  // A second pick while the dialog shows answers none at once.
  std::optional<std::optional<PickedFile>> second;
  // The second pick reports into its own variable, so its immediate none can't be taken for the
  // first pick's answer, which has to stay pending until the dialog is accepted below.
  picker_.Pick(request, [&](std::optional<PickedFile> file) { second = std::move(file); });
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());

  Answer(true);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->Name, "velkorand-recovery-codes.txt");
  EXPECT_EQ((*answer)->LocalPath, Suggested().toStdString());
  // The answer comes before the dialog is gone. Picking again too early would be refused with
  // none, like the second pick above.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker_.Open() == nullptr; }, Patience));

  // Cleared so that the first round's file can't pass for the answer to the cancel.
  answer.reset();
  picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
  Answer(false);
  // A cancel still calls back: the outer optional is filled and the inner one is empty.
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

TEST_F(ViewSavePickerTest, AFileThatIsThereAlreadyIsReplacedOnlyWhenTheUserSaysSo) {
  {
    // The inner scope closes the stream, so the file is complete on disk before the dialog is
    // accepted.
    std::ofstream existing(Suggested().toStdString());
    existing << "the user's own notes\n";
  }
  const SaveRequest& request = CodesActions::RecoveryCodesRequest();
  // The dialog saves: its button says so, and it leaves the question to the picker.
  std::optional<std::optional<PickedFile>> answer;
  picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
  QObject* dialog = picker_.Open();
  ASSERT_NE(dialog, nullptr) << scene_.Warnings().join("\n").toStdString();
  EXPECT_EQ(dialog->property("acceptLabel").toString(), QStringLiteral("Save"));
  EXPECT_EQ(dialog->property("fileMode").toInt(), 2) << "FileDialog.SaveFile";

  struct Case {
    bool Replace;
    bool Answered;  // a file, not none
  };
  // Refusing comes first and has to end the pick with none; agreeing then has to answer the path.
  // Both rounds run against the same existing file.
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.Replace);
    answer.reset();
    // The first round uses the dialog opened above, whose callback fills the same variable. The
    // second finds none open, because the first waited for it to close, and picks anew.
    if (picker_.Open() == nullptr) {
      picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
    }
    QObject* files = picker_.Open();
    ASSERT_NE(files, nullptr);
    QMetaObject::invokeMethod(files, "accept");
    // The file is there: nothing is answered yet, the question shows instead.
    EXPECT_FALSE(answer.has_value());
    QObject* question = picker_.Open();
    ASSERT_NE(question, nullptr);
    // Open returns whichever of the two is showing, so a different pointer proves that accepting
    // the file led on to the question.
    ASSERT_NE(question, files);
    EXPECT_TRUE(question->property("text").toString().contains(QStringLiteral("velkorand-recovery-codes.txt")))
        << question->property("text").toString().toStdString();
    // A pick while the question shows answers none at once.
    std::optional<std::optional<PickedFile>> second;
    picker_.Pick(request, [&](std::optional<PickedFile> file) { second = std::move(file); });
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    QMetaObject::invokeMethod(question, c.Replace ? "accept" : "reject");
    // Refusing to replace ends the whole pick with none; it does not lead back to the file dialog.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->has_value(), c.Answered);
    if (c.Answered) {
      EXPECT_EQ((*answer)->LocalPath, Suggested().toStdString());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker_.Open() == nullptr; }, Patience));
  }
  // Read after both rounds, so the agreed replacement is covered too.
  std::ifstream kept(Suggested().toStdString());
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "the user's own notes\n") << "the picker only answers; it writes nothing";
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

// The dialog opens with the keyboard in its name box: Enter saves under the name shown or a typed
// one, Escape cancels.
TEST_F(ViewSavePickerTest, EnterInTheNameBoxSavesAndEscapeCancels) {
  const SaveRequest& request = CodesActions::RecoveryCodesRequest();
  struct Case {
    const char* Name;
    const char* Typed;  // a name typed over the suggested one, or null
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Chosen;  // the file answered, or null for none
  };
  const Case cases[] = {
      {"Return, as suggested", nullptr, Qt::Key_Return, Qt::NoModifier, "velkorand-recovery-codes.txt"},
      {"keypad Enter, as suggested", nullptr, Qt::Key_Enter, Qt::KeypadModifier, "velkorand-recovery-codes.txt"},
      {"Return, a typed name", "my-codes.txt", Qt::Key_Return, Qt::NoModifier, "my-codes.txt"},
      {"Escape", nullptr, Qt::Key_Escape, Qt::NoModifier, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<std::optional<PickedFile>> answer;
    picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
    ASSERT_NE(picker_.Open(), nullptr) << scene_.Warnings().join("\n").toStdString();
    QQuickItem* box = nullptr;
    // The box is looked up again at each poll, as it may not exist or have the focus yet when Pick
    // returns. Typing before that would send the keys elsewhere.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = SaveDialogEnter::NameBox(scene_.Window())) != nullptr && box->hasActiveFocus(); }, Patience));
    EXPECT_EQ(box->property("text").toString().toStdString(), request.SuggestedName);
    if (c.Typed != nullptr) {
      // Selects the suggested name so that the first typed character replaces it; otherwise
      // my-codes.txt would be added to the old name.
      QTest::keyClick(&scene_.Window(), Qt::Key_A, Qt::ControlModifier);
      for (const char* key = c.Typed; *key != '\0'; ++key) QTest::keyClick(&scene_.Window(), *key);
    }
    QTest::keyClick(&scene_.Window(), c.Key, c.Modifiers);
    // A key has to travel through the window to the dialog, so the answer is waited for here
    // instead of being expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, Patience));

    ASSERT_EQ(answer->has_value(), c.Chosen != nullptr);
    if (c.Chosen != nullptr) {
      EXPECT_EQ((*answer)->Name, c.Chosen);
      EXPECT_EQ((*answer)->LocalPath, folder_.filePath(QString::fromLatin1(c.Chosen)).toStdString());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker_.Open() == nullptr; }, Patience));
  }
  // A typed name of a file that is there already asks before replacing it, as a chosen one does.
  {
    // This differs from the suggested name, so the question can only appear if the typed name is
    // the one looked up.
    std::ofstream existing(folder_.filePath(QStringLiteral("mine.txt")).toStdString());
    existing << "the user's own notes\n";
  }
  std::optional<std::optional<PickedFile>> answer;
  picker_.Pick(request, [&](std::optional<PickedFile> file) { answer = std::move(file); });
  QObject* files = picker_.Open();
  ASSERT_NE(files, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return SaveDialogEnter::NameBox(scene_.Window()) && SaveDialogEnter::NameBox(scene_.Window())->hasActiveFocus(); },
      Patience));
  QTest::keyClick(&scene_.Window(), Qt::Key_A, Qt::ControlModifier);
  for (const char key : std::string("mine.txt")) QTest::keyClick(&scene_.Window(), key);
  QTest::keyClick(&scene_.Window(), Qt::Key_Return);
  // Being non-null is not enough, as the file dialog itself is open at first: the wait ends once
  // something else has taken its place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker_.Open() != nullptr && picker_.Open() != files; }, Patience))
      << answer.has_value();
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(picker_.Open()->property("text").toString().contains(QStringLiteral("mine.txt")));
  QMetaObject::invokeMethod(picker_.Open(), "reject");
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

TEST_F(ViewSavePickerTest, SavedCodesLandInTheChosenFileForItsOwnerOnly) {
  // The fixture owns the picker as a member, so the shared pointer gets a deleter that does
  // nothing. The default one would delete an object that was never allocated on its own.
  auto picker = std::shared_ptr<ISavePicker>(&picker_, [](ISavePicker*) {});
  CodesActions codes(nullptr, picker, std::make_shared<QtUiInvoker>(qApp));
  // The outer optional tells that the save has reported, the inner one whether it left a note.
  std::optional<std::optional<CodesNote>> note;
  (void)codes.Save("AAAA-BBBB\nCCCC-DDDD\n", [&](std::optional<CodesNote> saved) { note = std::move(saved); });
  const QString path = Suggested();
  Answer(true);
  // Accepting only chooses the file. The note may follow later on the event loop, so it is waited
  // for before the file is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return note.has_value(); }, Patience));
  ASSERT_TRUE(note->has_value());
  EXPECT_EQ((*note)->Text, "Saved as velkorand-recovery-codes.txt.");
  EXPECT_FALSE((*note)->IsProblem);
  std::ifstream file(path.toStdString());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "AAAA-BBBB\nCCCC-DDDD\n");
  struct stat info {};
  ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0);
  // The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
  // 0600, read and write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace velkorand::launcher
