// The platform stand-ins of the two demo game servers as one program: each serves its status
// document over HTTPS on localhost on a port of its own.
//
//   velkorand-platform-service [--port=<n>] [--port=<n>] [--down=<1|2>] [--control-key=<file>]
//   --port=<n>            the first, then the second server's port (default 8443 and 8444;
//                         0 picks a free one)
//   --down=<1|2>          that server's game state is down
//   --control-key=<file>  enables the control route for armed answers, for that key's holder
//   --tls-chain=<pem> --tls-key=<pem>   another certificate than the build's development one
//
// Prints "[PLATFORM] <name> serving https://localhost:<port>" for each; stops on SIGINT or SIGTERM.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/platform-service/PlatformService.h"
#include "tools/service-kit/CommandLine.h"
#include "tools/service-kit/ServiceConsole.h"
#include "tools/service-kit/SharedKey.h"

namespace {

using namespace velkorand::tools;

std::vector<ServerProfile> Profiles() {
  ServerProfile eu;
  eu.Name = "Velkorand EU";
  eu.BasePlayers = 700;
  eu.PeakPlayers = 1500;
  eu.Seed = 7;
  eu.MinClientVersion = 20261116153012ull;
  eu.News = {"Weekend siege: double score from 18:00 UTC on Saturday.",
             "The northern pass is open again after the storm.",
             "Patch 0.42 is live: new banners and a faster harbour."};
  ServerProfile na;
  na.Name = "Velkorand NA";
  na.BasePlayers = 250;
  na.PeakPlayers = 900;
  na.Seed = 11;
  na.News = {"Guild tournament sign-ups close on Friday.", "Maintenance on Tuesday from 09:00 to 10:00 UTC."};
  return {eu, na};
}

int Run(int argc, char** argv) {
  const CommandLine line(argc, argv, {"port", "down", "control-key", "tls-chain", "tls-key"}, {});
  if (!line.Arguments().empty()) throw CommandLineError("unexpected argument " + line.Arguments().front());
  std::vector<std::string> ports = line.Values("port");
  if (ports.size() > 2) throw CommandLineError("two servers at most");
  ServiceConsole::BlockStopSignals();

  std::vector<std::unique_ptr<PlatformService>> services;
  std::vector<std::unique_ptr<HttpsServer>> servers;
  const auto profiles = Profiles();
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    ServerProfile profile = profiles[i];
    profile.Up = line.ValueOr("down", "") != std::to_string(i + 1);
    services.push_back(std::make_unique<PlatformService>(profile, ServiceConsole::Say));
    if (const auto control = line.Value("control-key")) {
      services.back()->Answers().AllowControl(SharedKey::LoadOrCreate(*control));
    }
    HttpsServerOptions options;
    options.Port = i < ports.size() ? std::stoi(ports[i]) : static_cast<int>(8443 + i);
    PlatformService* service = services.back().get();
    servers.push_back(std::make_unique<HttpsServer>(
        ServerTls::Development(line.Value("tls-chain"), line.Value("tls-key")),
        [service](const ServerRequest& request, HttpExchange& exchange) { service->Handle(request, exchange); },
        options));
    ServiceConsole::Say("[PLATFORM] " + profile.Name + " serving " + servers.back()->Origin());
  }
  ServiceConsole::WaitForStop();
  ServiceConsole::Say("[PLATFORM] stopping");
  servers.clear();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CommandLine::Run("velkorand-platform-service",
                          "[--port=<n>] [--port=<n>] [--down=<1|2>] [--control-key=<file>]",
                          [&] { return Run(argc, argv); });
}
