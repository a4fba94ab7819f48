#pragma once
// The launcher's one main window: the frame of MainFrame.qml (backdrop, rail, title strip, foot,
// page stack) over the window's data context, and the window's own behaviour: the icon, the
// choice of the system's window chrome or the window's own (caption buttons, move strip, resize
// grips, Alt+F4), the wide and narrow layouts either side of 916 px, the Logs page's height,
// the hold on closing while copied codes are cleared from the clipboard (at most a second), and
// the first-frame line. The frame reads
// the window's `narrow`, `nativeChrome` and `showsGrips`; the window finds the frame's elements
// by objectName. UI thread only.
#include <QByteArray>
#include <QIcon>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "launcher/app/compose/DevSwitches.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class MainWindow : public QQuickWindow {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The main window is made by the application's composition")
  Q_PROPERTY(bool narrow READ Narrow NOTIFY narrowChanged)
  Q_PROPERTY(bool nativeChrome READ NativeChrome NOTIFY nativeChromeChanged)
  Q_PROPERTY(bool showsGrips READ ShowsGrips NOTIFY showsGripsChanged)

 public:
  enum class Chrome { Own, Native };
  // Why the window closes: the user (or the program) closed it, or the application or the
  // desktop session is ending, which no window may delay.
  enum class CloseReason { Window, ApplicationShutdown, OSShutdown };

  // The longest a close waits for the copied codes to be cleared.
  static constexpr std::chrono::milliseconds CloseHoldLimit{1000};

  static constexpr double NarrowWidth = 916;
  static constexpr const char* IconResource = ":/Velkorand/Launcher/Assets/Velkorand.AppIcon.ico";

  // The three actions every call site goes through; tests hand their own.
  struct Actions {
    // Starts clearing the clipboard if it still holds the text; the job ends when that is done.
    std::function<core::base::Job(const QString& text)> ClearCopied;
    std::function<void(MainWindow&)> BeginMove;
    std::function<void(MainWindow&, Qt::Edges)> BeginResize;
  };

  // The window's models besides its data context, which the frame hands to the pages.
  struct Sides {
    QObject* Licences = nullptr;          // the legal page's
    QObject* PreviousLauncher = nullptr;  // the previous-launcher card's
    QObject* Codes = nullptr;             // the account screens' copy and save actions
  };

  // Moves and resizes through the window system, clears through the application's clipboard.
  static Actions DefaultActions();

  // Builds the frame over `model` (the window's data context; may be null while there is none).
  // Throws std::runtime_error when the frame can't be built or the icon isn't embedded.
  MainWindow(QQmlEngine& engine, QObject* model, DevSwitches::Environment environment = DevSwitches::DefaultEnvironment());
  MainWindow(QQmlEngine& engine, QObject* model, Actions actions, DevSwitches::Environment environment);
  MainWindow(QQmlEngine& engine, QObject* model, Actions actions, DevSwitches::Environment environment,
             Sides sides);
  ~MainWindow() override;

  bool Narrow() const { return narrow_; }
  bool NativeChrome() const { return chrome_ == Chrome::Native; }
  bool ShowsGrips() const { return showsGrips_; }
  QObject* Model() const { return model_; }
  QQuickItem* Frame() const { return frame_; }
  // The element of that objectName in the frame, or null.
  QQuickItem* Find(const QString& name) const;

  void UseChrome(Chrome chrome);
  // The wide or narrow layout for a width; nothing while the width stays on the same side.
  void Place(double width);
  // The Play page's arrangement: which column each card sits in.
  void PlacePlay(bool narrow);
  // Makes `controls` the first children of `panel`, in that order; the other children follow.
  static void Stack(QQuickItem* panel, const std::vector<QQuickItem*>& controls);
  // Gives the Logs page the height left in the visible page area.
  void FitLogs();

  // The texts copied to the clipboard and not yet cleared (the composition hands the source).
  void SetPendingCopies(std::function<std::vector<QString>()> pending) { pendingCopies_ = std::move(pending); }
  std::vector<QString> PendingCopies() const;
  // Starts clearing every pending copy that the clipboard still holds, for a shutdown that
  // waits for nobody (a code left there would outlive the launcher). Nothing once a close was held.
  void ClearPendingCopies();

  // The reason the next close is for (the composition tells of the session's end).
  void SetCloseReason(CloseReason reason) { closeReason_ = reason; }
  // Whether a close for that reason is cancelled and redone once the copied texts are cleared
  // (or a second has passed). Starts the clears the first time there are copies, never again.
  bool HoldsClose(CloseReason reason);
  bool CloseHeld() const { return closeHeld_; }

  // How a "status" timing exit learns of the first status reading: the composition hands a
  // function that calls its argument once, after the first reading.
  void SetFirstReadingHook(std::function<void(std::function<void()>)> hook) { firstReading_ = std::move(hook); }

  // The window icon from the embedded ICO; throws std::runtime_error when it isn't embedded.
  static QIcon AppIcon();
  // An icon from the bytes of an ICO file of PNG images; empty when the bytes aren't one.
  static QIcon IconFromIco(const QByteArray& ico);
  // The edge a grip's tag names, or none for a name that isn't one (case-sensitive).
  static std::optional<Qt::Edges> EdgeNamed(const QString& tag);
  // Milliseconds from this process's start to now, on the clock that runs from boot (a step
  // of the wall clock doesn't move it).
  static double MillisecondsSinceStart();

  // Raised once for each opening, in the first frame after it; the composition follows it.
  core::base::Signal<> Opened;

 signals:
  void narrowChanged();
  void nativeChromeChanged();
  void showsGripsChanged();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildFrame(QQmlEngine& engine, const Sides& sides);
  void WireChrome();
  void ShowGrips();
  void FirstFrame();
  void SetNarrow(bool narrow);
  // Closes again once every clear has ended or the hold's limit has passed.
  void CloseAfter(std::vector<core::base::Job> clears);

  QPointer<QObject> model_;
  Actions actions_;
  DevSwitches::Environment environment_;
  QQuickItem* frame_ = nullptr;
  Chrome chrome_ = Chrome::Native;
  bool showsGrips_ = false;
  bool placed_ = false;
  bool narrow_ = false;
  bool opened_ = false;
  bool framePending_ = false;
  bool closeHeld_ = false;
  CloseReason closeReason_ = CloseReason::Window;
  std::function<std::vector<QString>()> pendingCopies_;
  std::function<void(std::function<void()>)> firstReading_;
};

}  // namespace velkorand::launcher
