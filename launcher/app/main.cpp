// The launcher's process entry.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <cstdio>
#include <exception>

#include "launcher/app/QmlModule.h"
#include "launcher/app/hud/Theme.h"
#include "launcher/core/logs/LauncherLog.h"

int main(int argc, char* argv[]) {
  // Before anything can fail: a fault reported while there is no log yet is redacted too.
  velkorand::launcher::core::logs::LauncherLog::RedactFaultsBeforeStart();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Velkorand Launcher"));
  QGuiApplication::setOrganizationName(QStringLiteral("Velkorand"));

  // The application theme first (fonts), then the palette from the embedded HUD theme. A theme
  // that can't be read is a fault of the build: the launcher can't draw without it.
  try {
    velkorand::launcher::Theme::LoadFonts();
    velkorand::launcher::Theme::Instance().Load();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velkorand-launcher: %s\n", error.what());
    return 1;
  }
  velkorand::launcher::RegisterQmlModule();

  QQmlApplicationEngine engine;
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
      Qt::QueuedConnection);
  // Qt 6.4 has no loadFromModule: the module's files sit under its URI in the resources.
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.load(QUrl(QStringLiteral("qrc:/Velkorand/Launcher/qml/Main.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
