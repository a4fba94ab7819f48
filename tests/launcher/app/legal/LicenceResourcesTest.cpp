// The notices the launcher carries: the build's own embedded documents, and what becomes of
// resources that are missing, unreadable or refused.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/core/legal/InvalidDataError.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

// Notices are read in two ways: from the resources built into the program, and from a temporary
// folder laid out like them. The first checks what the build carries, by title, order and text.
// The second puts in missing, broken or marked files and checks the resulting lists, or the reason
// given for refusing them.
std::vector<std::string> Titles(const std::vector<core::legal::Notice>& notices) {
  std::vector<std::string> titles;
  for (const auto& notice : notices) titles.push_back(notice.Title);
  return titles;
}

TEST(LicenceResourcesTest, TheBuildEmbedsEveryCarriedComponentWithItsVersionAndLicenceText) {
  tests::GuiTestApp();
  // As the window's composition makes it.
  LicencesViewModel model(LicencesViewModel::FromResources);
  model.Load();
  EXPECT_FALSE(model.HasProblem()) << model.Problem().toStdString();
  // Eleven with the font and ten without, as the font is optional in the build.
  EXPECT_EQ(model.LauncherList().size(), 11 - (QFile::exists(QStringLiteral(":/Velkorand/Launcher/Fonts/OFL.txt")) ? 0 : 1));
  // The model hands out rows for display, so the notices are read again directly to check their
  // separate fields.
  const NoticeLists lists = LicencesViewModel::FromResources();
  // The comparison below is by order as well as content, so a new component has to be added here
  // at its place in the list.
  std::vector<std::string> expected = {"Qt Base (Core, Gui)", "Qt Declarative (Qml, Quick)", "libcurl", "OpenSSL", "zlib",
                                       "JSON for Modern C++ (nlohmann/json)", "RE2", "utf8proc", "{fmt}", "libsecret"};
  // The font is carried only when the build found it.
  if (QFile::exists(QStringLiteral(":/Velkorand/Launcher/Fonts/OFL.txt"))) expected.push_back("Oxanium (font)");
  EXPECT_EQ(Titles(lists.Launcher), expected);
  for (const auto& notice : lists.Launcher) {
    EXPECT_FALSE(notice.Version.empty()) << notice.Title;
    EXPECT_FALSE(notice.Licence.empty()) << notice.Title;
    ASSERT_EQ(notice.Texts.size(), 1u) << notice.Title;
    // A full licence text is longer than this; a bare name or link would not be.
    EXPECT_GT(notice.Texts[0].size(), 500u) << notice.Title;
    EXPECT_TRUE(notice.Detail.starts_with("Copyright")) << notice.Title << ": " << notice.Detail;
  }
  const auto zlib = std::find_if(lists.Launcher.begin(), lists.Launcher.end(), [](const auto& n) { return n.Title == "zlib"; });
  ASSERT_NE(zlib, lists.Launcher.end());
  EXPECT_NE(zlib->Texts[0].find("Jean-loup Gailly"), std::string::npos);

  EXPECT_EQ(Titles(lists.Game), (std::vector<std::string>{"Godot Engine", "ENet", "Noto Sans"}));
  EXPECT_EQ(lists.Game[2].Licence, "SIL Open Font License, Version 1.1");
  ASSERT_EQ(lists.Game[2].Texts.size(), 1u);
  EXPECT_TRUE(lists.Game[2].Texts[0].find("SIL OPEN FONT LICENSE Version 1.1") != std::string::npos);
  // Indexing with at() turns an empty list into an exception and a failed test instead of
  // undefined behaviour.
  EXPECT_NE(lists.Game[0].Texts.at(0).find("Godot Engine contributors"), std::string::npos);
}

// GoogleTest makes a new fixture for each test, so files written by one test aren't seen by the
// next.
class FolderResourcesTest : public ::testing::Test {
 protected:
  FolderResourcesTest() { tests::GuiTestApp(); }
  // The path ends in a slash, and resource names are looked up under it.
  QString Root() const { return QString::fromStdString(home_.Path("res/").string()); }
  void Write(const std::string& name, const std::string& text) { tests::WriteFile(home_.Path("res/" + name), text); }
  std::string ReasonOf() {
    try {
      LicencesViewModel::FromResourcesAt(Root());
    } catch (const std::exception& error) {
      return error.what();
    }
    // This can't be mistaken for an error text, so a read that unexpectedly succeeds shows up in
    // the comparison.
    return "(read)";
  }

  tests::TempHome home_;
};

// Components refer to texts by index: the 0 here picks "t" from the shared list.
constexpr char kNotices[] = R"({"schema":1,"texts":["t"],"components":[)"
                            R"({"title":"A","package":null,"version":"1","licence":"MIT","copyright":null,"url":null,"texts":[0]}]})";

TEST_F(FolderResourcesTest, MissingDocumentsAreNamed) {
  home_.Path("res/x");
  EXPECT_EQ(ReasonOf(), "its notices aren't embedded");
  // With the first document in place the complaint moves on to the second, which shows the notices
  // are looked for before the game's index.
  Write("Velkorand.LauncherNotices.json", kNotices);
  EXPECT_EQ(ReasonOf(), "the game's index isn't embedded");
}

TEST_F(FolderResourcesTest, ReadsBothDocumentsWithAByteOrderMarkAndTheNamedFiles) {
  // These three bytes are the UTF-8 byte order mark, which must be skipped before the JSON is
  // parsed.
  Write("Velkorand.LauncherNotices.json", std::string("\xEF\xBB\xBF") + kNotices);
  // A title stands between two rules of dashes, and its leading "1. " is dropped, leaving "Lib".
  // The lines end in CRLF here, so a stray carriage return would spoil the title or the file name.
  Write("Velkorand.GameLicences/3rdpartylicences.txt",
        "\xEF\xBB\xBF" + std::string(20, '-') + "\r\n1. Lib\r\n" + std::string(20, '-') + "\r\nText: lib.txt\r\n");
  Write("Velkorand.GameLicences/lib.txt", "lib licence");
  const NoticeLists lists = LicencesViewModel::FromResourcesAt(Root());
  ASSERT_EQ(lists.Launcher.size(), 1u);
  EXPECT_EQ(lists.Launcher[0].Texts, std::vector<std::string>{"t"});
  ASSERT_EQ(lists.Game.size(), 1u);
  EXPECT_EQ(lists.Game[0].Title, "Lib");
  // The notice holds the named file's content, not its name.
  EXPECT_EQ(lists.Game[0].Texts, std::vector<std::string>{"lib licence"});
}

TEST_F(FolderResourcesTest, AFileTheIndexNamesButNobodyEmbeddedIsTheParsersRefusal) {
  Write("Velkorand.LauncherNotices.json", kNotices);
  Write("Velkorand.GameLicences/3rdpartylicences.txt",
        std::string(20, '-') + "\nLib\n" + std::string(20, '-') + "\nText: gone.txt\n");
  // The whole read fails and names both the component and the file; the notice isn't listed
  // without its text.
  EXPECT_EQ(ReasonOf(), "Lib names gone.txt, which isn't there");
}

TEST_F(FolderResourcesTest, AnUnreadableResourceBecomesTheModelsProblem) {
  // A folder where the document should be: it exists, and can't be read.
  home_.Path("res/Velkorand.LauncherNotices.json/inside");
  // The lambda holds its own copy of the path, because the model calls it later, in Load.
  LicencesViewModel model([root = Root()] { return LicencesViewModel::FromResourcesAt(root); });
  model.Load();
  const std::string problem = model.Problem().toStdString();
  // Just the start is compared, since the rest is the system's own wording of the error.
  EXPECT_TRUE(problem.starts_with("The launcher couldn't read its licence notices (couldn't read Velkorand.LauncherNotices.json: "))
      << problem;
  EXPECT_TRUE(model.LauncherList().isEmpty());
}

}  // namespace
}  // namespace velkorand::launcher
