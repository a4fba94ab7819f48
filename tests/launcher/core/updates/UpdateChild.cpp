// Runs one game update in a process of its own, so that tests can kill it at any moment:
//   update_child <game root> <settings folder> <downloads origin> <root certificate PEM file>
// Exits 0 when the update installed the release or found it current, 1 otherwise.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "launcher/core/updates/GameInstaller.h"
#include "launcher/core/updates/IDownloadCredential.h"
#include "launcher/core/updates/SequenceStore.h"

namespace updates = velkorand::launcher::core::updates;

namespace {

// Ignores both parameters and keeps no state, so each request for a credential is answered at once
// with the same value.
class FixedCredential final : public updates::IDownloadCredential {
 public:
  std::optional<std::string> GetAsync(const std::optional<std::string>&, std::stop_token) override {
    return std::string("Bearer t1");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, so the four arguments make 5. A wrong count exits with 2, which
  // keeps a mistake in the call apart from an update that failed with 1.
  if (argc != 5) {
    std::fprintf(stderr, "usage: update_child <game root> <settings> <origin> <root pem>\n");
    return 2;
  }
  try {
    std::ifstream in(argv[4], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A stream that didn't open yields an empty string, which goes on to
    // VelkorandRoot::Read.
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<velkorand::launcher::core::net::IHttpHandler> handler =
        velkorand::launcher::core::net::AccountHttp::DownloadsHandler(
            [](std::string_view) {}, {.Root = velkorand::client::core::networking::VelkorandRoot::Read(pem)});
    auto client = std::make_shared<updates::DownloadsClient>(argv[3], 38, std::make_shared<FixedCredential>(), handler);
    updates::GameInstaller installer(
        updates::GameRoot(argv[1]),
        [client] { return std::optional<updates::InstallSource>(updates::InstallSource{client, "live", {}}); },
        std::make_shared<updates::SequenceStore>(argv[2]),
        updates::InstallOptions{"linux-x64", 38, updates::BuiltInKeys::Release()}, {}, {});
    const updates::InstallOutcome outcome = installer.UpdateAsync({}, {});
    if (outcome.Result == updates::InstallResult::Installed || outcome.Result == updates::InstallResult::UpToDate) {
      return 0;
    }
    // The string made by value_or lives until the end of the full expression, so c_str() stays
    // valid throughout the fprintf call.
    std::fprintf(stderr, "update_child: %d %s\n", static_cast<int>(outcome.Result), outcome.Reason.value_or("").c_str());
    return 1;
  } catch (const std::exception& error) {
    // Catching here turns an exception into exit code 1. Left uncaught, it would abort the
    // process, and a test could mistake that for its own kill.
    std::fprintf(stderr, "update_child: %s\n", error.what());
    return 1;
  }
}
