#pragma once
// The legal page's model: the launcher's and the game's notices as rows, the one being read, and
// why the notices couldn't be read. Nothing is read until the page is first shown (Load); after
// that the lists stay as they are for the life of the window, also when that first read failed.
// UI thread only; PropertyChanged mirrors every change notification, in order.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/app/hud/Command.h"
#include "launcher/app/legal/NoticeRow.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/legal/Notice.h"

namespace velkorand::launcher {

// The launcher's notices and the game's notices.
struct NoticeLists {
  std::vector<core::legal::Notice> Launcher;
  std::vector<core::legal::Notice> Game;
};

class LicencesViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The licences view model is made by the window's composition")
  Q_PROPERTY(QQmlListProperty<velkorand::launcher::NoticeRow> Launcher READ LauncherRows NOTIFY LauncherChanged)
  Q_PROPERTY(QQmlListProperty<velkorand::launcher::NoticeRow> Game READ GameRows NOTIFY GameChanged)
  Q_PROPERTY(velkorand::launcher::NoticeRow* Reading READ Reading WRITE SetReading NOTIFY ReadingChanged)
  Q_PROPERTY(bool ShowsList READ ShowsList NOTIFY ShowsListChanged)
  Q_PROPERTY(bool ShowsText READ ShowsText NOTIFY ShowsTextChanged)
  Q_PROPERTY(velkorand::launcher::Command* Back READ Back CONSTANT)
  Q_PROPERTY(QString Problem READ Problem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)

 public:
  // Answers both lists of notices; may throw (see Load).
  using Source = std::function<NoticeLists()>;

  explicit LicencesViewModel(Source source, QObject* parent = nullptr);

  // Fills the lists from the source once; later calls do nothing. A failure of the source leaves
  // both lists empty and becomes Problem; nothing it throws leaves this function.
  Q_INVOKABLE void Load();

  // The source of the running launcher: its embedded notices and the game's licence index, with
  // the licence files the index names.
  static NoticeLists FromResources();
  // The same documents by the same names under another root: a folder path ending in "/" reads
  // them from the disk.
  static NoticeLists FromResourcesAt(const QString& root);

  const QList<NoticeRow*>& LauncherList() const { return launcher_; }
  const QList<NoticeRow*>& GameList() const { return game_; }
  QQmlListProperty<NoticeRow> LauncherRows();
  QQmlListProperty<NoticeRow> GameRows();
  NoticeRow* Reading() const { return reading_; }
  // Announces Reading, ShowsList and ShowsText, also when the row is the one being read.
  void SetReading(NoticeRow* row);
  bool ShowsList() const { return reading_ == nullptr; }
  bool ShowsText() const { return reading_ != nullptr; }
  Command* Back() const { return back_; }
  QString Problem() const { return problem_; }
  bool HasProblem() const { return !problem_.isEmpty(); }

  core::base::Signal<std::string> PropertyChanged;

 signals:
  void LauncherChanged();
  void GameChanged();
  void ReadingChanged();
  void ShowsListChanged();
  void ShowsTextChanged();
  void ProblemChanged();
  void HasProblemChanged();

 private:
  void Announce(const char* name);
  QList<NoticeRow*> Rows(const std::vector<core::legal::Notice>& notices);

  Source source_;
  bool loaded_ = false;
  QList<NoticeRow*> launcher_;
  QList<NoticeRow*> game_;
  QPointer<NoticeRow> reading_;
  Command* back_;
  QString problem_;
};

}  // namespace velkorand::launcher
