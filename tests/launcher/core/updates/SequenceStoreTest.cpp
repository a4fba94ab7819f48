#include "launcher/core/updates/SequenceStore.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/updates/SequenceRule.h"
#include "tests/launcher/core/updates/ManifestTesting.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

const std::string HashA = std::string(64, 'a');
const std::string HashB = std::string(64, 'b');

Manifest WithPayload(std::int64_t sequence, const std::string& payload) {
  Manifest manifest;
  manifest.Sequence = sequence;
  manifest.Payload.assign(payload.begin(), payload.end());
  return manifest;
}

TEST(SequenceRuleTest, SeenIsTheSequenceAndTheDigestOfThePayload) {
  EXPECT_EQ(SequenceRule::Seen(WithPayload(7, "abc")),
            (SeenManifest{7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
}

TEST(SequenceRuleTest, RefusesOlderSequencesAndOtherContentsUnderOneSequence) {
  const SeenManifest seen = SequenceRule::Seen(WithPayload(5, "five"));
  const auto check = [&](std::int64_t sequence, const std::string& payload, const std::optional<SeenManifest>& s) {
    return RefusalOf([&] { SequenceRule::Check(WithPayload(sequence, payload), s); });
  };
  EXPECT_EQ(check(0, "anything", std::nullopt), Refusal{});
  EXPECT_EQ(check(5, "five", seen), Refusal{});
  EXPECT_EQ(check(6, "six", seen), Refusal{});
  EXPECT_EQ(check(5, "other five", seen),
            Refused(ManifestRefusal::OlderSequence,
                    "sequence 5 was accepted before with other contents: the manifest may have been tampered with"));
  EXPECT_EQ(check(4, "four", seen),
            Refused(ManifestRefusal::OlderSequence,
                    "sequence 4 is lower than 5, accepted before: the manifest may have been replayed"));
}

TEST(SequenceStoreTest, KeysAnOriginByItsSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://downloads.example.com", "https://downloads.example.com"},
      {"https://Downloads.Example.COM/v1/x?y=1#z", "https://downloads.example.com"},
      {"HTTPS://downloads.example.com:443/", "https://downloads.example.com"},
      {"https://downloads.example.com:0443", "https://downloads.example.com"},
      {"https://downloads.example.com:", "https://downloads.example.com"},
      {"http://downloads.example.com:80", "http://downloads.example.com"},
      {"https://downloads.example.com:80", "https://downloads.example.com:80"},
      {"http://127.0.0.1:8443/", "http://127.0.0.1:8443"},
      {"https://[::1]:8443/v1", "https://[::1]:8443"},
      {"https://user:secret@host.example", "https://host.example"},
      {"https://H\xC3\x89TE.example", "https://h\xC3\xA9te.example"},
  };
  for (const auto& [origin, key] : cases) EXPECT_EQ(SequenceStore::Key(origin), key) << origin;
  for (const char* origin : {"downloads.example.com", "/v1/x", "https://", "https://:443", "https://x:65536",
                             "https://x:8a", "1https://x", "https:x", "https://a b", "https://[::1"}) {
    EXPECT_THROW(SequenceStore::Key(origin), std::invalid_argument) << origin;
  }
}

class SequenceStoreFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<SequenceStore> Open(const files::Durable& durable = files::Durable::Default()) {
    return std::make_unique<SequenceStore>(folder_.string(), durable, [this](std::string_view line) {
      lines_.emplace_back(line);
    });
  }
  fs::path File() const { return folder_ / "manifest-sequence.json"; }
  void WriteStore(std::string_view text) const { tests::WriteFile(File(), text); }

  tests::TempHome home_;
  fs::path folder_ = home_.ConfigHome() / "velkorand-launcher";
  std::vector<std::string> lines_;
};

TEST_F(SequenceStoreFileTest, AMissingFileIsAnEmptyStoreAndTheFirstRecordCreatesIt) {
  auto store = Open();
  EXPECT_EQ(store->Get("https://dl.example", "live"), std::nullopt);
  EXPECT_TRUE(lines_.empty());
  EXPECT_FALSE(fs::exists(File()));
  store->Record("https://dl.example", "live", HashA, 5);
  EXPECT_EQ(store->Get("https://dl.example", "live"), (SeenManifest{5, HashA}));
  EXPECT_TRUE(fs::exists(File()));
}

TEST_F(SequenceStoreFileTest, WritesExactlyThisFile) {
  auto store = Open();
  store->Record("https://DL.example:443/v1", "live", HashA, 5);
  store->Record("http://127.0.0.1:8080", "beta+<x>", HashB, 0);
  EXPECT_EQ(tests::ReadFile(File()),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"manifests\": [\n"
            "    {\n"
            "      \"base_url\": \"https://dl.example\",\n"
            "      \"channel\": \"live\",\n"
            "      \"sequence\": 5,\n"
            "      \"payload_sha256\": \"" + HashA + "\"\n"
            "    },\n"
            "    {\n"
            "      \"base_url\": \"http://127.0.0.1:8080\",\n"
            "      \"channel\": \"beta\\u002B\\u003Cx\\u003E\",\n"
            "      \"sequence\": 0,\n"
            "      \"payload_sha256\": \"" + HashB + "\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST_F(SequenceStoreFileTest, ARecordReplacesItsPairAndGoesLast) {
  auto store = Open();
  store->Record("https://a.example", "live", HashA, 5);
  store->Record("https://b.example", "live", HashA, 9);
  store->Record("https://a.example", "beta", HashA, 1);
  store->Record("https://A.example:443", "live", HashB, 6);
  const std::vector<SequenceStore::Entry> expected = {
      {"https://b.example", "live", HashA, 9},
      {"https://a.example", "beta", HashA, 1},
      {"https://a.example", "live", HashB, 6},
  };
  EXPECT_EQ(store->Entries(), expected);
  // Loaded again, the file gives the same answers, whatever spelling of an origin is asked.
  auto again = Open();
  EXPECT_EQ(again->Entries(), expected);
  EXPECT_EQ(again->Get("HTTPS://A.EXAMPLE/", "live"), (SeenManifest{6, HashB}));
  EXPECT_EQ(again->Get("https://a.example:8443", "live"), std::nullopt);
  EXPECT_EQ(again->Get("http://a.example", "live"), std::nullopt);
  EXPECT_EQ(again->Get("https://a.example", "Live"), std::nullopt);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SequenceStoreFileTest, ReadsUnknownMembersAndRepeatedPairs) {
  WriteStore(R"({"schema":1,"future":true,"manifests":[
    {"base_url":"https://dl.example/x","channel":"live","sequence":3,"payload_sha256":")" + HashA + R"(","note":"x"},
    {"base_url":"https://DL.example","channel":"live","sequence":8,"payload_sha256":")" + HashB + R"("}]})");
  auto store = Open();
  EXPECT_EQ(store->Get("https://dl.example", "live"), (SeenManifest{3, HashA}));
  store->Record("https://dl.example", "live", HashB, 4);
  EXPECT_EQ(store->Entries(), (std::vector<SequenceStore::Entry>{{"https://dl.example", "live", HashB, 4}}));
}

TEST_F(SequenceStoreFileTest, UnusableContentStartsAfreshAndSaysSo) {
  const std::string entry = R"({"base_url":"https://dl.example","channel":"live","sequence":3,"payload_sha256":")";
  struct BadCase {
    const char* name;
    std::string text;
    const char* reason;
  };
  const BadCase cases[] = {
      {"schema 2", R"({"schema":2,"manifests":[)" + entry + HashA + R"("}]})", "schema 2 is not 1"},
      {"no schema", R"({"manifests":[]})", "the manifest is invalid: schema is missing or not Number"},
      {"duplicate member", R"({"schema":1,"schema":1,"manifests":[]})",
       "manifest-sequence.json isn't one JSON object with unique keys"},
      {"invalid UTF-8", "{\"schema\":1,\"manifests\":[],\"x\":\"\xC3\"}", "manifest-sequence.json isn't UTF-8"},
      {"not JSON", "{\"schema\":1,", "manifest-sequence.json isn't JSON"},
      {"upper-case hex", R"({"schema":1,"manifests":[)" + entry + std::string(64, 'A') + R"("}]})",
       "the manifest is invalid: payload_sha256 isn't lowercase hex"},
      {"origin no URI",
       R"({"schema":1,"manifests":[{"base_url":"dl.example","channel":"live","sequence":3,"payload_sha256":")" + HashA +
           R"("}]})",
       "dl.example is not an absolute URI with a host"},
      {"negative sequence",
       R"({"schema":1,"manifests":[{"base_url":"https://dl.example","channel":"live","sequence":-3,"payload_sha256":")" +
           HashA + R"("}]})",
       "the manifest is invalid: sequence isn't a whole number from 0"},
      {"manifests an object", R"({"schema":1,"manifests":{}})", "the manifest is invalid: manifests is missing or not Array"},
      {"entry a string", R"({"schema":1,"manifests":["x"]})", "the manifest is invalid: base_url is missing or not String"},
  };
  const std::string head = R"({"schema":1,"manifests":[)";
  for (const BadCase& c : cases) {
    // A good record first where the list has entries, so that clearing what was read is seen too.
    const bool withEntries = c.text.starts_with(head + "{");
    WriteStore(withEntries ? head + entry + HashB + R"("},)" + c.text.substr(head.size()) : c.text);
    lines_.clear();
    auto store = Open();
    EXPECT_TRUE(store->Entries().empty()) << c.name;
    ASSERT_EQ(lines_.size(), 1u) << c.name;
    EXPECT_EQ(lines_[0], std::string("[INSTALL] the anti-rollback records in manifest-sequence.json were unusable (") +
                             c.reason + ") and were started afresh")
        << c.name;
    // The next record rewrites the file with what the store holds.
    store->Record("https://other.example", "beta", HashA, 1);
    EXPECT_EQ(Open()->Entries(), (std::vector<SequenceStore::Entry>{{"https://other.example", "beta", HashA, 1}}))
        << c.name;
  }
}

TEST_F(SequenceStoreFileTest, AFileThatCannotBeReadIsLeftAsItIs) {
  // A folder where the file should be: opening works, reading fails, as with a broken disk.
  fs::create_directories(File() / "inside");
  auto store = Open();
  EXPECT_TRUE(store->Entries().empty());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("[INSTALL] manifest-sequence.json couldn't be read (")) << lines_[0];
  EXPECT_TRUE(lines_[0].ends_with("not written in this run")) << lines_[0];
  // Recorded manifests still count for this run, but the file stays untouched.
  store->Record("https://dl.example", "live", HashA, 5);
  EXPECT_EQ(store->Get("https://dl.example", "live"), (SeenManifest{5, HashA}));
  EXPECT_TRUE(fs::is_directory(File() / "inside"));
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(SequenceStoreFileTest, APipeInTheFilesPlaceIsNotReadAndDoesNotHang) {
  fs::create_directories(folder_);
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [this] { return Open(); });
  if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Hand the blocked reader a writer so that it ends, then fail.
    const int writer = ::open(File().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    opening.wait();
    FAIL() << "opening the store waited on the pipe";
  }
  auto store = opening.get();
  EXPECT_TRUE(store->Entries().empty());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("[INSTALL] manifest-sequence.json couldn't be read (")) << lines_[0];
  EXPECT_THAT(lines_[0], ::testing::HasSubstr("not a regular file"));
  // The pipe is no file of ours to replace.
  store->Record("https://dl.example", "live", HashA, 5);
  EXPECT_TRUE(fs::is_fifo(File()));
}

TEST_F(SequenceStoreFileTest, AFailedWriteRaisesWithTheRecordAlreadyHeld) {
  const files::Durable failing([] { return [] { return files::Durable::Duration(0); }; }, [](files::Durable::Duration) {},
                               [](const std::string&, const std::string&, bool) {
                                 throw base::IoError("can't rename (errno 5)", 5);
                               });
  auto store = Open(failing);
  EXPECT_THROW(store->Record("https://dl.example", "live", HashA, 5), base::IoError);
  EXPECT_EQ(store->Get("https://dl.example", "live"), (SeenManifest{5, HashA}));
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SequenceStoreFileTest, SweepsItsOwnLeftoverTemporariesOnly) {
  const fs::path own = folder_ / ".manifest-sequence.json.0123456789abcdef0123456789abcdef.tmp";
  const fs::path other = folder_ / ".settings.json.0123456789abcdef0123456789abcdef.tmp";
  tests::WriteFile(own, "half");
  tests::WriteFile(other, "half");
  Open();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
