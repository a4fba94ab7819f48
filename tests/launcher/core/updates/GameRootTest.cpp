/*
 * Runs GameRoot against a folder tree in a temporary home and checks names, pointer files,
 * switching, kept manifests and deletion. The tests mostly put the starting state on disk
 * themselves, call one operation, and read the result back with ReadFile or Has, so the on-disk
 * layout is part of what they pin. Two text files, current and previous, name version folders, and
 * their state decides what CleanUp may delete. Faults come from callbacks handed to Durable or
 * GameRoot, which makes a full disk or a failed read repeatable.
 */
#include "launcher/core/updates/GameRoot.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "launcher/core/files/Durable.h"
#include "tests/launcher/core/updates/GameFiles.h"
#include "tests/support/ManifestSigner.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;
using tests::ReadFile;
using tests::WriteFile;

class GameRootTest : public ::testing::Test {
 protected:
  // Makes missing parents too and accepts a folder that is already there, so Dir("") creates just
  // the root. The returned path can serve directly as a link target.
  fs::path Dir(const std::string& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path);
    return path;
  }
  // A version is a pair, a folder under versions and a JSON file of the same name under manifests.
  // Clean-up has to keep or delete the two together, so both are written here.
  void Version(const std::string& name) {
    WriteFile(root_ / "versions" / name / "game.bin", "game of " + name);
    WriteFile(root_ / "manifests" / (name + ".json"), "{}");
  }
  // Writes the text as given and bypasses SwitchTo, so that a test can plant malformed pointers.
  void Pointer(const std::string& name, std::string_view text) { WriteFile(root_ / name, text); }
  bool Has(const std::string& relative) const { return GameRoot::Exists((root_ / relative).string()); }

  // Declaration order matters for these three: root_ is computed from home_, and game_ from root_.
  // Nothing here creates root_ itself, so tests that need the folder up front call Dir("").
  tests::TempHome home_;
  fs::path root_ = home_.Root() / "game";
  GameRoot game_{root_.string()};
};

TEST_F(GameRootTest, LaysOutItsFoldersAndNames) {
  EXPECT_EQ(game_.Versions(), (root_ / "versions").string());
  EXPECT_EQ(game_.Manifests(), (root_ / "manifests").string());
  // The ~2 suffix stays in the file name, so a second copy of 0.42.1 has a manifest apart from the
  // first one's.
  EXPECT_EQ(game_.KeptManifestPath("0.42.1~2"), (root_ / "manifests/0.42.1~2.json").string());
  EXPECT_EQ(game_.PartialDir("0.42.1"), (root_ / "versions/0.42.1~partial").string());
}

TEST(GameRootNames, TellsVersionFolderNames) {
  // The accepted suffix is a tilde and a number without a leading zero: ~1 and the nine digits of
  // ~123456789 pass, while ~0, ~01 and the ten digits of ~1234567890 fail. Refusing ~partial keeps
  // an unfinished folder from passing as a version. CON is a reserved device name on Windows,
  // where a trailing dot is also dropped from names.
  const std::pair<const char*, bool> cases[] = {
      {"0.42.1", true},          {"0.42.1~1", true},       {"0.42.1~123456789", true}, {"1.0-beta+7", true},
      {"0.42.1~0", false},       {"0.42.1~01", false},     {"0.42.1~1234567890", false}, {"0.42.1~", false},
      {"0.42.1~partial", false}, {"0.42.1~1~2", false},    {"~1", false},              {"", false},
      {"0.42.1\n", false},       {"0.42.", false},         {"..", false},              {"CON", false},
      {"a b", false},            {"0.42.1~-1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GameRoot::IsVersionDirName(text), expected) << text;
}

// The three readings are a usable name, {true, nullopt} when there is no pointer, and a default
// PointerReading when something is there but can't be used. Callers need the last two apart:
// CleanUp deletes old versions without pointers, but nothing while one is bad.
TEST_F(GameRootTest, ReadsPointersThreeWays) {
  struct Case {
    std::string content;
    PointerReading expected;
  };
  // Content is taken without trimming, so one trailing newline spoils an otherwise good name. An
  // empty file is bad, not absent.
  const Case cases[] = {
      {"0.42.1", {true, "0.42.1"}},
      {"0.42.1~3", {true, "0.42.1~3"}},
      {"0.42.1\n", {}},
      {std::string(129, '1'), {}},
      {"0.42.1~0", {}},
      {"0.42.1~partial", {}},
      {"", {}},
      {"\xff\xfe", {}},
  };
  for (const Case& c : cases) {
    Pointer("current", c.content);
    EXPECT_EQ(game_.TryReadPointer("current"), c.expected) << c.content;
  }
  fs::remove(root_ / "current");
  EXPECT_EQ(game_.TryReadPointer("current"), (PointerReading{true, std::nullopt}));
  EXPECT_EQ(GameRoot((home_.Root() / "no-such-root").string()).TryReadPointer("current"),
            (PointerReading{true, std::nullopt}));
  // A folder in the pointer's place exists but holds no text, so it must read as bad and not as
  // absent.
  Dir("current");
  EXPECT_EQ(game_.TryReadPointer("current"), PointerReading{});
}

TEST_F(GameRootTest, APointerInAFifoIsBadRatherThanAWait) {
  Dir("");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
  // reader that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo((root_ / "previous").c_str(), 0600), 0);
  EXPECT_EQ(game_.TryReadPointer("previous"), PointerReading{});
}

TEST_F(GameRootTest, SwitchingMovesTheFormerCurrentToPrevious) {
  Dir("");
  game_.SwitchTo("0.42.1");
  EXPECT_EQ(ReadFile(root_ / "current"), "0.42.1");
  EXPECT_FALSE(Has("previous"));

  game_.SwitchTo("0.43.0");
  EXPECT_EQ(ReadFile(root_ / "current"), "0.43.0");
  EXPECT_EQ(ReadFile(root_ / "previous"), "0.42.1");

  // Switching to the version that is already current must leave previous alone. Otherwise previous
  // would become 0.43.0 as well and the way back to 0.42.1 would be lost.
  game_.SwitchTo("0.43.0");
  EXPECT_EQ(ReadFile(root_ / "current"), "0.43.0");
  EXPECT_EQ(ReadFile(root_ / "previous"), "0.42.1");
}

TEST_F(GameRootTest, ASwitchThatFailsHalfwayLeavesCurrentAsItWas) {
  Pointer("current", "0.42.1");
  // The first two callbacks report a duration of zero and ignore the one they are given, so no
  // real waiting takes place. The third throws just for the rename onto current; the one onto
  // previous goes through to the real Rename.
  const files::Durable failing(
      [] { return [] { return files::Durable::Duration(0); }; }, [](files::Durable::Duration) {},
      [](const std::string& source, const std::string& target, bool overwrite) {
        if (target.ends_with("/current")) throw base::IoError("the disk is full", ENOSPC);
        files::Durable::Native::Rename(source, target, overwrite);
      });
  const GameRoot game(root_.string(), &failing);
  EXPECT_THROW(game.SwitchTo("0.43.0"), base::IoError);
  EXPECT_EQ(ReadFile(root_ / "current"), "0.42.1");
  // Previous already holds 0.42.1, which shows that it is written before current. In the reverse
  // order a failure between the two could lose the former version's name.
  EXPECT_EQ(ReadFile(root_ / "previous"), "0.42.1");
}

TEST_F(GameRootTest, ARepairDoesNotOfferTheDamagedFolderAsPrevious) {
  Pointer("current", "0.43.0");
  Pointer("previous", "0.43.0");
  // The second argument names the damaged folder. As previous names it too, the file is removed
  // instead of offering the damaged copy as a fallback.
  game_.RepairTo("0.43.0~1", "0.43.0");
  EXPECT_EQ(ReadFile(root_ / "current"), "0.43.0~1");
  EXPECT_FALSE(Has("previous"));

  // A previous that names some other version survives the repair. A plain SwitchTo would have
  // overwritten it with 0.43.0~1.
  Pointer("previous", "0.42.1");
  game_.RepairTo("0.43.0~2", "0.43.0~1");
  EXPECT_EQ(ReadFile(root_ / "current"), "0.43.0~2");
  EXPECT_EQ(ReadFile(root_ / "previous"), "0.42.1");
}

TEST_F(GameRootTest, NextFreeFolderCountsEveryKindOfEntry) {
  EXPECT_EQ(game_.NextFreeDir("0.43.0"), "0.43.0");
  Dir("versions/0.43.0");
  EXPECT_EQ(game_.NextFreeDir("0.43.0"), "0.43.0~1");
  // The link's target doesn't exist, so a check that follows links would call ~1 free. With ~1 and
  // the plain file ~2 both taken, the next free name is ~3.
  fs::create_symlink("nowhere", root_ / "versions/0.43.0~1");
  WriteFile(root_ / "versions/0.43.0~2", "a file");
  EXPECT_EQ(game_.NextFreeDir("0.43.0"), "0.43.0~3");
}

TEST_F(GameRootTest, ListsRealVersionFoldersInOrdinalOrder) {
  EXPECT_TRUE(game_.VersionDirs().empty());
  for (const char* name : {"0.9.0", "0.10.0", "0.10.0~2", "B", "a"}) Dir(std::string("versions/") + name);
  Dir("versions/0.11.0~partial");
  Dir("versions/not a version");
  WriteFile(root_ / "versions/0.12.0", "a file");
  // This link leads to a real folder, so it would be listed if the entry's type were read through
  // the link.
  fs::create_directory_symlink(Dir("elsewhere"), root_ / "versions/0.13.0");
  // The order is by character, not by version number: 0.10.0 precedes 0.9.0 because 1 sorts before
  // 9, and B precedes a.
  EXPECT_EQ(game_.VersionDirs(), (std::vector<std::string>{"0.10.0", "0.10.0~2", "0.9.0", "B", "a"}));
}

TEST_F(GameRootTest, KeepsTheVerifiedPayloadAndReadsItBack) {
  const std::string payload = tests::ManifestSigner::Text(tests::ManifestSigner::SamplePayload("beta", 7));
  game_.Keep("0.42.1", tests::Bytes(payload));
  EXPECT_EQ(ReadFile(root_ / "manifests/0.42.1.json"), payload);
  const std::optional<Manifest> kept = game_.Kept("0.42.1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Channel, "beta");
  EXPECT_EQ(kept->Sequence, 7);

  // From here on, each way of having no usable manifest gives an empty result instead of an
  // exception: no file, a schema of 2, a folder in its place, and a reader that throws.
  EXPECT_FALSE(game_.Kept("0.40.0"));
  WriteFile(root_ / "manifests/0.41.0.json", R"({"schema":2})");
  EXPECT_FALSE(game_.Kept("0.41.0"));
  Dir("manifests/0.39.0.json");
  EXPECT_FALSE(game_.Kept("0.39.0"));
  // The manifest of 0.42.1 is on disk and was just read, so the empty result below can come only
  // from this reader.
  const GameRoot failing(root_.string(), nullptr, [](const std::string&) -> std::vector<std::uint8_t> {
    throw base::IoError("can't read", EACCES);
  });
  EXPECT_FALSE(failing.Kept("0.42.1"));
}

TEST_F(GameRootTest, CleanUpKeepsCurrentPreviousPartialAndInUse) {
  Pointer("current", "0.43.0");
  Pointer("previous", "0.42.1");
  for (const char* name : {"0.43.0", "0.42.1", "0.41.0", "0.40.0"}) Version(name);
  Dir("versions/0.43.0~partial");
  Dir("versions/0.44.0~partial");
  WriteFile(root_ / "versions/stray.txt", "x");
  WriteFile(root_ / "manifests/0.39.0.json", "{}");
  WriteFile(root_ / "manifests/notes", "x");
  // The name is taken from Durable itself, so the test follows its naming scheme. The hand-written
  // other.tmp doesn't fit that scheme and must stay.
  const std::string sweptTemporary = files::Durable::TemporaryNameFor("0.44.0.json");
  WriteFile(root_ / "manifests" / sweptTemporary, "{}");
  WriteFile(root_ / "manifests/other.tmp", "{}");
  std::vector<std::string> asked;

  // Returning true marks a version as in use. That saves 0.40.0 and its manifest although neither
  // pointer names it.
  game_.CleanUp([&](const std::string& name) {
    asked.push_back(name);
    return name == "0.40.0";
  });

  EXPECT_TRUE(Has("versions/0.43.0") && Has("manifests/0.43.0.json"));
  EXPECT_TRUE(Has("versions/0.42.1") && Has("manifests/0.42.1.json"));
  EXPECT_TRUE(Has("versions/0.40.0") && Has("manifests/0.40.0.json"));
  EXPECT_TRUE(Has("versions/0.43.0~partial") && Has("versions/0.44.0~partial"));
  EXPECT_FALSE(Has("versions/0.41.0") || Has("manifests/0.41.0.json"));
  EXPECT_FALSE(Has("versions/stray.txt"));
  EXPECT_FALSE(Has("manifests/0.39.0.json") || Has("manifests/notes"));
  EXPECT_FALSE(Has("manifests/" + sweptTemporary));
  EXPECT_TRUE(Has("manifests/other.tmp"));
  std::sort(asked.begin(), asked.end());
  // The callback is asked just about deletion candidates, not about the pointed-to versions or the
  // partials. The names are sorted first because directory order is unspecified.
  EXPECT_EQ(asked, (std::vector<std::string>{"0.40.0", "0.41.0", "stray.txt"}));
}

TEST_F(GameRootTest, CleanUpDeletesNothingWhileAPointerIsBad) {
  // The first pair has a bad previous, the second a bad current. Either one leaves it unknown
  // which version must be kept, so even the orphan manifest stays.
  for (const auto& [current, previous] : {std::pair<const char*, const char*>{"0.43.0", "0.42.1~0"},
                                          std::pair<const char*, const char*>{"0.43.0\n", "0.42.1"}}) {
    Pointer("current", current);
    Pointer("previous", previous);
    Version("0.41.0");
    WriteFile(root_ / "manifests/orphan.json", "{}");
    game_.CleanUp([](const std::string&) { return false; });
    EXPECT_TRUE(Has("versions/0.41.0") && Has("manifests/0.41.0.json") && Has("manifests/orphan.json"));
  }
}

TEST_F(GameRootTest, CleanUpWithoutPointersDeletesEveryOldVersion) {
  Version("0.41.0");
  game_.CleanUp([](const std::string&) { return false; });
  EXPECT_FALSE(Has("versions/0.41.0"));
  EXPECT_FALSE(Has("manifests/0.41.0.json"));
}

TEST_F(GameRootTest, DeletingAVersionNeverFollowsItsLinks) {
  const fs::path outside = home_.Root() / "outside";
  WriteFile(outside / "precious.txt", "keep me");
  WriteFile(home_.Root() / "lone.txt", "keep me too");
  Pointer("current", "0.43.0");
  Version("0.43.0");
  Version("0.41.0");
  // Links are planted at each place the deletion passes: inside a version, two folders further
  // down, as a version folder itself, and as a manifest. The links have to go while the files
  // behind them keep their content.
  fs::create_directory_symlink(outside, root_ / "versions/0.41.0/data");
  fs::create_symlink(home_.Root() / "lone.txt", root_ / "versions/0.41.0/lone");
  Dir("versions/0.41.0/deep/er");
  fs::create_directory_symlink(outside, root_ / "versions/0.41.0/deep/er/link");
  fs::create_directory_symlink(outside, root_ / "versions/0.40.0");
  fs::create_directory_symlink(outside, root_ / "manifests/0.30.0.json");

  game_.CleanUp([](const std::string&) { return false; });

  EXPECT_FALSE(Has("versions/0.41.0"));
  EXPECT_FALSE(Has("versions/0.40.0"));
  EXPECT_FALSE(Has("manifests/0.30.0.json"));
  EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFile(home_.Root() / "lone.txt"), "keep me too");
}

TEST_F(GameRootTest, TryDeleteSwallowsWhatItCannotReach) {
  GameRoot::TryDelete((root_ / "nothing/here").string());
  GameRoot::TryDelete("");
  WriteFile(root_ / "file", "x");
  // The path runs through a regular file, so it can't be resolved. The call must neither throw nor
  // touch that file.
  GameRoot::TryDelete((root_ / "file/inside").string());
  EXPECT_TRUE(Has("file"));
  GameRoot::TryDelete((root_ / "file").string());
  EXPECT_FALSE(Has("file"));
  Dir("empty");
  GameRoot::TryDelete((root_ / "empty").string());
  EXPECT_FALSE(Has("empty"));
}

TEST_F(GameRootTest, DeletesStalePartialsOnly) {
  for (const char* name : {"0.43.0~partial", "0.42.0~partial", "0.42.0"}) Dir(std::string("versions/") + name);
  WriteFile(root_ / "versions/0.41.0~partial", "a file");
  // The argument is the plain version name, and its partial is the one to keep. Finished folders
  // are left alone, and a stale partial goes even when it is a file.
  game_.DeleteStalePartials("0.43.0");
  EXPECT_TRUE(Has("versions/0.43.0~partial"));
  EXPECT_TRUE(Has("versions/0.42.0"));
  EXPECT_FALSE(Has("versions/0.42.0~partial"));
  EXPECT_FALSE(Has("versions/0.41.0~partial"));
}

TEST_F(GameRootTest, SweepsTheTemporariesOfPointersAndKeptManifests) {
  const std::string ofCurrent = files::Durable::TemporaryNameFor("current");
  const std::string ofPrevious = files::Durable::TemporaryNameFor("previous");
  const std::string ofOther = files::Durable::TemporaryNameFor("settings.json");
  const std::string ofManifest = files::Durable::TemporaryNameFor("0.42.1.json");
  const std::string ofText = files::Durable::TemporaryNameFor("0.42.1.txt");
  for (const auto& name : {ofCurrent, ofPrevious, ofOther}) WriteFile(root_ / name, "x");
  for (const auto& name : {ofManifest, ofText}) WriteFile(root_ / "manifests" / name, "x");
  // The two folders have different rules: the root loses temporaries of current and previous, and
  // manifests loses those of .json names. Temporaries of other files stay.
  game_.SweepTemporaries();
  EXPECT_FALSE(Has(ofCurrent) || Has(ofPrevious));
  EXPECT_TRUE(Has(ofOther));
  EXPECT_FALSE(Has("manifests/" + ofManifest));
  EXPECT_TRUE(Has("manifests/" + ofText));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
