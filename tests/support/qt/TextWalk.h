#pragma once
// Walks an item tree and checks that every text element shows its text as plain text, so outside
// data never turns into markup. Text and TextEdit elements count; a text input is always plain.
// Hidden items are walked too. UI thread only.
#include <QQuickItem>
#include <QStringList>

namespace velkorand::tests {

struct TextWalk {
  int texts = 0;     // text elements seen
  QStringList rich;  // those not in plain-text format: object name (or type) and their text
};

TextWalk WalkTexts(QQuickItem* root);

}  // namespace velkorand::tests
