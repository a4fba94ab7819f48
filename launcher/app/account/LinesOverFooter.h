#pragma once
// A screen's steps with its message lines just above the footer of the visible step. The first
// child holds the steps (each ending in a StepFooter), the second the lines, at a fixed height
// set by the screen; every footer keeps that height and 4 more free above its buttons, and the
// lines sit in that gap. When the footer is scrolled out of view the lines stay inside the
// panel, and they follow the footer as the steps scroll or change. Exactly two children; with
// any other number it is empty. UI thread only.
#include <QtQml/qqmlregistration.h>

#include "launcher/app/account/MeasuringPanel.h"

namespace velkorand::launcher {

class StepFooter;

class LinesOverFooter : public velkorand::launcher::MeasuringPanel {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit LinesOverFooter(QQuickItem* parent = nullptr);

  // The room kept free above every footer's buttons for lines of this height.
  static double FooterRoom(double linesHeight) { return linesHeight + 4; }

 protected:
  void Layout() override;

 private:
  static void Footers(QQuickItem* item, QList<StepFooter*>& found);
};

}  // namespace velkorand::launcher
