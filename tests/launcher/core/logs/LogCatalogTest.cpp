#include "launcher/core/logs/LogCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::logs {
namespace {

using velkorand::tests::TempHome;
using velkorand::tests::WriteFile;

void SetModified(const std::filesystem::path& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LogCatalogTest, ListsRegularLogFilesNewestFirstThenByName) {
  TempHome home;
  const auto folder = home.Root() / "logs";
  WriteFile(folder / "a.log", "aaa");
  WriteFile(folder / "B.log", "bb");
  WriteFile(folder / "c.log", "c");
  WriteFile(folder / "notes.txt", "not a log");
  WriteFile(folder / "launcher.log.old", "not a log either");
  WriteFile(folder / "sub.log" / "inner.log", "in a subfolder");
  ASSERT_EQ(::mkfifo((folder / "pipe.log").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / "missing", folder / "dangling.log");
  SetModified(folder / "a.log", 1700000000);
  SetModified(folder / "B.log", 1700000000);
  SetModified(folder / "c.log", 1700000500);

  const LogSource source = LogCatalog::Read("Launcher", folder.string());
  EXPECT_EQ(source.Title, "Launcher");
  EXPECT_EQ(source.Folder, folder.string());
  const auto at = [](std::time_t s) { return std::chrono::system_clock::from_time_t(s); };
  const std::vector<LogFile> expected = {
      {(folder / "c.log").string(), "c.log", at(1700000500), 1},
      {(folder / "B.log").string(), "B.log", at(1700000000), 2},
      {(folder / "a.log").string(), "a.log", at(1700000000), 3},
  };
  EXPECT_EQ(source.Files, expected);
}

TEST(LogCatalogTest, AMissingFolderOrAFileGivesNoFiles) {
  TempHome home;
  WriteFile(home.Root() / "file", "x");
  for (const auto& folder : {home.Root() / "missing", home.Root() / "file"}) {
    const LogSource source = LogCatalog::Read("Game", folder.string());
    EXPECT_EQ(source, (LogSource{"Game", folder.string(), {}}));
  }
}

TEST(LogCatalogTest, SizeText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.3 KB"},  // a half tenth rounds up
      {1075, "1.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {5368709120, "5120.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(LogFile::SizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace velkorand::launcher::core::logs
