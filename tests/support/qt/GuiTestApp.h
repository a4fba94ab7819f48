#pragma once
// The one QGuiApplication of a Qt test binary, made on first use on the test's main thread:
// the offscreen platform unless the test's wrapper chose another, the application's fonts and
// HUD palette loaded and its QML module registered, as at the launcher's start-up.
#include <QGuiApplication>

namespace velkorand::tests {

QGuiApplication& GuiTestApp();

}  // namespace velkorand::tests
