/*
 * Checks how the install ID is read, made and remembered, and what is logged each time. A
 * well-formed file is returned unchanged, a missing or malformed one is replaced, and one that
 * can't be read or written gives no ID. The byte source is a fixed sequence, so a newly made ID is
 * known in advance and can be compared with the returned value and the file.
 */
#include "launcher/core/updates/InstallIdFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

class InstallIdFileTest : public ::testing::Test {
 protected:
  // Each call builds an object that remembers nothing yet, so a test about a second Get must hold
  // on to one object. An empty folder argument selects settings_.
  InstallIdFile File(fs::path folder = {}) {
    return InstallIdFile((folder.empty() ? settings_ : folder).string(), log_.Sink(), [](std::size_t count) {
      std::vector<std::uint8_t> bytes(count);
      for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
      return bytes;
    });
  }

  // The byte source counts up from 0xA0, so sixteen bytes, 0xA0 to 0xAF, give these 32 lowercase
  // hex digits.
  static constexpr const char* kMade = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

  tests::TempHome home_;
  fs::path settings_ = home_.Path("settings");
  tests::LogLines log_;
};

TEST_F(InstallIdFileTest, AMissingIdIsMadeWrittenAndRemembered) {
  fs::create_directories(settings_);
  InstallIdFile file = File();
  EXPECT_EQ(file.Get(), kMade);
  EXPECT_EQ(tests::ReadFile(settings_ / "install-id"), kMade);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"[INSTALL] new install ID: the old one was missing"}));

  // With the file gone, the second Get can answer only from memory, and it must not write the file
  // again.
  fs::remove(settings_ / "install-id");
  EXPECT_EQ(file.Get(), kMade) << "remembered once read or made";
  EXPECT_FALSE(fs::exists(settings_ / "install-id"));
}

TEST_F(InstallIdFileTest, AWellFormedIdIsReadAsItIs) {
  tests::WriteFile(settings_ / "install-id", "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(File().Get(), "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(log_.Lines().empty());
}

class MalformedIdTest : public InstallIdFileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MalformedIdTest, IsReplacedByANewOne) {
  tests::WriteFile(settings_ / "install-id", GetParam());
  EXPECT_EQ(File().Get(), kMade);
  EXPECT_EQ(tests::ReadFile(settings_ / "install-id"), kMade);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"[INSTALL] new install ID: the old one was malformed"}));
}

// The rows are upper-case digits, a 33rd digit, a trailing newline, an empty file, and a last
// character outside hex.
INSTANTIATE_TEST_SUITE_P(Contents, MalformedIdTest,
                         ::testing::Values("0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef0",
                                           "0123456789abcdef0123456789abcdef\n", "", "0123456789abcdef0123456789abcdeg"));

TEST_F(InstallIdFileTest, AnUnreadableIdIsNoneAndTriedAgainNextTime) {
  fs::create_directories(settings_ / "install-id");  // a folder where the file should be
  InstallIdFile file = File();
  EXPECT_EQ(file.Get(), std::nullopt);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "[INSTALL] the install ID can't be read (IoError); no report is sent without it"}));

  // The failure isn't remembered: once the obstacle is gone, the same object makes an ID.
  fs::remove(settings_ / "install-id");
  EXPECT_EQ(file.Get(), kMade);
}

TEST_F(InstallIdFileTest, AnUnwritableIdIsNone) {
  // A file where the settings folder should be: the id can't be written, so none is used.
  tests::WriteFile(home_.Root() / "not-a-folder", "x");
  // The log speaks of writing, not reading, so a path below a regular file counts as a missing ID
  // at first.
  EXPECT_EQ(File(home_.Root() / "not-a-folder").Get(), std::nullopt);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "[INSTALL] the install ID can't be written (IoError); no report is sent without it"}));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
