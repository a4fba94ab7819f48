#pragma once
// The previous-launcher card's two arrows, PreviousLauncherIcons.GoBack (turning back to the
// left) and PreviousLauncherIcons.GoForward (its mirror image), drawn with Icon like the shared
// set and parsed once on first use. UI thread only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "launcher/app/hud/IconGeometry.h"

class QQmlEngine;
class QJSEngine;

namespace velkorand::launcher {

class PreviousLauncherIcons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(velkorand::launcher::IconGeometry* GoBack READ GoBack CONSTANT)
  Q_PROPERTY(velkorand::launcher::IconGeometry* GoForward READ GoForward CONSTANT)

 public:
  static constexpr const char* GoBackData = "M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-4";
  static constexpr const char* GoForwardData = "M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h4";

  static PreviousLauncherIcons& Instance();
  // The QML engine's way to the set; the engine never owns it.
  static PreviousLauncherIcons* create(QQmlEngine* engine, QJSEngine* script);

  static IconGeometry* GoBack() { return Instance().goBack_; }
  static IconGeometry* GoForward() { return Instance().goForward_; }

 private:
  PreviousLauncherIcons();
  IconGeometry* goBack_;
  IconGeometry* goForward_;
};

}  // namespace velkorand::launcher
