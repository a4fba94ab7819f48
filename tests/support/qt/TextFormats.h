#pragma once
// Walks an item tree and names every text element that would interpret markup: a Text or
// TextEdit whose format is anything but plain text. (A TextInput is always plain.) UI thread.
#include <QQuickItem>
#include <QStringList>

namespace velkorand::tests {

// Each offending item as its class and objectName (or its text when it has no name).
QStringList ItemsNotInPlainText(const QQuickItem* root);
// How many Text and TextEdit items the walk met, so a test can tell it walked something.
int TextItemCount(const QQuickItem* root);

}  // namespace velkorand::tests
