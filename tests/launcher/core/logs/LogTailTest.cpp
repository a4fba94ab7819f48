/*
 * Runs LogTail::Read against real files in a temporary home and compares its results field by
 * field: text, cut flag, problem and length. Inputs that get cut are built so that a single limit
 * decides the outcome, either the byte budget or the line count. NumberedLines makes content whose
 * line numbers show where a tail starts, and Split counts what came back. The huge-file test
 * measures the bytes read through the process's own counter, so it depends on Linux's /proc.
 */
#include "launcher/core/logs/LogTail.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::logs {
namespace {

using velkorand::tests::TempHome;
using velkorand::tests::WriteFile;

}  // namespace

// Stands outside the anonymous namespace because googletest finds PrintTo by argument-dependent
// lookup, which doesn't look into a nested unnamed namespace. A failed comparison then prints the
// fields.
void PrintTo(const LogTailText& tail, std::ostream* out) {
  *out << "{Text \"" << tail.Text << "\", Cut " << tail.Cut << ", Problem \"" << tail.Problem << "\", Length "
       << tail.Length << "}";
}

namespace {

constexpr std::int64_t kBudget = 262144;
constexpr std::size_t kLines = 1000;

// Lines "line 00000 xxx…" of exactly `width` bytes each, "\n" included, `total` bytes in all
// (the last line shortened to fit).
std::string NumberedLines(std::size_t width, std::size_t total) {
  std::string text;
  for (std::size_t i = 0; text.size() < total; ++i) {
    std::string line = fmt::format("line {:05} ", i);
    line.resize(width - 1, 'x');
    text += line + "\n";
  }
  text.resize(total);
  return text;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The piece after the last line end counts too: "a\n" gives "a" and "", and an empty text gives
  // one empty entry.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(LogTailTest, AFileLargerThanTheBudgetDropsItsCutFirstLine) {
  TempHome home;
  const auto path = home.Root() / "big.log";
  const std::string content = NumberedLines(1000, 300000);
  WriteFile(path, content);
  const LogTailText tail = LogTail::Read(path.string(), kBudget, kLines);
  EXPECT_EQ(tail.Problem, "");
  EXPECT_EQ(tail.Length, 300000);
  EXPECT_TRUE(tail.Cut);
  // The read starts at byte 37856, inside line 37; line 38 is the first whole one.
  const std::size_t firstWhole = content.find('\n', 37856) + 1;
  std::string expected = content.substr(firstWhole);
  // Read returns the text without its final line end.
  expected.pop_back();
  EXPECT_EQ(tail.Text, expected);
  EXPECT_THAT(tail.Text, ::testing::StartsWith("line 00038 "));
  EXPECT_LT(Split(tail.Text).size(), kLines);
}

struct TailCase {
  const char* name;
  std::string content;
  std::string text;
  bool cut;
};

TEST(LogTailTest, CutRules) {
  const std::string exact = NumberedLines(1024, static_cast<std::size_t>(kBudget));
  std::string oneWord = "first-word-cut-off";
  // The total is 18 + 262144 + 14 = 262176 bytes, so the read starts at byte 32, among the a's. It
  // meets no line end, and the cut falls back to the first blank.
  oneWord += std::string(kBudget, 'a') + " then the rest";
  std::string manyLines;
  std::string lastThousand;
  // These 1500 short lines take 7890 bytes, far inside the byte budget, so the line count does the
  // cutting and l500 to l1499 remain.
  for (int i = 0; i < 1500; ++i) {
    manyLines += fmt::format("l{}\n", i);
    if (i >= 500) lastThousand += fmt::format("{}l{}", i > 500 ? "\n" : "", i);
  }
  const TailCase cases[] = {
      {"exactly the budget is read whole", exact, exact.substr(0, exact.size() - 1), false},
      {"more lines than the line budget", manyLines, lastThousand, true},
      {"one line larger than the budget loses its first word", oneWord, "then the rest", true},
      {"empty file", "", "", false},
      {"no final line end", "a\nb", "a\nb", false},
      {"carriage returns go", "one\r\ntwo\r\r\n", "one\ntwo", false},
      {"a bearer token in a game log", "[GAME] auth Bearer abcdefghijklmnop123\n", "[GAME] auth Bearer [redacted]",
       false},
      {"invalid bytes are replaced", "bad \xFF byte\n", "bad \xEF\xBF\xBD byte", false},
  };
  TempHome home;
  for (const auto& c : cases) {
    const auto path = home.Root() / "case.log";
    WriteFile(path, c.content);
    const LogTailText tail = LogTail::Read(path.string(), kBudget, kLines);
    EXPECT_EQ(tail.Text, c.text) << c.name;
    EXPECT_EQ(tail.Cut, c.cut) << c.name;
    EXPECT_EQ(tail.Problem, "") << c.name;
    // Length is the file's size in bytes, even where the text was shortened or altered.
    EXPECT_EQ(tail.Length, static_cast<std::int64_t>(c.content.size())) << c.name;
  }
}

TEST(LogTailTest, AfterFirstWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"first second", "second"},   {"first   second third", "second third"}, {"nospace", ""},
      {"word\u00A0next", "next"},   {"  lead", "lead"},                      {"trailing ", ""},
      {"", ""},                     {"a\tb", "b"},
  };
  for (const auto& [line, rest] : cases) EXPECT_EQ(LogTail::AfterFirstWord(line), rest) << line;
}

TEST(LogTailTest, UnreadableFilesGiveAProblemAndNeverBlock) {
  TempHome home;
  const auto fifo = home.Root() / "pipe.log";
  // A blocking open of a FIFO for reading waits for a writer. This pipe has none, so such an open
  // would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = home.Root() / "folder.log";
  std::filesystem::create_directories(folder);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {home.Root() / "gone.log", "Couldn't read gone.log: No such file or directory"},
      {fifo, "Couldn't read pipe.log: not a regular file"},
      {folder, "Couldn't read folder.log: not a regular file"},
  };
  for (const auto& [path, problem] : cases) {
    const LogTailText tail = LogTail::Read(path.string(), kBudget, kLines);
    EXPECT_EQ(tail, (LogTailText{"", false, problem, 0})) << path;
  }
}

// Bytes this process has read through read(2)-like calls so far.
std::int64_t BytesReadSoFar() {
  // The counter is cumulative and includes reads of this very file, so the caller subtracts two
  // samples and allows some slack.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

TEST(LogTailTest, AGibibyteLogCostsOnlyItsTail) {
  TempHome home;
  const auto path = home.Root() / "huge.log";
  const std::int64_t size = std::int64_t{1} << 30;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size - 6), 0);  // sparse: nothing is written before the end
    // Six bytes bring the file to exactly 2^30. The rest of the tail is NUL bytes from the hole, a
    // partial first line that ends at the first "\n".
    ASSERT_EQ(::pwrite(fd, "\nlast\n", 6, size - 6), 6);
    ::close(fd);
  }
  const std::int64_t before = BytesReadSoFar();
  const LogTailText tail = LogTail::Read(path.string(), kBudget, kLines);
  const std::int64_t read = BytesReadSoFar() - before;
  // Without this, two failed samples of -1 would give a difference of 0 and pass the limit below.
  ASSERT_GE(before, 0);
  EXPECT_EQ(tail.Problem, "");
  EXPECT_EQ(tail.Length, size);
  EXPECT_EQ(tail.Text, "last");
  EXPECT_TRUE(tail.Cut);
  EXPECT_LE(read, kBudget + 4096);
}

}  // namespace
}  // namespace velkorand::launcher::core::logs
