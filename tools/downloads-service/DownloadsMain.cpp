// The downloads stand-in as a program: serves the releases the release packer wrote under one
// root over HTTPS on localhost, to holders of download tokens from the account stand-in.
//
//   velkorand-downloads-service --releases=<root> --token-key=<file> [--port=<n>]
//   --token-key=<file>    the key shared with the account stand-in (made when missing)
//   --port=<n>            the port on 127.0.0.1 and ::1 (default 8442; 0 picks a free one)
//   --control-key=<file>  enables the control route for armed answers, for that key's holder
//   --tls-chain=<pem> --tls-key=<pem>   another certificate than the build's development one
//
// Prints "[DOWNLOADS] serving https://localhost:<port>" once it listens; stops on SIGINT or SIGTERM.
#include <cstdio>
#include <string>

#include "tools/downloads-service/DownloadsService.h"
#include "tools/service-kit/CommandLine.h"
#include "tools/service-kit/ServiceConsole.h"
#include "tools/service-kit/SharedKey.h"

namespace {

using namespace velkorand::tools;

int Run(int argc, char** argv) {
  const CommandLine line(argc, argv, {"releases", "token-key", "port", "control-key", "tls-chain", "tls-key"}, {});
  if (!line.Arguments().empty()) throw CommandLineError("unexpected argument " + line.Arguments().front());
  const auto releases = line.Value("releases");
  const auto tokenKey = line.Value("token-key");
  if (!releases || !tokenKey) throw CommandLineError("--releases and --token-key are needed");
  ServiceConsole::BlockStopSignals();

  DownloadsService service(*releases, SharedKey::LoadOrCreate(*tokenKey), ServiceConsole::Say);
  if (const auto control = line.Value("control-key")) service.Answers().AllowControl(SharedKey::LoadOrCreate(*control));
  HttpsServerOptions options;
  options.Port = static_cast<int>(line.Number("port").value_or(8442));
  HttpsServer server(
      ServerTls::Development(line.Value("tls-chain"), line.Value("tls-key")),
      [&](const ServerRequest& request, HttpExchange& exchange) { service.Handle(request, exchange); }, options);
  service.SetOrigin(server.Origin());
  ServiceConsole::Say("[DOWNLOADS] serving " + server.Origin() + " from " + *releases);
  ServiceConsole::WaitForStop();
  ServiceConsole::Say("[DOWNLOADS] stopping");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CommandLine::Run("velkorand-downloads-service",
                          "--releases=<root> --token-key=<file> [--port=<n>] [--control-key=<file>]",
                          [&] { return Run(argc, argv); });
}
