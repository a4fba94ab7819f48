/*
 * Puts signed manifests through ManifestAcceptance and checks which are accepted and in what words
 * the others are refused. The fixture signs with a key of its own, trusts that key alone and
 * judges expiry against one fixed time. A refusal arrives as an exception, which RefusalOfAccept
 * turns into a value to compare. What was accepted before goes back in as a SeenManifest, taken
 * from the manifest itself or from a SequenceStore opened a second time.
 */
#include "launcher/core/updates/ManifestAcceptance.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/SequenceStore.h"
#include "tests/launcher/core/updates/ManifestTesting.h"
#include "tests/support/ManifestSigner.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

using tests::ManifestSigner;
using namespace std::chrono_literals;

// Noon UTC on 1 March 2026, fixed so that the results don't depend on the day the tests run.
// Expiry times below are set around it: 12:00:00Z is this very instant, 11:59:59Z lies one second
// before it.
const std::chrono::system_clock::time_point Now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 12h;

class ManifestAcceptanceTest : public ::testing::Test {
 protected:
  Manifest Accept(const std::string& envelope, const std::string& channel = "live",
                  const std::optional<SeenManifest>& seen = std::nullopt) {
    return ManifestAcceptance::Accept(ManifestSigner::Bytes(envelope), trusted_, channel, Now, seen);
  }
  // An accepted manifest gives an empty Refusal, so comparing with Refusal{} asserts acceptance.
  Refusal RefusalOfAccept(const std::string& envelope, const std::string& channel = "live",
                          const std::optional<SeenManifest>& seen = std::nullopt) {
    return RefusalOf([&] { Accept(envelope, channel, seen); });
  }
  std::string Signed(const nlohmann::ordered_json& payload) {
    return ManifestSigner::SignedEnvelope(ManifestSigner::Text(payload), {key_});
  }

  // gtest builds a new fixture for each test, so each test has its own key pair. It stands before
  // trusted_, which is initialised from it: members are initialised in the order of declaration.
  ManifestSigner::Key key_ = ManifestSigner::Generate();
  std::vector<TrustedKey> trusted_ = {key_.Trusted()};
};

TEST_F(ManifestAcceptanceTest, AcceptsASignedCurrentManifestForItsChannel) {
  // The manifest expires at exactly Now and still passes: the expiry instant itself counts as
  // valid.
  const nlohmann::ordered_json payload = ManifestSigner::SamplePayload("live", 5, "2026-03-01T12:00:00Z");
  const Manifest manifest = Accept(Signed(payload));
  EXPECT_EQ(manifest.Payload, ManifestSigner::Bytes(ManifestSigner::Text(payload)));
  EXPECT_EQ(manifest.Sequence, 5);
  EXPECT_TRUE(manifest.Platforms.contains("linux-x64"));
  // The same manifest again, as recorded, is accepted; so is a higher sequence.
  EXPECT_EQ(Accept(Signed(payload), "live", SequenceRule::Seen(manifest)), manifest);
  EXPECT_EQ(RefusalOfAccept(Signed(ManifestSigner::SamplePayload("live", 6, "2026-03-01T12:00:00Z")), "live",
                            SequenceRule::Seen(manifest)),
            Refusal{});
}

TEST_F(ManifestAcceptanceTest, StopsAtTheFirstCheckThatFails) {
  const SeenManifest seen{9, std::string(64, '0')};
  // Breaks three rules at once: channel beta where live is asked for, an expiry one second before
  // Now, and sequence 3 below the recorded 9. The calls below mend one fault at a time, which
  // shows the order of the checks: signature, JSON, channel, expiry, sequence.
  const nlohmann::ordered_json stale = ManifestSigner::SamplePayload("beta", 3, "2026-03-01T11:59:59Z");
  // Unsigned: nothing of the payload is looked at.
  const std::string forged = ManifestSigner::SignedEnvelope(ManifestSigner::Text(stale), {ManifestSigner::Generate()});
  EXPECT_EQ(RefusalOfAccept(forged, "live", seen).Kind, ManifestRefusal::NoTrustedSignature);
  EXPECT_EQ(RefusalOfAccept(ManifestSigner::SignedEnvelope("{", {key_})),
            Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  // A signed payload that repeats a name and then breaks off is no JSON: the syntax fault wins.
  EXPECT_EQ(RefusalOfAccept(ManifestSigner::SignedEnvelope(R"({"schema":1,"schema":1,)", {key_})),
            Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  EXPECT_EQ(RefusalOfAccept(ManifestSigner::SignedEnvelope(R"({"schema":1,"schema":1})", {key_})),
            Refused(ManifestRefusal::Malformed, "the manifest isn't one JSON object with unique keys"));
  // Whatever follows the document, a NUL byte included, makes it no JSON: in the signed payload
  // and in the envelope around it.
  const std::string current = ManifestSigner::Text(ManifestSigner::SamplePayload("live", 9, "2026-03-02T00:00:00Z"));
  // The NUL is built with a count because a literal read as a C string would end at it. The
  // signature covers the added bytes, so it verifies and the payload is at fault.
  EXPECT_EQ(RefusalOfAccept(ManifestSigner::SignedEnvelope(current + std::string(1, '\0') + "{}", {key_})),
            Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  EXPECT_EQ(RefusalOfAccept(ManifestSigner::SignedEnvelope(current, {key_}) + std::string(1, '\0') + "x"),
            Refused(ManifestRefusal::Malformed, "the manifest envelope isn't JSON"));
  EXPECT_EQ(RefusalOfAccept(Signed(stale), "live", seen),
            Refused(ManifestRefusal::WrongChannel, "asked for channel live, got beta"));
  EXPECT_EQ(RefusalOfAccept(Signed(stale), "beta", seen),
            Refused(ManifestRefusal::Expired, "the manifest expired at 2026-03-01 11:59:59Z"));
  EXPECT_EQ(RefusalOfAccept(Signed(ManifestSigner::SamplePayload("beta", 3, "2026-03-02T00:00:00Z")), "beta", seen),
            Refused(ManifestRefusal::OlderSequence,
                    "sequence 3 is lower than 9, accepted before: the manifest may have been replayed"));
}

// A number beyond the range of a double is JSON: a correctly signed manifest that holds one
// where a whole number belongs is invalid in that member's own words, and one in an ignored
// member does no harm. Words in the text never decide what kind of fault it is.
TEST_F(ManifestAcceptanceTest, ValidJsonIsRefusedOnlyByTheMembersOwnRules) {
  const std::string nines(400, '9');
  const std::string current = ManifestSigner::Text(ManifestSigner::SamplePayload("live", 777, "2026-03-02T00:00:00Z"));
  // Edits the text first and signs afterwards, so the signature holds and only the changed member
  // can be at fault. Just the first match is replaced; a fragment that isn't found makes replace
  // throw, so the test can't pass on an unchanged manifest.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = current;
    text.replace(text.find(from), from.size(), to);
    return ManifestSigner::SignedEnvelope(text, {key_});
  };
  const auto invalid = [](const std::string& detail) {
    return Refused(ManifestRefusal::Invalid, "the manifest is invalid: " + detail);
  };
  const struct {
    std::string Envelope;
    Refusal Expected;
  } cases[] = {
      {with("777", "1e400"), invalid("sequence isn't a whole number from 0")},
      {with("777", nines), invalid("sequence isn't a whole number from 0")},
      {with("777", "-1E+400"), invalid("sequence isn't a whole number from 0")},
      {with("\"min_launcher_build\":1", "\"min_launcher_build\":1e400"),
       invalid("min_launcher_build isn't a whole number from 0")},
      {with("\"size\":7", "\"size\":" + nines), invalid("size isn't a whole number from 0")},
      {with("\"schema\":1", "\"schema\":1e400"), invalid("schema isn't a whole number from 0")},
      {with("{\"schema\":1", "{\"ignored\":[1e400,-1e400," + nines + "],\"schema\":1"), Refusal{}},
      {with("\"channel\":\"live\"", "\"channel\":\"surrogate\x01\""),
       Refused(ManifestRefusal::Malformed, "the manifest isn't JSON")},
      {with("\"channel\":\"live\"", "\"channel\":\"\\\\ud800\""),
       Refused(ManifestRefusal::WrongChannel, "asked for channel live, got \\ud800")},
      {with("\"channel\":\"live\"", "\"channel\":\"\\ud800\""), invalid("channel isn't valid text")},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOfAccept(c.Envelope), c.Expected) << c.Envelope.substr(0, 60);
}

TEST_F(ManifestAcceptanceTest, TheReleaseKeysAcceptWhatTheDevelopmentKeysSign) {
  const std::string payload = ManifestSigner::Text(ManifestSigner::SamplePayload("live", 1, "2026-03-01T12:00:00Z"));
  const std::vector<TrustedKey> release = BuiltInKeys::Release();
  for (const ManifestSigner::Key& key : {ManifestSigner::DevPrimary(), ManifestSigner::DevBackup()}) {
    const std::string envelope = ManifestSigner::SignedEnvelope(payload, {key});
    EXPECT_EQ(ManifestAcceptance::Accept(ManifestSigner::Bytes(envelope), release, "live", Now, std::nullopt).Sequence, 1);
  }
}

// The installer's road: what the store remembers of one accepted manifest refuses a replay of an
// older one and a changed one under the same sequence, also after a restart.
TEST_F(ManifestAcceptanceTest, TheStoreRefusesReplaysAcrossRuns) {
  tests::TempHome home;
  const std::string folder = home.ConfigHome().string();
  const std::string origin = "https://downloads.example";
  const std::string older = Signed(ManifestSigner::SamplePayload("live", 4, "2026-03-02T00:00:00Z"));
  const std::string current = Signed(ManifestSigner::SamplePayload("live", 5, "2026-03-02T00:00:00Z"));
  // The same sequence as current with a later expiry, which changes the payload's bytes and so its
  // digest.
  const std::string changed = Signed(ManifestSigner::SamplePayload("live", 5, "2026-03-03T00:00:00Z"));
  {
    // The inner scope destroys this store before another opens the same folder, so the second one
    // starts as it would after a restart.
    SequenceStore store(folder);
    EXPECT_EQ(Accept(older, "live", store.Get(origin, "live")).Sequence, 4);
    const Manifest accepted = Accept(current, "live", store.Get(origin, "live"));
    // Accept isn't given the store, so this call is what makes it remember. Only sequence 5 is
    // recorded; 4 was accepted above without a record.
    store.Record(origin, "live", SequenceRule::Seen(accepted).PayloadSha256, accepted.Sequence);
  }
  SequenceStore store(folder);
  // The origin in other letter case and with the default https port written out; it has to lead to
  // the record made under the plain spelling, or the refusals below would not happen.
  const std::optional<SeenManifest> seen = store.Get("HTTPS://Downloads.Example:443", "live");
  EXPECT_EQ(RefusalOfAccept(current, "live", seen), Refusal{});
  EXPECT_EQ(RefusalOfAccept(older, "live", seen),
            Refused(ManifestRefusal::OlderSequence,
                    "sequence 4 is lower than 5, accepted before: the manifest may have been replayed"));
  EXPECT_EQ(RefusalOfAccept(changed, "live", seen),
            Refused(ManifestRefusal::OlderSequence,
                    "sequence 5 was accepted before with other contents: the manifest may have been tampered with"));
  // Another origin's channel of the same name is a record of its own.
  EXPECT_EQ(RefusalOfAccept(older, "live", store.Get("https://mirror.example", "live")), Refusal{});
}

TEST(ManifestPlatformTest, NamesThePlatformOfEachSystemAndArchitecture) {
  // The first number is the system: 0 Windows, 1 macOS, 2 Linux; 3 is none of them. No value means
  // no platform id for the pair, as for Windows on Arm64.
  const std::tuple<int, Architecture, std::optional<std::string>> cases[] = {
      {0, Architecture::X64, "windows-x64"}, {0, Architecture::Arm64, std::nullopt},
      {0, Architecture::X86, std::nullopt},  {1, Architecture::X64, "macos-x64"},
      {1, Architecture::Arm64, "macos-arm64"}, {1, Architecture::Arm, std::nullopt},
      {2, Architecture::X64, "linux-x64"},   {2, Architecture::Arm64, "linux-arm64"},
      {2, Architecture::Other, std::nullopt}, {3, Architecture::X64, std::nullopt},
  };
  for (const auto& [os, architecture, id] : cases) {
    EXPECT_EQ(ManifestAcceptance::PlatformId(os, architecture), id) << os << " " << static_cast<int>(architecture);
  }
  // Linux reports 64-bit Arm as aarch64 and macOS as arm64, so both spellings are needed. An
  // unknown machine such as riscv64 becomes Other instead of an error.
  const std::pair<const char*, Architecture> machines[] = {
      {"x86_64", Architecture::X64}, {"aarch64", Architecture::Arm64}, {"arm64", Architecture::Arm64},
      {"i686", Architecture::X86},   {"armv7l", Architecture::Arm},    {"riscv64", Architecture::Other},
      {"ppc64le", Architecture::Other}};
  for (const auto& [machine, architecture] : machines) {
    EXPECT_EQ(ManifestAcceptance::ArchitectureOf(machine), architecture) << machine;
  }
}

TEST(ManifestPlatformTest, ReadsTheArchitectureOfThisSystem) {
  std::FILE* pipe = ::popen("uname -m", "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  ::pclose(pipe);
  // fgets keeps the line feed that ends uname's output; it has to go, because the mapping is by
  // bare names such as x86_64.
  std::string machine(line);
  while (!machine.empty() && machine.back() == '\n') machine.pop_back();
  EXPECT_EQ(ManifestAcceptance::OsArchitecture(), ManifestAcceptance::ArchitectureOf(machine));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
