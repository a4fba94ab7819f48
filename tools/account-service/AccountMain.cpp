// The account stand-in as a program, for the demo and for tests that run whole conversations:
// the account service API over HTTPS on localhost, with a demo account printed at start.
//
//   velkorand-account-service --token-key=<file> [options]
//   --token-key=<file>          the key shared with the downloads stand-in (made when missing)
//   --port=<n>                  the port on 127.0.0.1 and ::1 (default 8441; 0 picks a free one)
//   --downloads-origin=<url>    where every channel is downloaded from (default https://localhost:8442)
//   --channel=<id>              a channel the service can grant; repeatable (default live, beta, test)
//   --platform-origin=<url>     the platform service of the first, then the second game server
//                               (default https://localhost:8443 and https://localhost:8444)
//   --state=<file>              keep accounts and sessions in this file across runs
//   --control-key=<file>        enables the control route for armed answers, for that key's holder
//   --access-token-life=<s> --download-token-life=<s> --server-token-life=<s>
//   --tls-chain=<pem> --tls-key=<pem>   another certificate than the build's development one
//
// The demo account's password, authenticator secret and recovery codes are printed on standard
// output for the person trying the demo: this console is the stand-in's only "mailbox" and
// "phone". Stops on SIGINT or SIGTERM.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "tools/account-service/AccountService.h"
#include "tools/service-kit/CommandLine.h"
#include "tools/service-kit/ServiceConsole.h"
#include "tools/service-kit/SharedKey.h"

namespace {

using namespace velkorand::tools;

Catalog CatalogFrom(const CommandLine& line) {
  Catalog catalog;
  const std::string downloads = line.ValueOr("downloads-origin", "https://localhost:8442");
  std::vector<std::string> channels = line.Values("channel");
  if (channels.empty()) channels = {"live", "beta", "test"};
  for (const auto& channel : channels) catalog.DownloadsOrigins[channel] = downloads;
  std::vector<std::string> platforms = line.Values("platform-origin");
  if (platforms.empty()) platforms = {"https://localhost:8443", "https://localhost:8444"};
  if (platforms.size() > 2) throw CommandLineError("two game servers at most");
  const CatalogServer servers[] = {{"eu-1", "Velkorand EU", "", {"live", "beta"}},
                                   {"na-1", "Velkorand NA", "", {"live"}}};
  for (std::size_t i = 0; i < platforms.size(); ++i) {
    CatalogServer server = servers[i];
    server.PlatformOrigin = platforms[i];
    catalog.Servers.push_back(server);
  }
  return catalog;
}

void Print(const DemoSeed& seed) {
  ServiceConsole::Say("[ACCOUNT] demo account: " + seed.Email + " (username " + seed.Username + ")");
  ServiceConsole::Say("[ACCOUNT] demo password: " + seed.Password);
  ServiceConsole::Say("[ACCOUNT] demo authenticator secret: " + seed.TotpSecret);
  ServiceConsole::Say("[ACCOUNT] its current code: velkorand-totp " + seed.TotpSecret);
  std::string codes;
  for (const auto& code : seed.RecoveryCodes) codes += (codes.empty() ? "" : " ") + code;
  ServiceConsole::Say("[ACCOUNT] demo recovery codes: " + codes);
  if (!seed.EnrolmentCode.empty()) {
    ServiceConsole::Say(fmt::format("[ACCOUNT] account to enrol: {} password {} enrolment code {}", seed.EnrolEmail,
                                    seed.EnrolPassword, seed.EnrolmentCode));
  }
  ServiceConsole::Say("[ACCOUNT] invite code: " + seed.Invite);
  ServiceConsole::Say("[ACCOUNT] grant code: " + seed.GrantCode);
}

int Run(int argc, char** argv) {
  const CommandLine line(argc, argv,
                         {"token-key", "port", "downloads-origin", "channel", "platform-origin", "state", "control-key",
                          "access-token-life", "download-token-life", "server-token-life", "tls-chain", "tls-key"},
                         {});
  if (!line.Arguments().empty()) throw CommandLineError("unexpected argument " + line.Arguments().front());
  const auto tokenKey = line.Value("token-key");
  if (!tokenKey) throw CommandLineError("--token-key is needed");
  ServiceConsole::BlockStopSignals();

  AccountServiceOptions options;
  options.Offered = CatalogFrom(line);
  options.TokenKey = SharedKey::LoadOrCreate(*tokenKey);
  if (const auto state = line.Value("state")) options.StatePath = *state;
  options.Lives.AccessToken = line.Number("access-token-life").value_or(options.Lives.AccessToken);
  options.Lives.DownloadToken = line.Number("download-token-life").value_or(options.Lives.DownloadToken);
  options.Lives.ServerToken = line.Number("server-token-life").value_or(options.Lives.ServerToken);
  options.Log = ServiceConsole::Say;
  AccountService service(std::move(options));
  if (const auto control = line.Value("control-key")) service.Answers().AllowControl(SharedKey::LoadOrCreate(*control));

  HttpsServerOptions serverOptions;
  serverOptions.Port = static_cast<int>(line.Number("port").value_or(8441));
  HttpsServer server(
      ServerTls::Development(line.Value("tls-chain"), line.Value("tls-key")),
      [&](const ServerRequest& request, HttpExchange& exchange) { service.Handle(request, exchange); }, serverOptions);
  service.SetOrigin(server.Origin());
  ServiceConsole::Say("[ACCOUNT] serving " + server.Origin());
  Print(service.SeedDemo());
  ServiceConsole::WaitForStop();
  ServiceConsole::Say("[ACCOUNT] stopping");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CommandLine::Run(
      "velkorand-account-service",
      "--token-key=<file> [--port=<n>] [--downloads-origin=<url>] [--platform-origin=<url>] [--state=<file>]",
      [&] { return Run(argc, argv); });
}
