// The account side composed on a private session bus whose Secret Service is slow to start: the
// bus activates org.freedesktop.secrets through a stand-in that never takes the name, so the
// probe waits. Composing must not wait for it, and a restore started meanwhile ends once the store
// is known (here the file store, when the stand-in dies). A binary of its own: GLib keeps the first
// session bus a process connects to.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "launcher/app/compose/Accounts.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/files/LauncherPaths.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> DbusDaemon() {
  for (const char* path : {"/usr/bin/dbus-daemon", "/bin/dbus-daemon", "/usr/local/bin/dbus-daemon"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return std::nullopt;
}

// A private session bus whose activation of the Secret Service starts `keyring.sh`: the first start
// writes its pid and sleeps without ever taking the name; any later one fails at once.
class SlowKeyringBus {
 public:
  explicit SlowKeyringBus(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "services");
    {
      std::ofstream script(folder_ / "keyring.sh");
      script << "#!/bin/sh\n[ -e \"$1\" ] && exit 1\necho $$ > \"$1.part\" && mv \"$1.part\" \"$1\"\nexec sleep 600\n";
    }
    ::chmod((folder_ / "keyring.sh").c_str(), 0700);
    {
      std::ofstream service(folder_ / "services/org.freedesktop.secrets.service");
      service << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << (folder_ / "keyring.sh").string() << ' '
              << PidFile().string() << "\n";
    }
    {
      std::ofstream config(folder_ / "bus.conf");
      config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:path="
             << (folder_ / "bus").string() << "</listen><servicedir>" << (folder_ / "services").string()
             << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "<limit name=\"service_start_timeout\">600000</limit></busconfig>\n";
    }
    daemon_.emplace(*DbusDaemon(),
                    std::vector<std::string>{"--config-file=" + (folder_ / "bus.conf").string(), "--nofork",
                                             "--print-address=1"});
    address_ = daemon_->ReadLine(std::chrono::seconds(60)).value_or("");
  }

  const std::string& Address() const { return address_; }
  fs::path PidFile() const { return folder_ / "keyring.pid"; }

  // The stand-in's pid once the bus has started it (bounded), else none.
  std::optional<pid_t> Started() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream file(PidFile());
      pid_t pid = 0;
      if (file >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  fs::path folder_;
  std::optional<tests::TestChild> daemon_;
  std::string address_;
};

TEST(SlowKeyringTest, TheAccountSideIsComposedBeforeTheSecretServiceAnswersAndRestoresOnceTheStoreIsKnown) {
  if (!DbusDaemon()) {
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
      FAIL() << "dbus-daemon is not installed, so there is no private session bus";
    }
    GTEST_SKIP() << "dbus-daemon is not installed";
  }
  tests::TempHome home;
  SlowKeyringBus bus(home.Root() / "bus");
  ASSERT_FALSE(bus.Address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);

  auto invoker = std::make_shared<tests::ManualInvoker>();
  auto lines = std::make_shared<tests::LogLines>();
  AccountSide side = Accounts::Create(core::files::LauncherPaths::Current(), "https://accounts.velkorand.invalid", "",
                                      {invoker, nullptr, nullptr,
                                       [lines](std::string_view line) { lines->Sink()(line); }, "Ann's desk"});
  ASSERT_TRUE(side.Account);

  // The bus started the stand-in for the probe, and it has not answered: composing went on anyway.
  const std::optional<pid_t> keyring = bus.Started();
  ASSERT_TRUE(keyring.has_value()) << "the probe never reached the bus";
  EXPECT_EQ(::kill(*keyring, 0), 0) << "the stand-in is still starting";
  EXPECT_FALSE(lines->Has(core::account::SecretStores::FallbackLine));

  const core::base::Job restore = side.Account->StartAsync();
  invoker->RunPending();
  EXPECT_TRUE(side.Account->IsRestoring());

  // The stand-in dies without taking the name: no Secret Service, so the file store is chosen
  // and the restore reads it (nothing kept there).
  ASSERT_EQ(::kill(*keyring, SIGKILL), 0);
  ASSERT_TRUE(invoker->RunUntil([&] { return restore.Done(); }, std::chrono::seconds(120)));
  invoker->RunPending();
  restore.Wait();
  EXPECT_FALSE(side.Account->IsRestoring());
  EXPECT_FALSE(side.Account->IsSignedIn());
  EXPECT_TRUE(lines->Has(core::account::SecretStores::FallbackLine));
  Accounts::End(*side.Account);
}

}  // namespace
}  // namespace velkorand::launcher
