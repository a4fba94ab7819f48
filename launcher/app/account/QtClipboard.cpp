/*
 * Carries the clipboard interface over to the application's QClipboard, translating modes in one
 * helper and reaching the board through another that throws when there is none. Secrets go to the
 * ordinary clipboard only, while reading, clearing and ownership take a mode.
 */
#include "launcher/app/account/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>

namespace velkorand::launcher {
namespace {

QClipboard::Mode QtMode(IClipboard::Mode mode) {
  return mode == IClipboard::Mode::Selection ? QClipboard::Selection : QClipboard::Clipboard;
}

QClipboard& Board() {
  QClipboard* board = QGuiApplication::clipboard();
  if (board == nullptr) throw std::logic_error("the application has no clipboard");
  return *board;
}

}  // namespace

bool QtClipboard::Supports(Mode mode) const {
  // The ordinary clipboard is answered without touching the board, so that question can't throw.
  return mode == Mode::Clipboard || Board().supportsSelection();
}

void QtClipboard::SetSecret(const std::string& text) {
  auto* data = new QMimeData;  // the clipboard takes it over
  data->setText(QString::fromStdString(text));
  // Text and hint travel in one QMimeData, so no reader finds the secret published without its
  // hint.
  data->setData(QString::fromLatin1(HintType), QByteArrayLiteral("secret"));
  Board().setMimeData(data, QClipboard::Clipboard);
}

std::optional<std::string> QtClipboard::Text(Mode mode) const {
  const QMimeData* data = Board().mimeData(QtMode(mode));
  if (data == nullptr || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

void QtClipboard::Clear(Mode mode) { Board().clear(QtMode(mode)); }

bool QtClipboard::Owns(Mode mode) const {
  // Only window systems with other clients know of owners; elsewhere every datum is our own.
  const QString platform = QGuiApplication::platformName();
  // Wayland is matched by prefix, as Qt's platform names include variants such as wayland-egl.
  if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return true;
  return mode == Mode::Selection ? Board().ownsSelection() : Board().ownsClipboard();
}

}  // namespace velkorand::launcher
