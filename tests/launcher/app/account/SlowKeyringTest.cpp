// The account side composed on a private session bus whose Secret Service is slow to start (a
// stand-in that the bus starts for the probe and that never takes the name). Composing must not
// wait for it, and a restore started meanwhile ends once the store is known (here the file store,
// when the stand-in dies). A binary of its own: GLib keeps the first session bus a process
// connects to.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "launcher/app/compose/Accounts.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/files/LauncherPaths.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/Need.h"
#include "tests/support/SlowKeyringBus.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher {
namespace {

TEST(SlowKeyringTest, TheAccountSideIsComposedBeforeTheSecretServiceAnswersAndRestoresOnceTheStoreIsKnown) {
  VELKORAND_NEED(tests::SlowKeyringBus::Daemon(), "dbus-daemon is not installed, so there is no private session bus");
  tests::TempHome home;
  tests::SlowKeyringBus bus(home.Root() / "bus");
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
  EXPECT_TRUE(bus.StandInRuns()) << "the stand-in is still starting";
  EXPECT_FALSE(lines->Has(core::account::SecretStores::FallbackLine));

  const core::base::Job restore = side.Account->StartAsync();
  invoker->RunPending();
  EXPECT_TRUE(side.Account->IsRestoring());

  // The stand-in dies without taking the name: no Secret Service, so the file store is chosen
  // and the restore reads it (nothing kept there).
  bus.KillStandIn();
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
