// Prints the current authenticator code of a secret, as an authenticator app would show it, so
// that the demo account can be signed in without a phone.
//
//   velkorand-totp SECRET        the secret in base32, blanks allowed ("ABCD EFGH ...")
//   velkorand-totp               reads the secret from the first line of standard input, which
//                                keeps it out of the process list
//   --at=<unix seconds>          the code of that moment instead of now
//   --wait-for-next              when the current code is about to be replaced (under 3 s left),
//                                waits for the next one and prints that
//
// Prints the 6 digits on one line. Exit code 2 for a command line or secret it can't use.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "tools/service-kit/Base32.h"
#include "tools/service-kit/CommandLine.h"
#include "tools/service-kit/Totp.h"

namespace {

using velkorand::tools::Base32;
using velkorand::tools::CommandLine;
using velkorand::tools::CommandLineError;
using velkorand::tools::Totp;

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int Run(int argc, char** argv) {
  const CommandLine line(argc, argv, {"at"}, {"wait-for-next"});
  std::string secretText;
  if (line.Arguments().size() > 1) throw CommandLineError("one secret at most");
  if (line.Arguments().empty()) {
    std::getline(std::cin, secretText);
  } else {
    secretText = line.Arguments().front();
  }
  const auto secret = Base32::Decode(secretText);
  if (!secret || secret->empty()) throw CommandLineError("the secret isn't base32");

  std::int64_t at = line.Number("at").value_or(NowSeconds());
  if (!line.Value("at") && line.Flag("wait-for-next") && Totp::SecondsLeft(at) < 3) {
    // A real wait for the wall clock: the code of the next step is what the user will type.
    std::this_thread::sleep_for(std::chrono::seconds(Totp::SecondsLeft(at)));
    at = NowSeconds();
  }
  std::printf("%s\n", Totp::Code(*secret, at).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return CommandLine::Run("velkorand-totp", "[--at=<unix seconds>] [--wait-for-next] [SECRET]",
                          [&] { return Run(argc, argv); });
}
