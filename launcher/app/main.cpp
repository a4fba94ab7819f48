// The launcher's process entry.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Velkorand Launcher"));
  QGuiApplication::setOrganizationName(QStringLiteral("Velkorand"));

  QQmlApplicationEngine engine;
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app, []() { QCoreApplication::exit(1); },
      Qt::QueuedConnection);
  // Qt 6.4 has no loadFromModule: the module's files sit under its URI in the resources.
  engine.load(QUrl(QStringLiteral("qrc:/Velkorand/Launcher/qml/Main.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
