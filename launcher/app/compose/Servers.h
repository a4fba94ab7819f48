#pragma once
// The channel and server picker over this machine's files, built and owned for the window's
// lifetime, and the saves of the user's picks of a channel and a server into settings.json.
// Built and destroyed on the UI thread; the picks' saves run on workers that hold what they
// write.
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/main/ServersViewModel.h"
#include "launcher/core/account/GrantsReader.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/files/SettingsStore.h"

namespace velkorand::launcher {

class Servers {
 public:
  using LineWriter = std::function<void(std::string_view line)>;

  // The picker over grants.json and settings.json in the settings folder of `paths`, reading
  // through `reader` from the account service at `accountOrigin`. `settings` is the reading the
  // whole window shares, held by every save it starts; the picker's reads hold `reader` and
  // `invoker`. `sessionEnded` is the account side's answer to a read that finds the sign-in over.
  Servers(const core::files::LauncherPaths& paths, std::shared_ptr<core::files::LoadedSettings> settings,
          const std::string& accountOrigin, std::shared_ptr<core::account::GrantsReader> reader,
          ServersViewModel::SessionEnded sessionEnded, std::shared_ptr<core::base::UiInvoker> invoker,
          QObject* parent = nullptr);
  Servers(const Servers&) = delete;
  Servers& operator=(const Servers&) = delete;

  ServersViewModel& Picker() const { return *picker_; }

  // Writes the two ids into the shared settings on the caller's thread (the UI thread), then
  // saves them on a worker, which holds the settings; answers that worker's job, which callers
  // need not wait for (the work group's close does, at shutdown).
  static core::base::Job SavePicks(std::shared_ptr<const core::files::SettingsStore> store,
                                   std::shared_ptr<core::files::LoadedSettings> settings,
                                   std::optional<std::string> channel,
                                   std::optional<std::string> server, LineWriter log = {});

  // Saves the shared settings when they may be written; a disk that refuses is logged to `log`
  // (standard output when none), never thrown. Blocks: call it on a worker.
  static void Save(const core::files::SettingsStore& store, core::files::LoadedSettings& settings,
                   const LineWriter& log = {});

 private:
  std::unique_ptr<ServersViewModel> picker_;
};

}  // namespace velkorand::launcher
