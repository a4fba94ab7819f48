// The launcher's process entry: the start-up, then what it decided.
#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/logs/LauncherLog.h"

#if defined(__SANITIZE_ADDRESS__)
// Builds with the leak checker only: fontconfig keeps its caches for the life of the process and
// never frees them. Nothing of ours is hidden by this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char* argv[]) {
  using velkorand::launcher::App;
  using velkorand::launcher::Program;
  // Before anything can fail: a fault reported while there is no log yet is redacted too.
  velkorand::launcher::core::logs::LauncherLog::RedactFaultsBeforeStart();
  // The program outlives the application: its lock and its log end after the last window.
  Program program;
  const Program::Decision decision = program.Start(argc, argv);
  switch (decision.Then) {
    case Program::Next::Window:
      return App::Run(program, program.Log(), argc, argv);
    case Program::Next::MoveOnly:
      return App::RunMoveOnly(argc, argv);
    case Program::Next::Exit:
      break;
  }
  return decision.ExitCode;
}
