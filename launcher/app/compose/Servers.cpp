/*
 * Wires the channel and server picker to its files. The constructor hands the view model callbacks
 * that hold the stores and the settings by shared pointer and never capture this object, so they
 * can outlive it. A pick goes to SavePicks, which changes the shared settings in memory at once
 * and leaves the disk to Save on a worker. The picks and the writable flag are touched here under
 * SettingsStore::FieldsLock, since the UI thread and the workers share one LoadedSettings.
 */
#include "launcher/app/compose/Servers.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "launcher/core/account/KeptGrants.h"
#include "launcher/core/account/LatestGrants.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::launcher {

using core::account::AccountGrants;
using core::account::KeptGrants;
using core::account::LatestGrants;
using core::files::LauncherPaths;
using core::files::LoadedSettings;
using core::files::SettingsStore;

Servers::Servers(const LauncherPaths& paths, std::shared_ptr<LoadedSettings> settings, const std::string& accountOrigin,
                 std::shared_ptr<core::account::GrantsReader> reader, ServersViewModel::SessionEnded sessionEnded,
                 std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent) {
  // grants.json names the account's servers: only its owner may read it.
  auto kept = std::make_shared<const KeptGrants>(LauncherPaths::Join('/', paths.Settings, {KeptGrants::FileName}),
                                                 core::files::Durable::OwnerOnly());
  // The origin is captured by copy because the parameter is only a reference. Saving and loading
  // must pass the same origin, or kept grants would be looked up under another one.
  auto latest = std::make_shared<LatestGrants>(
      [kept, accountOrigin](const AccountGrants& grants) { return kept->Save(accountOrigin, grants); });
  auto store = std::make_shared<const SettingsStore>(paths.SettingsFile, core::files::Durable::Default());

  // Copied out so that the lock is released before the view model is built; SavePicks, which one
  // of its callbacks runs, takes the same lock.
  std::optional<std::string> channel;
  std::optional<std::string> server;
  {
    std::lock_guard fields(SettingsStore::FieldsLock());
    channel = settings->Settings.Channel;
    server = settings->Settings.Server;
  }
  picker_ = std::make_unique<ServersViewModel>(
      std::move(invoker), [reader](std::stop_token stop) { return reader->ReadAsync(stop); },
      [kept, accountOrigin](const std::string& username) { return kept->Load(accountOrigin, username); },
      [latest](const AccountGrants& grants) { return latest->Keep(grants); },
      [store, settings](std::optional<std::string> picked, std::optional<std::string> server) {
        return SavePicks(store, settings, std::move(picked), std::move(server));
      },
      std::move(sessionEnded), std::move(channel), std::move(server), parent);
}

// The job saves the shared settings, not a copy of these picks: after two quick picks, the first
// job may already write the second pick. An empty optional clears the stored pick.
core::base::Job Servers::SavePicks(std::shared_ptr<const SettingsStore> store, std::shared_ptr<LoadedSettings> settings,
                                   std::optional<std::string> channel, std::optional<std::string> server,
                                   LineWriter log) {
  {
    std::lock_guard fields(SettingsStore::FieldsLock());
    settings->Settings.Channel = std::move(channel);
    settings->Settings.Server = std::move(server);
  }
  return core::base::Job::Start("saving the channel and server picks",
                                [store = std::move(store), settings = std::move(settings), log = std::move(log)] {
                                  Save(*store, *settings, log);
                                });
}

void Servers::Save(const SettingsStore& store, LoadedSettings& settings, const LineWriter& log) {
  bool writable = false;
  {
    std::lock_guard fields(SettingsStore::FieldsLock());
    writable = settings.Writable;
  }
  // A newer launcher's file, or one that couldn't be read, is left alone.
  if (!writable) return;
  // Either branch yields a temporary writer, which the const reference keeps alive until the
  // function returns.
  const LineWriter& write = log ? log : LineWriter(&core::account::SecretStores::StandardOutput);
  const std::string prefix = "[LAUNCHER] the channel and server picks couldn't be saved: ";
  try {
    store.Save(settings);
  } catch (const core::base::IoError& error) {
    const std::string message = error.what();
    write(prefix + message);
  } catch (const std::filesystem::filesystem_error& error) {
    // The code's message is the system's reason alone; what() may also carry file paths.
    const std::string message = error.code().message();
    write(prefix + message);
  }
}

}  // namespace velkorand::launcher
