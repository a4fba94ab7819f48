#pragma once
// One row of the channel picker: a granted release channel, its name, and whether the downloads
// server refused it. Owned by the picker's view model; UI thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>

#include "launcher/core/account/Channels.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class ChannelItem : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows are made by the picker")
  Q_PROPERTY(QString Text READ QText CONSTANT)
  Q_PROPERTY(bool Unavailable READ Unavailable NOTIFY UnavailableChanged)
  Q_PROPERTY(QString Label READ QLabel NOTIFY LabelChanged)

 public:
  ChannelItem(core::account::Channel channel, std::string text, QObject* parent = nullptr);

  core::account::Channel Channel() const { return channel_; }
  const std::string& Text() const { return text_; }
  bool Unavailable() const { return unavailable_; }
  // The name, or the name marked unavailable while the downloads server refuses the channel.
  std::string Label() const;

  // Announces "Unavailable", then "Label", when the flag changes.
  void SetUnavailable(bool flag);

  // Mirrors every announcement, in order.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  void UnavailableChanged();
  void LabelChanged();

 private:
  QString QText() const { return QString::fromStdString(text_); }
  QString QLabel() const { return QString::fromStdString(Label()); }

  core::account::Channel channel_;
  std::string text_;
  bool unavailable_ = false;
};

}  // namespace velkorand::launcher
