/*
 * Both functions share one depth-first walk, which hands each item, parent before children, to a
 * visitor that filters by class name. A null root gives an empty list or a count of 0.
 */
#include "tests/support/qt/TextFormats.h"

#include <QMetaObject>

namespace velkorand::tests {
namespace {

// Text and TextEdit share the names of their formats: PlainText is 0 in both.
bool IsTextItem(const QQuickItem* item) {
  // Climbs the superclasses because a Text that declares properties of its own in QML gets a
  // generated class name, so "QQuickText" shows only further up the chain.
  for (const QMetaObject* meta = item->metaObject(); meta != nullptr; meta = meta->superClass()) {
    const QByteArray name = meta->className();
    if (name == "QQuickText" || name == "QQuickTextEdit") return true;
  }
  return false;
}

template <typename Visit>
void Walk(const QQuickItem* item, const Visit& visit) {
  if (item == nullptr) return;
  visit(item);
  for (const QQuickItem* child : item->childItems()) Walk(child, visit);
}

}  // namespace

QStringList ItemsNotInPlainText(const QQuickItem* root) {
  QStringList found;
  Walk(root, [&](const QQuickItem* item) {
    if (!IsTextItem(item) || item->property("textFormat").toInt() == 0) return;
    const QString name = item->objectName().isEmpty() ? item->property("text").toString() : item->objectName();
    found << QString::fromLatin1(item->metaObject()->className()) + " " + name;
  });
  return found;
}

int TextItemCount(const QQuickItem* root) {
  int count = 0;
  Walk(root, [&](const QQuickItem* item) { count += IsTextItem(item) ? 1 : 0; });
  return count;
}

}  // namespace velkorand::tests
