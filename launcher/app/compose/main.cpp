// The launcher's process entry.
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
  // Before anything can fail: a fault reported while there is no log yet is redacted too.
  velkorand::launcher::core::logs::LauncherLog::RedactFaultsBeforeStart();
  return velkorand::launcher::Program::Main(argc, argv);
}
