/*
 * Sizes the QR first and gives the text what remains of the width, then derives the panel's
 * implicit size from both.
 */
#include "launcher/app/account/QrBeside.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "launcher/app/account/QrView.h"

namespace velkorand::launcher {

QrBeside::QrBeside(QQuickItem* parent) : MeasuringPanel(parent) {}

void QrBeside::Layout() {
  const QList<QQuickItem*> children = childItems();
  if (children.size() != 2) {
    setImplicitSize(0, 0);
    return;
  }
  QQuickItem* qr = children[0];
  QQuickItem* text = children[1];
  const double unlimited = std::numeric_limits<double>::infinity();
  const double w = widthValid() ? width() : unlimited;
  const double h = heightValid() && height() > 0 ? height() : unlimited;
  QSizeF qrSize;
  if (auto* view = qobject_cast<QrView*>(qr)) {
    // At width 300 the QR is offered 300 - 18 - 140 = 142. A 37-module symbol spans 45 with its
    // quiet zone, so it takes 3 units a module, 135, and the text gets 300 - 135 - 18 = 147.
    const double side = view->Measure(std::max(w - Gap - TextRoom, view->LeastSide()), h);
    qrSize = QSizeF(side, side);
  } else {
    qrSize = QSizeF(qr->implicitWidth(), qr->implicitHeight());
  }
  const double textOffer = std::max(0.0, w - (qrSize.width() + Gap));
  const double textWidth = std::isinf(textOffer) ? text->implicitWidth() : textOffer;
  // The width goes in before the implicit height is read, since wrapped text gets its height from
  // its width.
  text->setWidth(textWidth);
  const double textHeight = text->implicitHeight();
  setImplicitSize(std::min(text->implicitWidth(), textWidth) + qrSize.width() + Gap,
                  std::max(qrSize.height(), textHeight));
  qr->setPosition(QPointF(0, 0));
  qr->setSize(qrSize);
  text->setPosition(QPointF(qrSize.width() + Gap, 0));
  text->setHeight(textHeight);
}

}  // namespace velkorand::launcher
