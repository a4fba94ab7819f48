/*
 * Checks the way from payload bytes to a Manifest and the check made on it afterwards. The tests
 * of refusals mostly take ManifestSigner's sample payload, change it and compare the whole
 * Refusal, so the kind, the wording and the precedence of the checks are all fixed here.
 * Manifest::Parse gets the bytes alone; the wanted channel and the current time reach only
 * Manifest::CheckFor, which takes a manifest already parsed. Where the spelling of a number
 * matters, a test edits the text, since a tree would write the number back in its own form.
 */
#include "launcher/core/updates/Manifest.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/launcher/core/updates/ManifestTesting.h"
#include "tests/support/ManifestSigner.h"

namespace velkorand::launcher::core::updates {
namespace {

using tests::ManifestSigner;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Takes text rather than a tree, so that a test can feed in what no tree would write, such as
// broken JSON or 1e3.
Manifest ParseText(const std::string& text) { return Manifest::Parse(ManifestSigner::Bytes(text)); }
Manifest ParseDocument(const ordered_json& payload) { return ParseText(ManifestSigner::Text(payload)); }

// The manifest is dropped; an empty Refusal means the payload was accepted.
Refusal RefusalOfPayload(const ordered_json& payload) {
  return RefusalOf([&] { ParseDocument(payload); });
}

Refusal Invalid(const std::string& detail) {
  return Refused(ManifestRefusal::Invalid, "the manifest is invalid: " + detail);
}

// Gives a reference into the payload, so a change made through it changes the payload. Take it
// anew after adding a member further up: ordered_json keeps members in a vector, which may move
// them as it grows. A missing name is inserted by operator[] instead of failing, so the payload
// must already have this platform.
ordered_json& GameFiles(ordered_json& payload) { return payload["platforms"]["linux-x64"]["game"]["files"]; }

TEST(ManifestTest, ReadsEveryRecordOfThePayload) {
  const std::string text = ManifestSigner::Text(ManifestSigner::SamplePayload("beta", 12, "2026-03-01T12:00:00.5Z"));
  const Manifest manifest = ParseText(text);
  // The manifest must hold the very bytes it was parsed from.
  EXPECT_EQ(manifest.Payload, ManifestSigner::Bytes(text));
  EXPECT_EQ(manifest.Channel, "beta");
  EXPECT_EQ(manifest.Sequence, 12);
  // Sortable writes whole seconds, so the half second is dropped.
  EXPECT_EQ(Manifest::Sortable(manifest.Expires), "2026-03-01 12:00:00Z");
  ASSERT_EQ(manifest.Platforms.size(), 1u);
  const PlatformRelease& release = manifest.Platforms.at("linux-x64");
  EXPECT_EQ(release.MinLauncherBuild, 1);
  EXPECT_EQ(release.Launcher.Build, 38);
  EXPECT_EQ(release.Launcher.Launch, "velkorand-launcher");
  EXPECT_EQ(release.Game.Version, "0.42.1");
  EXPECT_EQ(release.Game.Launch, "Velkorand.x86_64");
  // ASSERT rather than EXPECT, because the lines below index into the list and would run past the
  // end of a shorter one.
  ASSERT_EQ(release.Game.Files.size(), 2u);
  const ManifestEntry& start = release.Game.Files[0];
  EXPECT_EQ(start.Path, "Velkorand.x86_64");
  EXPECT_EQ(start.Size, 10);
  EXPECT_TRUE(start.Exec);
  EXPECT_FALSE(start.IsSymlink());
  ASSERT_EQ(start.Chunks.size(), 2u);
  // The chunks add up to the file's size, 7 + 3 = 10; a file whose chunks don't is refused.
  EXPECT_EQ(start.Chunks[0].Size, 7);
  EXPECT_EQ(start.Chunks[1].Size, 3);
  EXPECT_EQ(start.Chunks[0].Sha256.size(), 64u);
  EXPECT_FALSE(release.Game.Files[1].Exec);
  EXPECT_EQ(ParseText(text), manifest);
}

TEST(ManifestTest, ReadsLinksAndIgnoresUnknownMembers) {
  ordered_json payload = ManifestSigner::SamplePayload();
  // Unknown members are added at three levels, the payload, the platform and a file entry, and
  // none of them may cause a refusal.
  payload["extra"] = {{"anything", true}};
  payload["platforms"]["linux-x64"]["future"] = 1;
  GameFiles(payload)[0]["mode"] = "0755";
  GameFiles(payload).push_back(ManifestSigner::LinkEntry("run", "Velkorand.x86_64"));
  const Manifest manifest = ParseDocument(payload);
  const ManifestEntry& link = manifest.Platforms.at("linux-x64").Game.Files.back();
  // Only the path and the target come from the entry; the other fields stay at zero, empty or
  // false, since a link may not carry them.
  EXPECT_EQ(link, (ManifestEntry{"run", 0, "", false, {}, "Velkorand.x86_64"}));
  EXPECT_TRUE(link.IsSymlink());
}

TEST(ManifestTest, ReadsTheSchemaBeforeAnythingElse) {
  EXPECT_EQ(RefusalOf([] { ParseText(R"({"schema":2})"); }),
            Refused(ManifestRefusal::UnknownSchema, "manifest schema 2 is unknown to this launcher"));
  // The channel is of the wrong kind as well, but the other members aren't judged until the schema
  // has passed.
  EXPECT_EQ(RefusalOf([] { ParseText(R"({"schema":0,"channel":5})"); }),
            Refused(ManifestRefusal::UnknownSchema, "manifest schema 0 is unknown to this launcher"));
  EXPECT_EQ(RefusalOf([] { ParseText(R"({"channel":"live"})"); }), Invalid("schema is missing or not Number"));
  EXPECT_EQ(RefusalOf([] { ParseText(R"({"schema":"1"})"); }), Invalid("schema is missing or not Number"));
  // 1.0 is a number, so it passes the check of the kind and fails the next one; the string "1"
  // above already fails the first.
  EXPECT_EQ(RefusalOf([] { ParseText(R"({"schema":1.0})"); }), Invalid("schema isn't a whole number from 0"));
  EXPECT_EQ(RefusalOf([] { ParseText("not json"); }), Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
}

TEST(ManifestTest, SequenceIsAWholeNumberFrom0) {
  // The largest accepted value is 2^63 - 1. The next one up would still fit an unsigned 64-bit
  // integer but is refused, as is 2^64, which fits neither. 1e3 and 1.0 are whole in value and
  // refused for their spelling.
  const std::pair<std::string, bool> cases[] = {
      {"0", true},     {"9223372036854775807", true}, {"-1", false},   {"1.5", false},
      {"1e3", false},  {"1.0", false},                {"9223372036854775808", false},
      {"18446744073709551616", false},                 {"\"5\"", false}};
  for (const auto& [number, accepted] : cases) {
    // 777 marks the place in the text. Replacing it there keeps the spelling under test, which a
    // tree would lose: 1e3 would be written as 1000.0.
    std::string text = ManifestSigner::Text(ManifestSigner::SamplePayload("live", 777));
    text.replace(text.find("777"), 3, number);
    const Refusal refusal = RefusalOf([&] { ParseText(text); });
    if (accepted) {
      EXPECT_EQ(refusal, Refusal{}) << number;
    } else if (number.front() == '"') {
      // The case that starts with a quote is a string, so it fails on its kind before its value is
      // looked at.
      EXPECT_EQ(refusal, Invalid("sequence is missing or not Number")) << number;
    } else {
      EXPECT_EQ(refusal, Invalid("sequence isn't a whole number from 0")) << number;
    }
  }
}

TEST(ManifestTest, ExpiryIsAUtcTimeEndingInZ) {
  // The fraction may be left out or have 1 to 9 digits. An offset of +00:00 names the same instant
  // as Z and is refused all the same. The date must exist: 29 February passes in 2024 but not in
  // 2023. Hour 24 and second 60 are refused. The plus signs in "+026" and ".+5" stand where a
  // digit must, which a lenient number reader would let through.
  const std::pair<const char*, bool> cases[] = {
      {"2026-03-01T12:00:00Z", true},
      {"2026-03-01T12:00:00.5Z", true},
      {"2026-03-01T12:00:00.123456789Z", true},
      {"2024-02-29T23:59:59Z", true},
      {"0001-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59.9999999Z", true},
      {"2026-03-01T12:00:00.Z", false},
      {"2026-03-01T12:00:00.1234567890Z", false},
      {"2026-03-01T12:00:00+00:00", false},
      {"2026-03-01T12:00:00z", false},
      {"2026-03-01T12:00:00", false},
      {"2026-03-01 12:00:00Z", false},
      {"2026-3-01T12:00:00Z", false},
      {"2026-03-01T12:00:00.5 Z", false},
      {"2026-03-01T12:00:00.+5Z", false},
      {"2023-02-29T00:00:00Z", false},
      {"2026-04-31T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"0000-01-01T00:00:00Z", false},
      {"2026-03-01T24:00:00Z", false},
      {"2026-03-01T23:60:00Z", false},
      {"2026-03-01T23:59:60Z", false},
      {"+026-03-01T12:00:00Z", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) {
    const Refusal refusal = RefusalOf([&] { Manifest::ParseExpires(text); });
    // The message quotes the text as given, even when it is empty.
    const Refusal expected =
        accepted ? Refusal{} : Invalid("expires \"" + std::string(text) + "\" isn't an RFC 3339 UTC time ending in Z");
    EXPECT_EQ(refusal, expected) << text;
  }
  // The payload's member goes through the same rule.
  EXPECT_EQ(RefusalOfPayload(ManifestSigner::SamplePayload("live", 1, "2026-03-01T12:00:00+00:00")),
            Invalid("expires \"2026-03-01T12:00:00+00:00\" isn't an RFC 3339 UTC time ending in Z"));
}

TEST(ManifestTest, ExpiryKeeps100NanosecondSteps) {
  const Manifest::Time whole = Manifest::ParseExpires("2026-03-01T12:00:00Z");
  EXPECT_EQ(whole.time_since_epoch(), std::chrono::sys_days(std::chrono::year(2026) / 3 / 1).time_since_epoch() + 12h);
  // A tick is 100 ns, so half a second is 5 000 000 ticks.
  EXPECT_EQ(Manifest::ParseExpires("2026-03-01T12:00:00.5Z") - whole, Manifest::Ticks(5'000'000));
  // Digits past the seventh are cut off, not rounded: 0.123456789 s is 1 234 567.89 ticks and
  // gives 1 234 567, where rounding would give 1 234 568.
  EXPECT_EQ(Manifest::ParseExpires("2026-03-01T12:00:00.123456789Z") - whole, Manifest::Ticks(1'234'567));
  EXPECT_EQ(Manifest::ParseExpires("2026-03-01T12:00:00.0000001Z") - whole, Manifest::Ticks(1));
  // Both ends of the accepted range must survive the round trip. A signed 64-bit count of
  // nanoseconds reaches only about 292 years either side of 1970, while one of 100 ns steps
  // reaches some 29 000.
  EXPECT_EQ(Manifest::Sortable(Manifest::ParseExpires("9999-12-31T23:59:59.9999999Z")), "9999-12-31 23:59:59Z");
  EXPECT_EQ(Manifest::Sortable(Manifest::ParseExpires("0001-01-01T00:00:00Z")), "0001-01-01 00:00:00Z");
}

struct EntryCase {
  const char* name;
  // Gets the game's files array, with the launch file at index 0 and data/Velkorand.pck at index
  // 1.
  std::function<void(ordered_json& files)> change;
  std::string detail;  // empty when the payload stays valid
};

TEST(ManifestTest, ReadsEntriesAndChunksStrictly) {
  const std::string path = "data/Velkorand.pck";
  // Changes to a file hit f[1], since the launch path names f[0]. The chunks of f[1] hold 11
  // bytes, so a size of 12 or 0 breaks the sum. 67108864 is 64 * 1024 * 1024: that many bytes pass
  // in one chunk, and one more doesn't. A chunk's own size is judged before the sum: a chunk set
  // to 0 bytes is reported as such, though the sum is then wrong too. The limit on names leaves
  // out the directory: 251 letters and ".pck" make 255.
  const EntryCase cases[] = {
      {"entry not an object", [](ordered_json& f) { f.push_back(5); }, "a file entry isn't an object"},
      {"path missing", [](ordered_json& f) { f[1].erase("path"); }, "path is missing or not String"},
      {"size missing", [](ordered_json& f) { f[1].erase("size"); }, "size is missing or not Number"},
      {"sha256 upper case", [](ordered_json& f) { f[1]["sha256"] = std::string(64, 'A'); }, "sha256 isn't lowercase hex"},
      {"sha256 63 digits", [](ordered_json& f) { f[1]["sha256"] = std::string(63, 'a'); }, "sha256 isn't 64 hex digits"},
      {"sha256 65 digits", [](ordered_json& f) { f[1]["sha256"] = std::string(65, 'a'); }, "sha256 isn't 64 hex digits"},
      {"sha256 not hex", [](ordered_json& f) { f[1]["sha256"] = std::string(63, 'a') + "g"; }, "sha256 isn't lowercase hex"},
      {"exec a string", [](ordered_json& f) { f[1]["exec"] = "yes"; }, "exec isn't true or false"},
      {"exec null", [](ordered_json& f) { f[1]["exec"] = nullptr; }, "exec isn't true or false"},
      {"exec false", [](ordered_json& f) { f[1]["exec"] = false; }, ""},
      {"chunks missing", [](ordered_json& f) { f[1].erase("chunks"); }, "chunks is missing or not Array"},
      {"chunk not an object", [](ordered_json& f) { f[1]["chunks"].push_back("x"); },
       "a chunk of data/Velkorand.pck isn't an object"},
      {"chunk of 0 bytes", [](ordered_json& f) { f[1]["chunks"][0]["size"] = 0; },
       "a chunk of data/Velkorand.pck is 0 bytes (1 to 67108864)"},
      {"chunk of 64 MiB and one byte", [](ordered_json& f) { f[1] = ManifestSigner::FileEntry("data/Velkorand.pck", {67108865}); },
       "a chunk of data/Velkorand.pck is 67108865 bytes (1 to 67108864)"},
      {"chunk of 64 MiB", [](ordered_json& f) { f[1] = ManifestSigner::FileEntry("data/Velkorand.pck", {67108864, 1}); }, ""},
      {"chunk size negative", [](ordered_json& f) { f[1]["chunks"][0]["size"] = -1; }, "size isn't a whole number from 0"},
      {"chunk hash missing", [](ordered_json& f) { f[1]["chunks"][0].erase("sha256"); }, "sha256 is missing or not String"},
      {"chunks short of the size", [](ordered_json& f) { f[1]["size"] = 12; },
       "data/Velkorand.pck's chunks sum to 11 bytes, not its size 12"},
      {"empty file with no chunks", [](ordered_json& f) { f[1] = ManifestSigner::FileEntry("data/Velkorand.pck", {}); }, ""},
      {"empty file with a chunk", [](ordered_json& f) { f[1]["size"] = 0; },
       "data/Velkorand.pck's chunks sum to 11 bytes, not its size 0"},
      {"link with a size", [](ordered_json& f) { f.push_back({{"path", "l"}, {"symlink", "data"}, {"size", 0}}); },
       "l is a symlink with a size"},
      {"link with exec and a hash", [](ordered_json& f) {
         // exec stands before sha256 in the document, but sha256 is reported: the members a link
         // may not have are looked up in a fixed order. Their presence is enough, whatever they
         // hold, as the size of 0 and the empty chunks array in the neighbouring cases show.
         f.push_back({{"path", "l"}, {"exec", false}, {"symlink", "data"}, {"sha256", std::string(64, 'a')}}); },
       "l is a symlink with a sha256"},
      {"link with chunks", [](ordered_json& f) { f.push_back({{"path", "l"}, {"symlink", "data"}, {"chunks", ordered_json::array()}}); },
       "l is a symlink with a chunks"},
      {"link with exec", [](ordered_json& f) { f.push_back({{"path", "l"}, {"symlink", "data"}, {"exec", true}}); },
       "l is a symlink with a exec"},
      {"link target a number", [](ordered_json& f) { f.push_back({{"path", "l"}, {"symlink", 5}}); },
       "symlink is missing or not String"},
      {"link target null", [](ordered_json& f) { f.push_back({{"path", "l"}, {"symlink", nullptr}}); },
       "symlink is missing or not String"},
      {"file name of 255 bytes", [](ordered_json& f) { f[1]["path"] = "data/" + std::string(251, 'n') + ".pck"; }, ""},
      {"file name of 256 bytes", [](ordered_json& f) { f[1]["path"] = "data/" + std::string(252, 'n') + ".pck"; },
       "path \"data/" + std::string(252, 'n') + ".pck\" has a name of more than 255 bytes, which no file system can hold"},
      {"folder name of 256 bytes", [](ordered_json& f) { f[1]["path"] = std::string(256, 'd') + "/Velkorand.pck"; },
       "path \"" + std::string(256, 'd') + "/Velkorand.pck\" has a name of more than 255 bytes, which no file system can hold"},
  };
  (void)path;
  for (const EntryCase& c : cases) {
    // A fresh sample for each case, so that one change can't carry over into the next.
    ordered_json payload = ManifestSigner::SamplePayload();
    c.change(GameFiles(payload));
    EXPECT_EQ(RefusalOfPayload(payload), c.detail.empty() ? Refusal{} : Invalid(c.detail)) << c.name;
  }
}

TEST(ManifestTest, ReadsEveryPlatformAndTheirMembers) {
  const std::pair<std::function<void(ordered_json&)>, std::string> cases[] = {
      {[](ordered_json& p) { p["platforms"] = ordered_json::array(); }, "platforms is missing or not Object"},
      {[](ordered_json& p) { p.erase("channel"); }, "channel is missing or not String"},
      {[](ordered_json& p) { p["platforms"]["linux-x64"].erase("min_launcher_build"); },
       "min_launcher_build is missing or not Number"},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["launcher"] = "x"; }, "launcher is missing or not Object"},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["launcher"]["build"] = -38; }, "build isn't a whole number from 0"},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["game"]["version"] = ".."; }, "version \"..\""},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["game"]["version"] = "COM1"; }, "version \"COM1\""},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["game"].erase("launch"); }, "launch is missing or not String"},
      {[](ordered_json& p) { p["platforms"]["linux-x64"]["launcher"]["launch"] = "missing"; },
       "launch \"missing\" isn't a file of the version"},
      // One bad release on another platform refuses the manifest here too.
      {[](ordered_json& p) {
         p["platforms"]["windows-x64"] = p["platforms"]["linux-x64"];
         // The first file is also the launch file, so its new name leaves the launch path without
         // a file as well; the path is checked first and gets reported. linux-x64 stays valid, so
         // the refusal can come only from windows-x64.
         p["platforms"]["windows-x64"]["game"]["files"][0]["path"] = "aux.dat";
       },
       "path \"aux.dat\""},
  };
  for (const auto& [change, detail] : cases) {
    ordered_json payload = ManifestSigner::SamplePayload();
    change(payload);
    EXPECT_EQ(RefusalOfPayload(payload), Invalid(detail)) << detail;
  }
  ordered_json empty = ManifestSigner::SamplePayload();
  // A manifest without platforms is valid as long as the member is an object; the empty array in
  // the first case above is refused.
  empty["platforms"] = ordered_json::object();
  EXPECT_TRUE(ParseDocument(empty).Platforms.empty());
}

// The payload is read in one pass, but what it is refused for follows the reading order
// (schema, channel, sequence, expiry, then each platform), never the order of the document; values
// of every kind in ignored members, and in members read only later, are skipped or kept alike.
TEST(ManifestTest, TheOrderOfTheChecksIsNotTheOrderOfTheDocument) {
  // Holds a value of each JSON kind, nested ones included, for the members that must be skipped.
  const ordered_json anything = ordered_json::array({nullptr, true, false, 1, -2.5, "x", ordered_json::object(),
                                                     ordered_json::array({nullptr, ordered_json::object({{"a", nullptr}})})});
  // ordered_json writes members in the order they were added, so in the text the platforms come
  // before the schema that must be judged first.
  ordered_json reordered = ordered_json::object();
  reordered["ignored"] = anything;
  reordered["platforms"] = ManifestSigner::SamplePayload()["platforms"];
  reordered["platforms"]["linux-x64"]["future"] = anything;
  GameFiles(reordered)[0]["mode"] = anything;
  GameFiles(reordered)[0]["chunks"][0]["note"] = nullptr;
  reordered["expires"] = "2099-01-01T00:00:00Z";
  reordered["sequence"] = 4;
  reordered["channel"] = "live";
  reordered["schema"] = 1;
  const Manifest manifest = ParseDocument(reordered);
  EXPECT_EQ(manifest.Sequence, 4);
  EXPECT_EQ(manifest.Platforms.at("linux-x64").Game.Files.size(), 2u);
  EXPECT_EQ(manifest.Platforms.at("linux-x64").Game.Files[0].Chunks.size(), 2u);

  // Where a payload has two faults, the expected one is what the reading order reaches first: the
  // null entry lies earlier in the text than the schema or the sequence, and yet it gives way to
  // them.
  const std::pair<std::function<void(ordered_json&)>, Refusal> cases[] = {
      // A later schema is still read first.
      {[](ordered_json& p) { p["schema"] = 2; GameFiles(p).push_back(nullptr); },
       Refused(ManifestRefusal::UnknownSchema, "manifest schema 2 is unknown to this launcher")},
      {[](ordered_json& p) { p["sequence"] = nullptr; GameFiles(p).push_back(nullptr); },
       Invalid("sequence is missing or not Number")},
      {[](ordered_json& p) { GameFiles(p).push_back(nullptr); }, Invalid("a file entry isn't an object")},
      {[](ordered_json& p) { GameFiles(p).push_back(true); }, Invalid("a file entry isn't an object")},
      // The first faulty entry decides, and the release's own members come before its entries.
      {[](ordered_json& p) {
         GameFiles(p).push_back(ordered_json::array());
         GameFiles(p).push_back(nullptr);
       },
       Invalid("a file entry isn't an object")},
      {[](ordered_json& p) {
         GameFiles(p)[0]["size"] = nullptr;
         // launch belongs to the game release itself and is judged before the entries, so the bad
         // size in the first one goes unreported.
         p["platforms"]["linux-x64"]["game"]["launch"] = nullptr;
       },
       Invalid("launch is missing or not String")},
      {[](ordered_json& p) {
         GameFiles(p)[0]["size"] = nullptr;
         // The launcher release is judged before the game, so its build wins over a bad entry of
         // the game.
         p["platforms"]["linux-x64"]["launcher"]["build"] = nullptr;
       },
       Invalid("build is missing or not Number")},
      // The launcher release with its rules comes before the game's version.
      {[](ordered_json& p) {
         p["platforms"]["linux-x64"]["game"]["version"] = "..";
         // Both values are strings and fail only on the rules for their content. The launcher is
         // finished, rules included, before the game's version is judged, so ".." goes unreported.
         p["platforms"]["linux-x64"]["launcher"]["launch"] = "missing";
       },
       Invalid("launch \"missing\" isn't a file of the version")},
      {[](ordered_json& p) { GameFiles(p)[1]["chunks"][0] = nullptr; },
       Invalid("a chunk of data/Velkorand.pck isn't an object")},
      {[](ordered_json& p) { GameFiles(p)[1]["path"] = nullptr; }, Invalid("path is missing or not String")},
  };
  for (const auto& [change, expected] : cases) {
    // Copies the reordered payload, not the sample, so that each case has its schema after the
    // platforms.
    ordered_json payload = reordered;
    change(payload);
    EXPECT_EQ(RefusalOfPayload(payload), expected) << payload.dump().substr(0, 80);
  }
}

TEST(ManifestTest, ChecksChannelThenExpiry) {
  const Manifest manifest = ParseDocument(ManifestSigner::SamplePayload("beta", 1, "2026-03-01T12:00:00Z"));
  const std::chrono::system_clock::time_point expiry = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 12h;
  // The moment of expiry itself is still accepted; the manifest has expired only after it.
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(manifest, "beta", expiry); }), Refusal{});
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(manifest, "beta", expiry - 1h); }), Refusal{});
  const Refusal expired = Refused(ManifestRefusal::Expired, "the manifest expired at 2026-03-01 12:00:00Z");
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(manifest, "beta", expiry + 1s); }), expired);
  // 1 ns is less than one tick of 100 ns, so the current time must not be cut down to ticks before
  // the comparison: it would then equal the expiry and pass.
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(manifest, "beta", expiry + 1ns); }), expired);
  // The time has passed here too, but the channel is checked first. Its case counts, so Beta isn't
  // beta.
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(manifest, "Beta", expiry + 1s); }),
            Refused(ManifestRefusal::WrongChannel, "asked for channel Beta, got beta"));
  // The far future fits.
  const Manifest lasting = ParseDocument(ManifestSigner::SamplePayload("live", 1, "9999-12-31T23:59:59Z"));
  // Year 9999 lies some 8000 years past 1970, more than a 64-bit count of nanoseconds holds, so on
  // a clock with such steps the expiry must not be converted to them for the comparison.
  EXPECT_EQ(RefusalOf([&] { Manifest::CheckFor(lasting, "live", std::chrono::system_clock::now()); }), Refusal{});
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
