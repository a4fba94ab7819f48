/*
 * Checks how settings.json is read, judged and written back. Read turns text into a LoadedSettings
 * holding the known fields, the JSON they came from, a problem message and whether it may be
 * saved; Load does this for a file, and Save writes the fields back into that JSON. The tests
 * therefore go from readings of plain text to round trips through a file, where unknown keys and
 * number texts must survive. The last ones replace parts of Durable with fakes, or use several
 * threads, to check held files and locking.
 */
#include "launcher/core/files/SettingsStore.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;
using tests::ReadFile;
using tests::WriteFile;

// The full message for a file that can't be used; only the reason in the brackets varies between
// cases.
const std::string Unreadable(const std::string& reason) {
  return "settings.json can't be read (" + reason + "); the launcher uses its defaults and leaves the file alone";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<std::string> problem;  // none: a writable reading without problem
};

TEST(SettingsStoreTest, ReadingsOfEveryKindOfFile) {
  // Several rows fix which reason wins when a text has more than one fault: broken syntax comes
  // before a repeated key, and so does a top level that isn't an object. "too deep" puts 64 arrays
  // inside the object, 65 levels in all. 2147483648 is one more than a signed 32-bit integer
  // holds. In "first bad key decides" the server comes first in the text, yet channel is reported,
  // so the order of the checks counts and not the order of the keys.
  const ReadCase cases[] = {
      {"plain", R"({"schema":1,"channel":"beta","server":"eu-1"})", std::nullopt},
      {"null counts as unset", R"({"schema":1,"dataRoot":null})", std::nullopt},
      {"empty", "", Unreadable("not JSON")},
      {"syntax", R"({"schema":1,)", Unreadable("not JSON")},
      {"comment", "{\"schema\":1 /* c */}", Unreadable("not JSON")},
      {"too deep", "{\"schema\":1,\"x\":" + std::string(64, '[') + std::string(64, ']') + "}", Unreadable("not JSON")},
      {"array", R"([{"schema":1}])", Unreadable("not a JSON object")},
      {"null literal", "null", Unreadable("not a JSON object")},
      {"top-level duplicate", R"({"schema":1,"schema":1})", Unreadable("a key appears twice")},
      {"nested duplicate", R"({"schema":1,"extra":{"k":1,"k":2}})", Unreadable("a key appears twice")},
      {"duplicate by escape", R"({"schema":1,"ch\u0061nnel":"a","channel":"b"})", Unreadable("a key appears twice")},
      {"duplicate in a broken text", R"({"schema":1,"a":1,"a":2)", Unreadable("not JSON")},
      {"duplicate in an array", R"([{"a":1,"a":2}])", Unreadable("not a JSON object")},
      {"lone surrogate", R"({"schema":1,"x":"\uD800"})", Unreadable("not valid Unicode")},
      {"no schema", R"({"channel":"beta"})", Unreadable("no integer schema")},
      {"schema 1.0", R"({"schema":1.0})", Unreadable("no integer schema")},
      {"schema 1e0", R"({"schema":1e0})", Unreadable("no integer schema")},
      {"schema as text", R"({"schema":"1"})", Unreadable("no integer schema")},
      {"schema beyond 32 bits", R"({"schema":2147483648})", Unreadable("no integer schema")},
      {"schema 0", R"({"schema":0})", Unreadable("schema 0")},
      {"schema -3", R"({"schema":-3})", Unreadable("schema -3")},
      {"dataRoot number", R"({"schema":1,"dataRoot":5})", Unreadable("dataRoot isn't a string")},
      {"channel object", R"({"schema":1,"channel":{}})", Unreadable("channel isn't a string")},
      {"server bool", R"({"schema":1,"server":true})", Unreadable("server isn't a string")},
      {"launchOptions array", R"({"schema":1,"launchOptions":[]})", Unreadable("launchOptions isn't a string")},
      {"first bad key decides", R"({"schema":1,"server":1,"channel":2})", Unreadable("channel isn't a string")},
      {"newer schema", R"({"schema":2,"channel":"beta"})",
       "settings.json is from a newer launcher (schema 2); this one reads it but won't change it"},
  };
  for (const auto& c : cases) {
    const LoadedSettings loaded = SettingsStore::Read(c.text);
    EXPECT_EQ(loaded.Problem, c.problem) << c.name;
    EXPECT_EQ(loaded.Writable, !c.problem.has_value()) << c.name;
    // A newer schema also has a problem, but its values are still read, so the check for plain
    // defaults must leave it out.
    if (c.problem && c.problem->starts_with("settings.json can't be read")) {
      EXPECT_EQ(loaded.Settings, LauncherSettings{}) << c.name;
      // An unusable text leaves nothing of itself behind: the JSON is a fresh object with just the
      // schema.
      EXPECT_EQ(loaded.Json, nlohmann::ordered_json::object({{"schema", 1}})) << c.name;
    }
  }
  EXPECT_EQ(SettingsStore::Read(R"({"schema":2,"channel":"beta"})").Settings.Channel, "beta");
  EXPECT_EQ(SettingsStore::Read(R"({"schema":1,"dataRoot":null})").Settings.DataRoot, std::nullopt);
}

// Which reason a broken file gets is told from the text's structure, never from words in it;
// a number beyond the range of a double is JSON, and only the schema's own check refuses it.
TEST(SettingsStoreTest, ReasonsFollowTheTextNotTheWordsInIt) {
  const ReadCase cases[] = {
      {"a control character after the word surrogate", "{\"x\":\"surrogate\x01\"}", Unreadable("not JSON")},
      {"the word surrogate, then broken JSON", R"({"schema":1,"x":"surrogate U+D800)", Unreadable("not JSON")},
      {"a lone surrogate, then broken JSON", R"({"schema":1,"x":"\uD800",})", Unreadable("not JSON")},
      {"a lone surrogate, then a repeated key", R"({"schema":1,"x":"\uD800","k":1,"k":2})",
       Unreadable("a key appears twice")},
      {"an escaped backslash before u", R"({"schema":1,"x":"\\uD800"})", std::nullopt},
      {"schema 1e400", R"({"schema":1e400})", Unreadable("no integer schema")},
      {"schema of 400 nines", R"({"schema":)" + std::string(400, '9') + "}", Unreadable("no integer schema")},
      {"an unknown key of 1e400", R"({"schema":1,"big":1e400})", std::nullopt},
  };
  for (const auto& c : cases) {
    const LoadedSettings loaded = SettingsStore::Read(c.text);
    EXPECT_EQ(loaded.Problem, c.problem) << c.name;
  }
}

TEST(SettingsStoreTest, ANumberBeyondADoubleSurvivesASave) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  // A double ends near 1.8e308, so both 1e400 and the 400 nines would become infinity if they were
  // kept as doubles.
  WriteFile(file, R"({"schema":1,"big":1e400,"nines":)" + std::string(400, '9') + "}");
  SettingsStore store(file.string());
  LoadedSettings loaded = store.Load();
  ASSERT_TRUE(loaded.Writable) << loaded.Problem.value_or("");
  loaded.Settings.Channel = "beta";
  store.Save(loaded);
  EXPECT_EQ(ReadFile(file), "{\n  \"schema\": 1,\n  \"big\": 1e400,\n  \"nines\": " + std::string(400, '9') +
                                ",\n  \"channel\": \"beta\"\n}");
}

// A member the launcher doesn't know is written back as it was read, however deep its numbers sit.
TEST(SettingsStoreTest, NumbersBeyondADoubleSurviveASaveAtEveryDepth) {
  // 1e-400 is the opposite case, too small for a double, and would turn into 0. 1.50 and 2.500e0
  // do fit, but printing them from a double would lose their spelling. The last row repeats "c" in
  // separate objects, which is no duplicate, and checks that the capital E and the plus sign stay.
  const struct {
    std::string Member;  // the value of "a"
  } cases[] = {
      {"[{\"b\":[1e813]}]"},
      {"[1,[2,[1e-400,1e400]]]"},
      {"{\"x\":[[1.50],{\"y\":2.500e0}]}"},
      {"[[],{},[{\"z\":[0,1e999]}]]"},
      {"[{\"c\":1},{\"c\":1e400},{\"c\":[1E+400]}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Member);
    tests::TempHome home;
    const fs::path file = home.Root() / "settings.json";
    WriteFile(file, R"({"schema":1,"a":)" + c.Member + "}");
    SettingsStore store(file.string());
    LoadedSettings loaded = store.Load();
    ASSERT_TRUE(loaded.Writable) << loaded.Problem.value_or("");
    store.Save(loaded);
    std::string written = ReadFile(file);
    // Only the indentation differs from what was read. None of the members contains a blank or
    // newline of its own, so removing them loses nothing.
    std::erase_if(written, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_EQ(written, R"({"schema":1,"a":)" + c.Member + "}");
  }
}

TEST(SettingsStoreTest, AMissingFileLoadsAsWritableDefaultsAndTheFirstSaveWritesSchemaFirst) {
  tests::TempHome home;
  // Neither parent folder exists yet, so the first save has to create them.
  const fs::path file = home.Root() / "config/velkorand/settings.json";
  SettingsStore store(file.string());
  LoadedSettings loaded = store.Load();
  EXPECT_EQ(loaded.Problem, std::nullopt);
  EXPECT_TRUE(loaded.Writable);
  EXPECT_EQ(loaded.Settings, LauncherSettings{});
  loaded.Settings.Server = "eu-1";
  loaded.Settings.Channel = "beta";
  store.Save(loaded);
  // Channel is written before server although the server was set first: new keys follow a fixed
  // order, not that of the assignments.
  EXPECT_EQ(ReadFile(file), "{\n  \"schema\": 1,\n  \"channel\": \"beta\",\n  \"server\": \"eu-1\"\n}");
  EXPECT_EQ(store.Load().Settings, loaded.Settings);
}

TEST(SettingsStoreTest, UnknownKeysAndNumberTextsSurviveASaveInTheirPlace) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  // The 24 digits of "n" are too many for a 64-bit integer, and a double would round them, so the
  // text itself has to be kept.
  WriteFile(file, R"({"schema":1,"zeta":1.50,"n":123456789012345678901234,"channel":"beta"})");
  SettingsStore store(file.string());
  LoadedSettings loaded = store.Load();
  ASSERT_TRUE(loaded.Writable) << loaded.Problem.value_or("");
  loaded.Settings.Server = "na-2";
  store.Save(loaded);
  // Keys that were there keep their places, and the new server key goes at the end.
  EXPECT_EQ(ReadFile(file),
            "{\n  \"schema\": 1,\n  \"zeta\": 1.50,\n  \"n\": 123456789012345678901234,\n  \"channel\": \"beta\",\n"
            "  \"server\": \"na-2\"\n}");
}

TEST(SettingsStoreTest, ClearingASettingRemovesItsKeyAndTextIsEscapedAsTheFileFormatWants) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  // The schema is second here on purpose; saving moves it to the front.
  WriteFile(file, R"({"channel":"beta","schema":1,"launchOptions":"-x"})");
  SettingsStore store(file.string());
  LoadedSettings loaded = store.Load();
  loaded.Settings.Channel.reset();
  loaded.Settings.DataRoot = "/games/Velkorand \xC3\xA9<&>";
  store.Save(loaded);
  EXPECT_EQ(ReadFile(file),
            "{\n  \"schema\": 1,\n  \"launchOptions\": \"-x\",\n  \"dataRoot\": \"/games/Velkorand "
            "\\u00E9\\u003C\\u0026\\u003E\"\n}");
  EXPECT_EQ(store.Load().Settings.DataRoot, "/games/Velkorand \xC3\xA9<&>");
}

TEST(SettingsStoreTest, AnUnusableFileIsNeverWritten) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  // One text for each way to be unwritable: a repeated key, a byte that isn't UTF-8, and a newer
  // schema. The last is readable but still must not be saved.
  for (const std::string& text : {std::string("{\"schema\":1,\"x\":{\"a\":1,\"a\":2}}"),
                                 std::string("{\"schema\":1,\"channel\":\"\xFF\"}"),
                                 std::string("{\"schema\":7}")}) {
    WriteFile(file, text);
    SettingsStore store(file.string());
    LoadedSettings loaded = store.Load();
    EXPECT_FALSE(loaded.Writable);
    loaded.Settings.Channel = "live";
    try {
      store.Save(loaded);
      FAIL() << "saved an unwritable reading";
    } catch (const std::logic_error& error) {
      // The exception carries the same message the reading had, so a caller can show either one.
      EXPECT_EQ(error.what(), loaded.Problem);
    }
    EXPECT_EQ(ReadFile(file), text);
  }
  WriteFile(file, "{\"schema\":1,\"channel\":\"\xFF\"}");
  EXPECT_EQ(SettingsStore(file.string()).Load().Problem, Unreadable("not UTF-8"));
}

TEST(SettingsStoreTest, AByteOrderMarkIsSkipped) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  WriteFile(file, "\xEF\xBB\xBF{\"schema\":1,\"channel\":\"alpha\"}");
  const LoadedSettings loaded = SettingsStore(file.string()).Load();
  EXPECT_EQ(loaded.Problem, std::nullopt);
  EXPECT_EQ(loaded.Settings.Channel, "alpha");
}

TEST(SettingsStoreTest, ReadErrorsGiveTheErrorsOwnMessage) {
  tests::TempHome home;
  const fs::path folder = home.Root() / "settings.json";
  // Taking away read permission wouldn't do here, as root can read the file anyway. Reading a
  // folder as a file fails for every user.
  fs::create_directories(folder);  // a folder where the file should be (tests run as root)
  const LoadedSettings loaded = SettingsStore(folder.string()).Load();
  EXPECT_FALSE(loaded.Writable);
  ASSERT_TRUE(loaded.Problem);
  EXPECT_NE(loaded.Problem->find("(can't read " + folder.string()), std::string::npos) << *loaded.Problem;

  const fs::path fifo = home.Root() / "fifo/settings.json";
  fs::create_directories(fifo.parent_path());
  // A normal open of a FIFO for reading blocks until someone opens it for writing. Nobody does
  // here, so Load has to notice or avoid that to return at all.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(SettingsStore(fifo.string()).Load().Writable);  // and it did not hang
}

TEST(SettingsStoreTest, AHeldFileGivesTheCloseItMessageAndStaysWritable) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  WriteFile(file, R"({"schema":1})");
  // A clock that moves only when the fake sleep adds to it, so any waiting between attempts takes
  // no real time.
  Durable::Duration now{0};
  const Durable held([&] { return Durable::Elapsed([&] { return now; }); }, [&](Durable::Duration d) { now += d; },
                     [](const std::string&, const std::string&, bool) {
                       // Thrown on each attempt, so trying again can't succeed and the save has to
                       // give up.
                       throw base::IoError("in use", Durable::SharingViolation);
                     });
  SettingsStore store(file.string(), held);
  LoadedSettings loaded = store.Load();
  loaded.Settings.Channel = "beta";
  try {
    store.Save(loaded);
    FAIL();
  } catch (const base::IoError& error) {
    EXPECT_STREQ(error.what(), "can't save settings.json: another program has it open; close it and try again");
    // The outer error holds the text for the user; the cause travels nested inside it, where code
    // can recognise it by type.
    EXPECT_THROW(std::rethrow_if_nested(error), HeldFileException);
  }
  // A held file is a passing state: the reading stays writable so that the same settings can be
  // saved again later.
  EXPECT_TRUE(loaded.Writable);
  EXPECT_EQ(ReadFile(file), R"({"schema":1})");
}

TEST(SettingsStoreTest, ConcurrentSavesEachWriteAWholeFile) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  SettingsStore store(file.string());
  LoadedSettings loaded = store.Load();
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        {
          // All four threads share one LoadedSettings, so its fields change only under this lock.
          // The inner block ends before Save, so the lock isn't held across the write.
          std::lock_guard lock(SettingsStore::FieldsLock());
          loaded.Settings.Server = "server-" + std::to_string(t);
        }
        store.Save(loaded);
      }
    });
  }
  for (auto& saver : savers) saver.join();
  // Which of the threads wrote last is open. The check is that the file parses and has a server,
  // not which one.
  const LoadedSettings back = store.Load();
  EXPECT_EQ(back.Problem, std::nullopt);
  EXPECT_TRUE(back.Settings.Server.has_value());
}

TEST(SettingsStoreTest, ASaveWaitingOnTheDiskHoldsUpNoChangeAndWritesItsCopy) {
  tests::TempHome home;
  const fs::path file = home.Root() / "settings.json";
  // A rename that waits until the test lets it go, as a slow disk does.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> renames = 0;
  const Durable slow([] { return Durable::Elapsed([] { return Durable::Duration(0); }); }, [](Durable::Duration) {},
                     [&](const std::string& source, const std::string& target, bool overwrite) {
                       // Only the first rename waits. The second save at the end must go straight
                       // through, and setting the promise twice would throw.
                       if (renames++ == 0) {
                         entered.set_value();
                         released.wait();
                       }
                       Durable::Native::Rename(source, target, overwrite);
                     });
  SettingsStore store(file.string(), slow);
  LoadedSettings loaded = store.Load();
  loaded.Settings.Server = "eu-1";
  std::thread saver([&] { store.Save(loaded); });
  // Once the rename has begun, the text of the first save is already in its temporary file, so the
  // change below comes too late for it.
  entered.get_future().wait();

  // The UI thread, meanwhile: the fields' lock is free, and a change made now is not the one
  // being written.
  bool waited = false;
  {
    // Trying instead of waiting lets the test report a held lock as a failure rather than hang on
    // it.
    std::unique_lock fields(SettingsStore::FieldsLock(), std::try_to_lock);
    if (!fields.owns_lock()) {
      waited = true;
      release.set_value();  // let the save end, or this thread would wait for it for good
      fields.lock();
    }
    loaded.Settings.Server = "na-2";
  }
  EXPECT_FALSE(waited) << "a change of the settings waited for the disk";
  // A promise can be set only once, and the branch above has already done so if the lock was held.
  if (!waited) release.set_value();
  saver.join();
  // The file has the value from before the change, which shows that the save worked on its own
  // copy. The next save brings the new one.
  EXPECT_EQ(ReadFile(file), "{\n  \"schema\": 1,\n  \"server\": \"eu-1\"\n}");
  store.Save(loaded);
  EXPECT_EQ(ReadFile(file), "{\n  \"schema\": 1,\n  \"server\": \"na-2\"\n}");
}

}  // namespace
}  // namespace velkorand::launcher::core::files
