#pragma once
// Loads a QML snippet (which imports what it needs, Velkorand.Launcher included) into a window
// of a fixed size over black, shows it and grabs its pixels. Every warning the engine or the
// QML code prints while the scene lives is kept, so a test can insist on none. UI thread only.
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace velkorand::tests {

class QmlScene {
 public:
  explicit QmlScene(const QString& qml, QSize size = QSize(200, 120));
  // The snippet's root made with these values for its (required) properties: a view model
  // handed to the view as the window's composition does.
  QmlScene(const QString& qml, QSize size, const QVariantMap& initialProperties);
  ~QmlScene();
  QmlScene(const QmlScene&) = delete;
  QmlScene& operator=(const QmlScene&) = delete;

  QQuickWindow& Window() { return *window_; }
  QQmlEngine& Engine() { return engine_; }
  // The snippet's root item, or null when it didn't load (see Warnings()).
  QQuickItem* Root() const { return root_; }
  // The item of that objectName below the root (the root itself included), or null.
  QQuickItem* Find(const QString& objectName) const;
  template <typename T>
  T* Find(const QString& objectName) const {
    return qobject_cast<T*>(Find(objectName));
  }

  // The window's pixels in device pixels, after layers and pending polish have settled.
  QImage Grab();
  // Lets posted events run and makes a frame, so polish (the C++ layouts) has run.
  void Settle();

  QStringList Warnings() const;

 private:
  // Made before the engine, which needs the application object.
  struct AppFirst {
    AppFirst();
  } app_;
  QStringList warnings_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
};

}  // namespace velkorand::tests
