#pragma once
// A QR code with the typed-in key and its buttons at its right: the QR as large as the width
// leaves beside 140 for the text (never below 2 units a module), 18 between them. Exactly two
// children, the QR first; with any other number it is empty. UI thread only.
#include <QtQml/qqmlregistration.h>

#include "launcher/app/account/MeasuringPanel.h"

namespace velkorand::launcher {

class QrBeside : public velkorand::launcher::MeasuringPanel {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit QrBeside(QQuickItem* parent = nullptr);

  static constexpr double Gap = 18;
  static constexpr double TextRoom = 140;

 protected:
  void Layout() override;
};

}  // namespace velkorand::launcher
