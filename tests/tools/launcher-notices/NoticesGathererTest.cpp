// The launcher's notices as the build gathers them: each licence text stored once, the rights
// holders taken from the copyright file, and a document the launcher's parser reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/legal/LicenceNotices.h"
#include "tests/support/TempHome.h"
#include "tools/launcher-notices/NoticesGatherer.h"

namespace velkorand::tools {
namespace {

constexpr char kDebianCopyright[] =
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: RE2\n"
    "Source: https://github.com/google/re2\n"
    "\n"
    "Files: debian/*\n"
    "Copyright: 2010-2016, Stefano Rivera <stefanor@debian.org>\n"
    "License: BSD-3-google\n"
    "\n"
    "Files: *\n"
    "Copyright: 2002-2020, Google Inc.,\n"
    "           2014,      Samsung Electronics,\n"
    "License: BSD-3-google\n";

TEST(NoticesGathererTest, NamesTheRightsHoldersOfAllFilesOrTheFirstCopyrightLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kDebianCopyright, "Copyright 2002-2020, Google Inc."},
      {"Files: *\nCopyright: Copyright Collabora Ltd\n           Copyright Red Hat Inc\nLicense: LGPL-2.1+\n",
       "Copyright Collabora Ltd"},
      {"Copyright 2019 The Oxanium Project Authors (https://github.com/sevmeyer/oxanium)\n\nThis Font Software ...\n",
       "Copyright 2019 The Oxanium Project Authors (https://github.com/sevmeyer/oxanium)"},
      {"Files: debian/*\nCopyright: 2020 Someone\n", ""},
      {"No rights named here.\n", ""},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(NoticesGatherer::CopyrightLine(text), line) << text;
}

TEST(NoticesGathererTest, GathersADocumentTheLauncherReadsBackWithSharedTexts) {
  tests::TempHome home;
  const auto re2 = home.Path("doc/libre2-dev/copyright");
  const auto same = home.Path("doc/other/copyright");
  const auto font = home.Path("fonts/OFL.txt");
  tests::WriteFile(re2, kDebianCopyright);
  tests::WriteFile(same, kDebianCopyright);
  // The byte C3 opens a two-byte UTF-8 sequence, but a space follows, so the text isn't valid
  // UTF-8. Both outputs must carry the replacement character U+FFFD, bytes EF BF BD, in its place.
  tests::WriteFile(font, "Copyright 2019 The Font Authors\n\nbroken \xC3 byte\n");
  // The paths are spliced in without JSON escaping, which works as long as the temporary folder's
  // path holds no quote or backslash.
  const std::string list = R"([
    {"title":"RE2","package":"libre2-dev","version":"20220601","licence":"BSD-3-Clause","url":"https://github.com/google/re2","licence_file":")" +
                           re2.string() + R"("},
    {"title":"Same text","package":"","version":"","licence":"","url":"","licence_file":")" + same.string() + R"("},
    {"title":"Font \"quoted\"","package":"fonts","version":"0.4.2","licence":"OFL-1.1","url":"","licence_file":")" +
                           font.string() + R"("}
  ])";
  const auto documents = NoticesGatherer::Gather(NoticesGatherer::ReadList(list));

  const auto notices = launcher::core::legal::LicenceNotices::ParseLauncher(documents.Json);
  using launcher::core::legal::Notice;
  const std::vector<Notice> expected = {
      {"RE2", "libre2-dev", "20220601", "BSD-3-Clause", "Copyright 2002-2020, Google Inc.\nhttps://github.com/google/re2",
       {kDebianCopyright}},
      {"Same text", std::nullopt, "", "", "Copyright 2002-2020, Google Inc.", {kDebianCopyright}},
      {"Font \"quoted\"", "fonts", "0.4.2", "OFL-1.1", "Copyright 2019 The Font Authors",
       {"Copyright 2019 The Font Authors\n\nbroken \xEF\xBF\xBD byte\n"}},
  };
  // Compares whole notices in sequence, so the order of the list has to survive as well.
  EXPECT_EQ(notices, expected);
  // The shared text is stored once.
  EXPECT_EQ(documents.Json.find("Samsung Electronics"), documents.Json.rfind("Samsung Electronics"));

  EXPECT_NE(documents.Text.find("RE2 20220601\nLicence: BSD-3-Clause\n"), std::string::npos) << documents.Text;
  EXPECT_NE(documents.Text.find("broken \xEF\xBF\xBD byte"), std::string::npos);
}

TEST(NoticesGathererTest, AMissingLicenceFileFailsTheBuildStep) {
  // The list is well formed, and its empty members are ones the test above accepts, so the missing
  // file is the one thing wrong with it.
  const std::string list =
      R"([{"title":"Gone","package":"","version":"","licence":"","url":"","licence_file":"/nonexistent/copyright"}])";
  EXPECT_THROW(NoticesGatherer::Gather(NoticesGatherer::ReadList(list)), std::runtime_error);
}

}  // namespace
}  // namespace velkorand::tools
