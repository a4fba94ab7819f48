/*
 * Checks the rules that ManifestRules holds a release's entries to, on lists built in memory with
 * no JSON involved. The first tests take names, paths and versions one at a time; the later ones
 * give whole lists to CheckEntries through Check, together with a launch path. A list gets one
 * refusal, so where it holds several faults the expected message also fixes which check comes
 * first.
 */
#include "launcher/core/updates/ManifestRules.h"

#include <gtest/gtest.h>

#include "tests/launcher/core/updates/ManifestTesting.h"

namespace velkorand::launcher::core::updates {
namespace {

ManifestEntry File(const std::string& path) { return {path, 0, std::string(64, 'a'), false, {}, std::nullopt}; }
// The target is set even when it is empty, so Link("run", "") is still a link and not a file.
ManifestEntry Link(const std::string& path, const std::string& target) { return {path, 0, "", false, {}, target}; }

Refusal Check(const std::vector<ManifestEntry>& entries, const std::string& launch) {
  return RefusalOf([&] { ManifestRules::CheckEntries(entries, launch); });
}

Refusal Invalid(const std::string& detail) {
  return Refused(ManifestRefusal::Invalid, "the manifest is invalid: " + detail);
}

TEST(ManifestRulesTest, ComponentRule) {
  // A device name is matched against the whole part before the first dot: "con.tar.gz" falls to
  // "con", while "console" and "auxiliary.dat" pass. A space may lead a name but not end it or
  // stand right before the extension.
  const std::pair<const char*, bool> cases[] = {
      {"Velkorand.pck", true}, {"auxiliary.dat", true}, {"console", true}, {" leading", true},
      {".hidden", true},       {"a+b-c_d", true},       {"COM10", true},   {"x.", false},
      {"x ", false},           {"name .txt", false},    {"", false},       {".", false},
      {"..", false},           {"aux.dat", false},      {"Nul", false},    {"COM0", false},
      {"lpt9.log", false},     {"con.tar.gz", false},   {"a:b", false},    {"a\\b", false},
      {"caf\xC3\xA9", false},  {"a*", false},           {"a/b", false},    {"tab\there", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ManifestRules::IsValidComponent(text), valid) << '"' << text << '"';
}

TEST(ManifestRulesTest, PathRule) {
  // A leading, trailing or doubled slash leaves an empty component, which is refused. Each
  // component must pass the component rule by itself, as "dir/lpt9.log" shows.
  const std::pair<const char*, bool> cases[] = {
      {"a/b/c.txt", true}, {"a", true},        {"dir/lpt9.log", false}, {"/a", false}, {"a/", false},
      {"a//b", false},     {"a/./b", false},   {"a/../b", false},       {"", false},   {"a/b ", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ManifestRules::IsValidPath(text), valid) << '"' << text << '"';
}

TEST(ManifestRulesTest, VersionRule) {
  // Stricter than a component: at most 64 characters, and no space even inside. A dot may lead, as
  // in ".42", but not end it.
  const std::pair<std::string, bool> cases[] = {
      {"0.42.1", true},   {"1.0+build_7-rc", true}, {std::string(64, '1'), true}, {std::string(65, '1'), false},
      {"", false},        {".", false},             {"..", false},                {"1.", false},
      {"1 0", false},     {"prn", false},           {"Lpt3.1", false},            {"0.42/1", false},
      {".42", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ManifestRules::IsValidVersion(text), valid) << '"' << text << '"';
}

TEST(ManifestRulesTest, DeviceNamesAndFolding) {
  for (const char* name : {"con", "CON", "Con.txt", "lpt0.tar.gz", "com9", "AUX", "nul.", "PRN.x"}) {
    EXPECT_TRUE(ManifestRules::IsDeviceName(name)) << name;
  }
  // The com and lpt names need exactly one digit, so "com" and "com10" are plain names; ".con" has
  // nothing before its first dot.
  for (const char* name : {"console", "com", "com10", "lpt", "xaux", ".con", "co n"}) {
    EXPECT_FALSE(ManifestRules::IsDeviceName(name)) << name;
  }
  EXPECT_EQ(ManifestRules::Fold("ReadMe.TXT"), "readme.txt");
  EXPECT_EQ(ManifestRules::Fold("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // only ASCII letters fold
}

TEST(ManifestRulesTest, PathsMustBeUniqueIgnoringCase) {
  // The later entry's spelling comes first in the message: "a/b" then "A/c" gives "A" and "a". An
  // entry used as a directory is found in either order and ignoring case, and is quoted as the
  // longer path spells it: "a/b" with "A" names "a". A link counts as such an entry too. The limit
  // of 255 bytes holds for each name in a path, directories included.
  const std::pair<std::vector<ManifestEntry>, Refusal> cases[] = {
      {{File("Readme.txt"), File("README.txt")}, Invalid("two paths are \"README.txt\" ignoring case")},
      {{File("a"), File("a")}, Invalid("two paths are \"a\" ignoring case")},
      {{File("a/b"), File("A/c")}, Invalid("directories \"A\" and \"a\" differ only in case")},
      {{File("x/a/b"), File("x/A/c")}, Invalid("directories \"x/A\" and \"x/a\" differ only in case")},
      {{File("a/b/c"), File("a/B/d")}, Invalid("directories \"a/B\" and \"a/b\" differ only in case")},
      {{File("a"), File("a/b")}, Invalid("\"a/b\" passes through the entry \"a\"")},
      {{File("a/b"), File("A")}, Invalid("\"a/b\" passes through the entry \"a\"")},
      {{File("x/y/z"), Link("x/y", "z")}, Invalid("\"x/y/z\" passes through the entry \"x/y\"")},
      {{File("dir/lpt9.log")}, Invalid("path \"dir/lpt9.log\"")},
      {{File("a/b"), File("a/c"), File("a/d/e")}, Refusal{}},
      {{File(std::string(255, 'n'))}, Refusal{}},
      {{File(std::string(256, 'n'))}, Invalid("path \"" + std::string(256, 'n') +
                                              "\" has a name of more than 255 bytes, which no file system can hold")},
      {{File("a/" + std::string(300, 'd') + "/b")},
       Invalid("path \"a/" + std::string(300, 'd') + "/b\" has a name of more than 255 bytes, which no file system can hold")},
  };
  for (const auto& [entries, expected] : cases) {
    // The first entry is a regular file in each case, so the launch rule can't refuse the lists
    // that should pass.
    EXPECT_EQ(Check(entries, entries.front().Path), expected) << expected.Message;
  }
}

// A refusal quotes the manifest's own text: a NUL must not cut the message short nor a line break
// split the log line, so control characters are shown escaped.
TEST(ManifestRulesTest, RefusalsShowControlCharactersEscaped) {
  // "x" names no entry in the first four lists, yet the path is reported: paths are checked before
  // the launch. Of the two bad paths in the fourth list, the one listed first is quoted.
  const struct {
    std::vector<ManifestEntry> Entries;
    std::string Launch;
    std::string Detail;
  } cases[] = {
      {{File(std::string("a\0b", 3))}, "x", "path \"a\\u0000b\""},
      {{File("dir/evil\n[LAUNCHER] fine")}, "x", "path \"dir/evil\\u000A[LAUNCHER] fine\""},
      {{File("one\x01two")}, "x", "path \"one\\u0001two\""},
      {{File("del\x7F"), File("tab\tx")}, "x", "path \"del\\u007F\""},
      {{File("a")}, std::string("a\r\n", 3), "launch \"a\\u000D\\u000A\" isn't a file of the version"},
      {{File("a"), Link("l", std::string("b\0", 2))}, "a", "symlink \"l\" has the target \"b\\u0000\""},
  };
  for (const auto& c : cases) {
    const Refusal got = Check(c.Entries, c.Launch);
    EXPECT_EQ(got, Invalid(c.Detail)) << got.Message;
    // Looks for the raw bytes themselves. The length 5 is needed because the set starts with NUL:
    // without it the set would be empty and the search could never find anything.
    EXPECT_EQ(got.Message.find_first_of(std::string("\0\n\r\x01\x7F", 5)), std::string::npos);
  }
}

TEST(ManifestRulesTest, LaunchMustNameARegularFileExactly) {
  const std::vector<ManifestEntry> entries = {File("bin/game"), Link("run", "bin/game")};
  EXPECT_EQ(Check(entries, "bin/game"), Refusal{});
  // The launch is compared exactly, so another case fails here although two paths differing only
  // in case count as the same. A link and a directory fail as well, even when they exist.
  for (const char* launch : {"run", "Bin/game", "bin/Game", "bin", "bin/other", "", "/bin/game"}) {
    EXPECT_EQ(Check(entries, launch), Invalid("launch \"" + std::string(launch) + "\" isn't a file of the version"))
        << launch;
  }
}

struct LinkCase {
  const char* name;
  std::vector<ManifestEntry> entries;
  std::string detail;  // empty when every link resolves
};

TEST(ManifestRulesTest, LinksStayInsideTheRelease) {
  const std::vector<ManifestEntry> base = {File("lib/run.sh"), File("lib/data/x"), File("top")};
  // Appends the case's links to a copy of base. The directories lib and lib/data exist only
  // because files lie in them.
  const auto with = [&](std::vector<ManifestEntry> more) {
    std::vector<ManifestEntry> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A target is walked part by part from the link's own directory: "../lib/run.sh" in bin/run goes
  // from bin to the top, then to lib and run.sh. bin/x meets the link bin/lib on its way and goes
  // on from lib to data/x. An empty part is skipped after a directory but refused after a file. A
  // loop gets no message of its own: it runs out of the 32 links like a long chain. When the fault
  // lies in a link further on, the message still names the link being resolved.
  const LinkCase cases[] = {
      {"up and over", with({Link("bin/run", "../lib/run.sh")}), ""},
      {"to a directory", with({Link("bin/lib", "../lib")}), ""},
      {"through a directory link", with({Link("bin/lib", "../lib"), Link("bin/x", "lib/data/x")}), ""},
      {"empty and dot parts", with({Link("bin/run", "..//./lib/run.sh")}), ""},
      {"past the top", with({Link("bin/run", "../../x")}), "symlink \"bin/run\" leaves the version directory"},
      {"the version itself", with({Link("here", ".")}), "symlink \"here\" resolves to the version directory itself"},
      {"up to the version", with({Link("lib/up", "..")}), "symlink \"lib/up\" resolves to the version directory itself"},
      {"past a file", with({Link("bin/run", "../lib/run.sh/x")}), "symlink \"bin/run\" goes on past a file"},
      {"slash after a file", with({Link("bin/run", "../lib/run.sh/")}), "symlink \"bin/run\" goes on past a file"},
      {"other spelling", with({Link("bin/run", "../Lib/run.sh")}), "symlink \"bin/run\" spells \"lib\" as \"Lib\""},
      {"other spelling of a file", with({Link("bin/run", "../lib/Run.sh")}),
       "symlink \"bin/run\" spells \"lib/run.sh\" as \"lib/Run.sh\""},
      {"missing", with({Link("bin/run", "../lib/gone")}),
       "symlink \"bin/run\" names \"lib/gone\", which isn't in the version"},
      {"missing at the top", with({Link("run", "gone")}), "symlink \"run\" names \"gone\", which isn't in the version"},
      {"absolute", with({Link("run", "/lib/run.sh")}), "symlink \"run\" has an absolute or empty target"},
      {"empty", with({Link("run", "")}), "symlink \"run\" has an absolute or empty target"},
      {"bad component", with({Link("run", "lib/aux")}), "symlink \"run\" has the target \"lib/aux\""},
      {"bad component through a link", with({Link("a", "b"), Link("b", "lib/x:y")}),
       "symlink \"a\" has the target \"lib/x:y\""},
      {"to itself", with({Link("loop", "loop")}), "symlink \"loop\" follows more than 32 links"},
      {"two at each other", with({Link("a", "b"), Link("b", "a")}), "symlink \"a\" follows more than 32 links"},
      {"past a file through a link", with({Link("f", "top"), Link("g", "f/x")}), "symlink \"g\" goes on past a file"},
      {"a link's fault names the outer link", with({Link("a", "b"), Link("b", "../x")}),
       "symlink \"a\" leaves the version directory"},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(Check(c.entries, "top"), c.detail.empty() ? Refusal{} : Invalid(c.detail)) << c.name;
  }
}

// n links in one chain: l1 -> l2 -> ... -> ln -> top.
std::vector<ManifestEntry> Chain(int n) {
  std::vector<ManifestEntry> entries = {File("top")};
  for (int i = 1; i <= n; ++i) {
    // Chain(3) gives l1 -> l2, l2 -> l3 and l3 -> top, listed after the file itself.
    entries.push_back(Link("l" + std::to_string(i), i == n ? "top" : "l" + std::to_string(i + 1)));
  }
  return entries;
}

TEST(ManifestRulesTest, AChainHoldsAtMost32Links) {
  // The link being resolved counts as the first: in a chain of 32, l1 uses l1 to l32, exactly the
  // limit, and one more link goes past it.
  EXPECT_EQ(Check(Chain(32), "top"), Refusal{});
  EXPECT_EQ(Check(Chain(33), "top"), Invalid("symlink \"l1\" follows more than 32 links"));
  // Listed from the end of the chain, the walks already done must not stretch the budget.
  std::vector<ManifestEntry> backwards = Chain(33);
  // Starts after the file, so only the links turn round: l33 comes first and l1 last. l2 still
  // resolves with 32 links, so l1 is the one refused.
  std::reverse(backwards.begin() + 1, backwards.end());
  EXPECT_EQ(Check(backwards, "top"), Invalid("symlink \"l1\" follows more than 32 links"));
  // Links taken one after another in one target count together.
  std::vector<ManifestEntry> wide = {File("d/top")};
  std::string target;
  for (int i = 1; i <= 32; ++i) {
    wide.push_back(Link("s" + std::to_string(i), "d"));
    // Each piece enters d through a link and climbs back to the top, so it spends one link: 32
    // pieces and w itself make 33.
    target += "s" + std::to_string(i) + "/../";
  }
  wide.push_back(Link("w", target + "d/top"));
  EXPECT_EQ(Check(wide, "d/top"), Invalid("symlink \"w\" follows more than 32 links"));
  wide.pop_back();
  // Cutting the target at "s2/" drops the piece "s1/../", which leaves 31 links and w itself,
  // exactly 32.
  wide.push_back(Link("w", target.substr(target.find("s2/")) + "d/top"));
  EXPECT_EQ(Check(wide, "d/top"), Refusal{});
}

TEST(ManifestRulesTest, ALongChainFarFromTheBudgetIsStillRefusedQuickly) {
  // 100 000 links in one chain: each resolution stops at the budget instead of walking it all.
  EXPECT_EQ(Check(Chain(100'000), "top"), Invalid("symlink \"l1\" follows more than 32 links"));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
