#include "tests/support/qt/TextWalk.h"

#include <QByteArray>
#include <QMetaObject>
#include <QVariant>

namespace velkorand::tests {
namespace {

// Text.PlainText, the same value for Text and TextEdit.
constexpr int PlainText = 0;

// Qt's text items are private classes: they are known by their class names.
bool IsTextElement(const QMetaObject* meta) {
  for (; meta != nullptr; meta = meta->superClass()) {
    const QByteArray name(meta->className());
    if (name == "QQuickText" || name == "QQuickTextEdit") return true;
  }
  return false;
}

void Walk(QQuickItem* item, TextWalk& walk) {
  const QMetaObject* meta = item->metaObject();
  if (IsTextElement(meta)) {
    ++walk.texts;
    if (item->property("textFormat").toInt() != PlainText) {
      const QString name = item->objectName().isEmpty() ? QString::fromLatin1(meta->className()) : item->objectName();
      walk.rich.append(name + ": " + item->property("text").toString());
    }
  }
  for (QQuickItem* child : item->childItems()) Walk(child, walk);
}

}  // namespace

TextWalk WalkTexts(QQuickItem* root) {
  TextWalk walk;
  if (root != nullptr) Walk(root, walk);
  return walk;
}

}  // namespace velkorand::tests
