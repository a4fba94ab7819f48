// Choosing checkout mode from the command line and the environment, its problems, and the search
// for the build tool.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "launcher/core/launch/BuildToolSearch.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string, std::less<>>;

// Builds the variable lookup from a map it owns, so the returned function doesn't depend on the
// caller's argument. An absent name gives nullopt while a variable set to an empty text gives that
// text, a difference the searches depend on. The map's transparent comparison allows looking up a
// string_view without making a string.
CheckoutMode::Environment EnvironmentOf(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Sets up a complete choice, with both project files, a Godot file and a bundle folder, so that
// each case spoils just the part it is about.
class CheckoutModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::WriteFile(fs::path(checkout_) / "game" / "Velkorand.csproj", "<Project/>");
    tests::WriteFile(fs::path(checkout_) / "game" / "project.godot", "config_version=5");
    tests::WriteFile(godot_, "#!/bin/sh\n");
    fs::create_directories(bundle_);
  }

  tests::TempHome home_;
  const std::string checkout_ = (home_.Root() / "checkout").string();
  // The folder part of a path inside it; no project file is written there, so both are reported as
  // missing.
  const std::string empty_ = home_.Path("empty/x").parent_path().string();
  const std::string godot_ = (home_.Root() / "godot" / "Godot_v4").string();
  const std::string bundle_ = (home_.Root() / "Godot.app").string();
};

// The complete problem when only this option is missing, and the first sentence when the other
// path is wrong as well.
constexpr const char* NoGodot =
    "--godot= (or VELKORAND_LAUNCHER_GODOT) isn't given: the checkout mode needs it and --game-checkout= both.";
constexpr const char* NoCheckout =
    "--game-checkout= (or VELKORAND_LAUNCHER_GAME_CHECKOUT) isn't given: the checkout mode needs it and --godot= both.";

// Compares the whole mode, not only its problem: a path that is refused is still kept as it was
// given. No option and no variable means no checkout mode at all, which is nullopt and not a
// problem.
TEST_F(CheckoutModeTest, ProblemsOfTheChoiceInTheirOrder) {
  struct Case {
    std::vector<std::string> Arguments;
    Variables Environment;
    std::optional<CheckoutMode> Expected;
  };
  // The folder the message should name. It has a single slash before Contents even when the bundle
  // was given with a trailing slash.
  const std::string inBundle = bundle_ + "/Contents/MacOS";
  // Options with empty values count as not given, so two of them choose no mode. When one option
  // is missing and the other path is wrong, the missing option's sentence comes first and a space
  // joins the two: --game-checkout=rel gives the missing Godot text, then that rel isn't absolute.
  // Of a repeated option the last one counts, as with --godot=/first.
  const std::vector<Case> cases = {
      {{}, {}, std::nullopt},
      {{"--game-checkout=", "--godot="}, {}, std::nullopt},
      {{"--game-checkout=" + checkout_, "--godot=" + godot_}, {}, CheckoutMode{checkout_, godot_, std::nullopt}},
      {{"--godot=" + godot_}, {}, CheckoutMode{std::nullopt, godot_, NoCheckout}},
      {{"--godot=Godot"},
       {},
       CheckoutMode{std::nullopt, "Godot", std::string(NoCheckout) + " The Godot executable Godot isn't an absolute path."}},
      {{"--game-checkout=" + checkout_}, {}, CheckoutMode{checkout_, std::nullopt, NoGodot}},
      {{"--game-checkout=src/velkorand", "--godot=" + godot_},
       {},
       CheckoutMode{"src/velkorand", godot_, "The checkout src/velkorand isn't an absolute path."}},
      {{"--game-checkout=" + empty_, "--godot=" + godot_},
       {},
       CheckoutMode{empty_, godot_,
                    "The checkout " + empty_ + " has no game/Velkorand.csproj and no game/project.godot."}},
      {{"--game-checkout=" + checkout_, "--godot=" + bundle_},
       {},
       CheckoutMode{checkout_, bundle_,
                    "The Godot executable " + bundle_ + " is an app bundle: name the executable inside it, in " +
                        inBundle + "."}},
      {{"--game-checkout=" + checkout_, "--godot=" + bundle_ + "/"},
       {},
       CheckoutMode{checkout_, bundle_ + "/",
                    "The Godot executable " + bundle_ + "/ is an app bundle: name the executable inside it, in " +
                        inBundle + "."}},
      {{"--game-checkout=" + checkout_, "--godot=" + checkout_},
       {},
       CheckoutMode{checkout_, checkout_, "The Godot executable " + checkout_ + " isn't a file."}},
      {{"--game-checkout=rel"},
       {},
       CheckoutMode{"rel", std::nullopt, std::string(NoGodot) + " The checkout rel isn't an absolute path."}},
      // The variables stand in for options not given; an option, even an empty one, hides them.
      {{}, {{"VELKORAND_LAUNCHER_GAME_CHECKOUT", checkout_}, {"VELKORAND_LAUNCHER_GODOT", godot_}},
       CheckoutMode{checkout_, godot_, std::nullopt}},
      {{"--godot=/first", "--godot=" + godot_},
       {{"VELKORAND_LAUNCHER_GAME_CHECKOUT", checkout_}, {"VELKORAND_LAUNCHER_GODOT", "/variable"}},
       CheckoutMode{checkout_, godot_, std::nullopt}},
      {{"--godot="},
       {{"VELKORAND_LAUNCHER_GAME_CHECKOUT", checkout_}, {"VELKORAND_LAUNCHER_GODOT", godot_}},
       CheckoutMode{checkout_, std::nullopt, NoGodot}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckoutMode::Read(c.Arguments, EnvironmentOf(c.Environment)), c.Expected)
        << ::testing::PrintToString(c.Arguments);
  }
}

TEST_F(CheckoutModeTest, NamesTheOneMissingFileAndTheGameFolder) {
  fs::remove(fs::path(checkout_) / "game" / "Velkorand.csproj");
  EXPECT_EQ(CheckoutMode::CheckoutProblem(checkout_), "The checkout " + checkout_ + " has no game/Velkorand.csproj.");
  fs::remove(fs::path(checkout_) / "game" / "project.godot");
  // A folder with the right name doesn't count as the project file, so both files are now
  // reported.
  fs::create_directories(fs::path(checkout_) / "game" / "project.godot");
  EXPECT_EQ(CheckoutMode::CheckoutProblem(checkout_),
            "The checkout " + checkout_ + " has no game/Velkorand.csproj and no game/project.godot.");

  EXPECT_EQ((CheckoutMode{checkout_, godot_, std::nullopt}).GameDir(), checkout_ + "/game");
  // The trailing slash isn't doubled: /src/ gives /src/game. Without a checkout, the result is the
  // relative game.
  EXPECT_EQ((CheckoutMode{"/src/", godot_, std::nullopt}).GameDir(), "/src/game");
  EXPECT_EQ(CheckoutMode{}.GameDir(), "game");
  EXPECT_TRUE((CheckoutMode{checkout_, godot_, std::nullopt}).Ready());
  EXPECT_FALSE((CheckoutMode{checkout_, std::nullopt, "x"}).Ready());
}

// Gives the search a made-up environment and file list, so the result doesn't depend on what the
// machine has installed.
TEST(BuildToolSearchTest, TriesPathThenTheRootThenTheInstallersPlaces) {
  struct Case {
    // Selects the path rules and the installers' places. With 2 the PATH is split at colons and
    // the tool is dotnet; with 0 it is split at semicolons and the tool is dotnet.exe.
    int Os;
    Variables Environment;
    std::vector<std::string> Existing;
    std::optional<std::string> Found;
  };
  // Several files exist in some cases, to fix which place wins. With 2, the home folder's .dotnet
  // comes before /usr/share/dotnet; with 1, /usr/local/share/dotnet comes before the Homebrew
  // folder, and that before the home folder. An empty DOTNET_ROOT must not turn into /dotnet,
  // while a PATH of / must. With 0, /usr/bin isn't absolute because it names neither a drive nor a
  // share.
  const std::vector<Case> cases = {
      // Relative and empty entries are skipped; trailing separators are dropped.
      {2, {{"PATH", "bin::/opt/tools/:/usr/bin"}}, {"bin/dotnet", "/opt/tools/dotnet", "/usr/bin/dotnet"},
       "/opt/tools/dotnet"},
      {2, {{"PATH", "/usr/bin"}, {"DOTNET_ROOT", "/opt/dotnet"}}, {"/opt/dotnet/dotnet", "/usr/share/dotnet/dotnet"},
       "/opt/dotnet/dotnet"},
      {2, {{"PATH", "/usr/bin"}}, {"/home/dev/.dotnet/dotnet", "/usr/share/dotnet/dotnet"}, "/home/dev/.dotnet/dotnet"},
      {2, {}, {"/usr/lib/dotnet/dotnet"}, "/usr/lib/dotnet/dotnet"},
      {2, {{"DOTNET_ROOT", ""}}, {"/dotnet"}, std::nullopt},
      {2, {{"PATH", "/"}}, {"/dotnet"}, "/dotnet"},
      {1, {{"PATH", "/usr/bin"}}, {"/opt/homebrew/bin/dotnet", "/usr/local/share/dotnet/dotnet"},
       "/usr/local/share/dotnet/dotnet"},
      {1, {}, {"/opt/homebrew/bin/dotnet", "/home/dev/.dotnet/dotnet"}, "/opt/homebrew/bin/dotnet"},
      {0, {{"PATH", "tools;C:\\tools\\;D:/sdk"}}, {"C:\\tools\\dotnet.exe"}, "C:\\tools\\dotnet.exe"},
      {0, {{"PATH", "\\\\share\\sdk"}}, {"\\\\share\\sdk\\dotnet.exe"}, "\\\\share\\sdk\\dotnet.exe"},
      {0, {{"PATH", "D:/sdk/"}}, {"D:/sdk\\dotnet.exe"}, "D:/sdk\\dotnet.exe"},
      {0, {{"ProgramFiles", "C:\\Program Files"}}, {"C:\\Program Files\\dotnet\\dotnet.exe"},
       "C:\\Program Files\\dotnet\\dotnet.exe"},
      {0, {{"PATH", "/usr/bin"}}, {"/usr/bin\\dotnet.exe"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Compares the texts exactly, so a doubled or wrong separator in a tried path shows up as a
    // file not found.
    const auto exists = [&c](const std::string& path) {
      return std::find(c.Existing.begin(), c.Existing.end(), path) != c.Existing.end();
    };
    EXPECT_EQ(BuildToolSearch::Find(c.Os, EnvironmentOf(c.Environment), "/home/dev", exists), c.Found)
        << c.Os << " " << ::testing::PrintToString(c.Existing);
  }
  // The list still holds the empty and the relative entry, in their PATH order; it is Find that
  // passes over them.
  EXPECT_EQ(BuildToolSearch::Places(2, EnvironmentOf({{"PATH", "/a::b"}, {"DOTNET_ROOT", "/r"}}), "/h"),
            (std::vector<std::string>{"/a", "", "b", "/r", "/h/.dotnet", "/usr/share/dotnet", "/usr/lib/dotnet"}));
  // With no variables set, one empty place remains, which Find skips, and the home folder isn't
  // used.
  EXPECT_EQ(BuildToolSearch::Places(0, EnvironmentOf({}), "C:\\Users\\dev"), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
