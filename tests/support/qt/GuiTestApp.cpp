#include "tests/support/qt/GuiTestApp.h"

#include "launcher/app/QmlModule.h"
#include "launcher/app/hud/Theme.h"

// Fontconfig keeps the patterns of application fonts for the life of the process and never
// frees them; the leak checker of the sanitizer build would otherwise fail every binary that
// loads Oxanium. Nothing of ours is hidden by this. (Read by LeakSanitizer at exit; this file is
// always linked, as every Qt test calls GuiTestApp.)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace velkorand::tests {

QGuiApplication& GuiTestApp() {
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velkorand-qt-test";
    static char* argv[] = {name, nullptr};
    auto* made = new QGuiApplication(argc, argv);
    launcher::Theme::LoadFonts();
    launcher::Theme::Instance().Load();
    launcher::RegisterQmlModule();
    return made;
  }();
  return *app;
}

}  // namespace velkorand::tests
