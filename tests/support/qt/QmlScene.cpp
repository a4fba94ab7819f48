#include "tests/support/qt/QmlScene.h"

#include <QCoreApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlError>
#include <QTest>

#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::tests {
namespace {

// Messages printed while scenes live go to every live scene: QML's console and binding warnings
// arrive through Qt's message handler rather than the engine's warnings signal.
QMutex messagesLock;
QList<QStringList*> sinks;
QtMessageHandler previous = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    QMutexLocker lock(&messagesLock);
    if (type != QtDebugMsg && type != QtInfoMsg) {
      for (QStringList* sink : sinks) sink->append(text);
    }
  }
  if (previous != nullptr) previous(type, context, text);
}

}  // namespace

QmlScene::AppFirst::AppFirst() { GuiTestApp(); }

QmlScene::QmlScene(const QString& qml, QSize size) : QmlScene(qml, size, QVariantMap()) {}

QmlScene::QmlScene(const QString& qml, QSize size, const QVariantMap& initialProperties) {
  {
    QMutexLocker lock(&messagesLock);
    if (sinks.isEmpty()) previous = qInstallMessageHandler(Collect);
    sinks.append(&warnings_);
  }
  engine_.addImportPath(QStringLiteral("qrc:/"));
  QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
    QMutexLocker lock(&messagesLock);
    for (const QQmlError& error : errors) warnings_.append(error.toString());
  });

  window_ = std::make_unique<QQuickWindow>();
  window_->setColor(Qt::black);
  window_->resize(size);

  QQmlComponent component(&engine_);
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/velkorand-tests/Scene.qml")));
  QObject* made = component.createWithInitialProperties(initialProperties);
  if (component.isError()) {
    QMutexLocker lock(&messagesLock);
    for (const QQmlError& error : component.errors()) warnings_.append(error.toString());
  }
  root_ = qobject_cast<QQuickItem*>(made);
  if (root_ != nullptr) {
    root_->setParentItem(window_->contentItem());
    root_->setParent(window_.get());
  } else {
    delete made;
  }
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get())) {
    QMutexLocker lock(&messagesLock);
    warnings_.append(QStringLiteral("the scene's window was never exposed"));
  }
  Settle();
}

QmlScene::~QmlScene() {
  window_.reset();
  QMutexLocker lock(&messagesLock);
  sinks.removeAll(&warnings_);
  if (sinks.isEmpty()) {
    qInstallMessageHandler(previous);
    previous = nullptr;
  }
}

namespace {

// Items a Repeater or a view makes belong to their delegate model, not to the item they show in:
// only the item tree reaches them.
QQuickItem* FindInItems(QQuickItem* item, const QString& objectName) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == objectName) return child;
    if (QQuickItem* found = FindInItems(child, objectName)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* QmlScene::Find(const QString& objectName) const {
  if (root_ == nullptr) return nullptr;
  if (root_->objectName() == objectName) return root_;
  if (auto* found = root_->findChild<QQuickItem*>(objectName)) return found;
  return FindInItems(root_, objectName);
}

void QmlScene::Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // Polish (the C++ layouts) runs as a frame is made; grabbing makes one at once.
  if (window_->isExposed()) window_->grabWindow();
  QCoreApplication::processEvents();
}

QImage QmlScene::Grab() {
  // Layers render into their textures during a frame and show in the next one.
  Settle();
  Settle();
  return window_->grabWindow();
}

QStringList QmlScene::Warnings() const {
  QMutexLocker lock(&messagesLock);
  return warnings_;
}

}  // namespace velkorand::tests
