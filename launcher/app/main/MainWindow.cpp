#include "launcher/app/main/MainWindow.h"

#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QQmlComponent>
#include <QVariantMap>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/hud/StepStack.h"
#include "launcher/app/main/ChromeHandle.h"
#include "launcher/core/base/ProcessStat.h"

namespace velkorand::launcher {

namespace {

constexpr const char* kFrameUrl = "qrc:/Velkorand/Launcher/main/MainFrame.qml";

// Resize grips' tags and the edges they resize, named as the window system's edges are.
struct EdgeName {
  const char* Name;
  Qt::Edges Edges;
  Qt::CursorShape Cursor;
};

const std::array<EdgeName, 8> kEdges = {{
    {"NorthWest", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
    {"North", Qt::TopEdge, Qt::SizeVerCursor},
    {"NorthEast", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
    {"West", Qt::LeftEdge, Qt::SizeHorCursor},
    {"East", Qt::RightEdge, Qt::SizeHorCursor},
    {"SouthWest", Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
    {"South", Qt::BottomEdge, Qt::SizeVerCursor},
    {"SouthEast", Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
}};

}  // namespace

MainWindow::Actions MainWindow::DefaultActions() {
  MainWindow::Actions actions;
  actions.ClearCopied = [](const QString& text) {
    // Read only what this application still owns: asking another client for its data waits on
    // that client, and a copy made after ours is never cleared anyway.
    QtClipboard clipboard;
    if (QGuiApplication::clipboard() != nullptr && clipboard.Owns(IClipboard::Mode::Clipboard) &&
        clipboard.Text(IClipboard::Mode::Clipboard) == text.toStdString()) {
      clipboard.Clear(IClipboard::Mode::Clipboard);
    }
    return core::base::Job::Completed();
  };
  actions.BeginMove = [](MainWindow& window) { window.startSystemMove(); };
  actions.BeginResize = [](MainWindow& window, Qt::Edges edges) { window.startSystemResize(edges); };
  return actions;
}

namespace {

std::uint32_t ReadLe32(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

std::uint16_t ReadLe16(const QByteArray& bytes, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

MainWindow::MainWindow(QQmlEngine& engine, QObject* model, DevSwitches::Environment environment)
    : MainWindow(engine, model, DefaultActions(), std::move(environment)) {}

MainWindow::MainWindow(QQmlEngine& engine, QObject* model, Actions actions, DevSwitches::Environment environment)
    : MainWindow(engine, model, std::move(actions), std::move(environment), Sides()) {}

MainWindow::MainWindow(QQmlEngine& engine, QObject* model, Actions actions, DevSwitches::Environment environment,
                       Sides sides)
    : model_(model), actions_(std::move(actions)), environment_(std::move(environment)) {
  setTitle(QStringLiteral("Velkorand Launcher"));
  resize(1180, 760);
  setMinimumSize(QSize(static_cast<int>(DevSwitches::MinWidth), static_cast<int>(DevSwitches::MinHeight)));
  BuildFrame(engine, sides);
  setIcon(AppIcon());
  UseChrome(Chrome::Native);
  WireChrome();
  if (const std::optional<WindowSize> size = DevSwitches::Size(environment_)) {
    resize(static_cast<int>(std::lround(size->Width)), static_cast<int>(std::lround(size->Height)));
    setPosition(0, 0);
  }
  connect(this, &QWindow::widthChanged, this, [this](int width) { Place(width); });
  connect(this, &QWindow::windowStateChanged, this, [this]() { ShowGrips(); });
  // The frame is made on the render thread (where there is one); its first swap is the first
  // frame the user sees, handled back on this thread.
  connect(this, &QQuickWindow::frameSwapped, this, [this]() {
    if (!framePending_) return;
    framePending_ = false;
    FirstFrame();
  }, Qt::QueuedConnection);

  if (QQuickItem* body = Find(QStringLiteral("BodyScroll"))) {
    connect(body, &QQuickItem::heightChanged, this, &MainWindow::FitLogs);
    connect(body, &QQuickItem::childrenRectChanged, this, &MainWindow::FitLogs);
  }
  if (QQuickItem* page = Find(QStringLiteral("Page"))) connect(page, &QQuickItem::heightChanged, this, &MainWindow::FitLogs);
  if (QQuickItem* logs = Find(QStringLiteral("LogsPage"))) {
    connect(logs, &QQuickItem::visibleChanged, this, &MainWindow::FitLogs);
    connect(logs, &QQuickItem::yChanged, this, &MainWindow::FitLogs);
  }
}

// The frame's bindings and this window's handlers read this window: both go while it is still
// whole. Its textures belong to scene-graph nodes, which the window's scene graph frees.
MainWindow::~MainWindow() {
  disconnect(this, nullptr, this, nullptr);
  // Items tell of their going while they go: by then the window finds none of them.
  QQuickItem* frame = frame_;
  frame_ = nullptr;
  delete frame;
}

void MainWindow::BuildFrame(QQmlEngine& engine, const Sides& sides) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kFrameUrl)));
  if (!component.isReady()) {
    throw std::runtime_error("the main window's frame can't be built: " + component.errorString().toStdString());
  }
  QVariantMap initial;
  initial.insert(QStringLiteral("shell"), QVariant::fromValue(this));
  initial.insert(QStringLiteral("model"), QVariant::fromValue(model_.data()));
  if (sides.Licences != nullptr) initial.insert(QStringLiteral("licences"), QVariant::fromValue(sides.Licences));
  if (sides.PreviousLauncher != nullptr) {
    initial.insert(QStringLiteral("previousLauncher"), QVariant::fromValue(sides.PreviousLauncher));
  }
  if (sides.Codes != nullptr) initial.insert(QStringLiteral("codes"), QVariant::fromValue(sides.Codes));
  QObject* made = component.createWithInitialProperties(initial);
  frame_ = qobject_cast<QQuickItem*>(made);
  if (frame_ == nullptr) {
    delete made;
    throw std::runtime_error("the main window's frame can't be built: " + component.errorString().toStdString());
  }
  frame_->setParentItem(contentItem());
  frame_->setParent(contentItem());
}

namespace {

// The item of that name in the visual tree below `item` (pages placed into the frame are its
// visual children, whoever owns them).
QQuickItem* FindVisual(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = FindVisual(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* MainWindow::Find(const QString& name) const {
  if (frame_ == nullptr) return nullptr;
  if (QQuickItem* found = frame_->findChild<QQuickItem*>(name)) return found;
  return FindVisual(frame_, name);
}

void MainWindow::UseChrome(Chrome chrome) {
  const bool changed = chrome_ != chrome;
  chrome_ = chrome;
  // Own chrome: no decorations, the frame's caption buttons, strip and grips do their work.
  setFlag(Qt::FramelessWindowHint, chrome == Chrome::Own);
  if (changed) emit nativeChromeChanged();
  ShowGrips();
}

void MainWindow::ShowGrips() {
  const bool shows = chrome_ == Chrome::Own && windowStates() == Qt::WindowNoState;
  if (showsGrips_ == shows) return;
  showsGrips_ = shows;
  emit showsGripsChanged();
}

void MainWindow::WireChrome() {
  if (QQuickItem* close = Find(QStringLiteral("WindowClose"))) {
    connect(close, SIGNAL(clicked()), this, SLOT(close()));
  }
  if (QQuickItem* minimise = Find(QStringLiteral("WindowMinimise"))) {
    connect(minimise, SIGNAL(clicked()), this, SLOT(showMinimized()));
  }
  if (auto* strip = qobject_cast<ChromeHandle*>(Find(QStringLiteral("TitleStrip")))) {
    connect(strip, &ChromeHandle::pressed, this, [this]() {
      if (actions_.BeginMove) actions_.BeginMove(*this);
    });
  }
  QQuickItem* grips = Find(QStringLiteral("ResizeGrips"));
  if (grips == nullptr) return;
  for (QQuickItem* child : grips->childItems()) {
    auto* grip = qobject_cast<ChromeHandle*>(child);
    const std::optional<Qt::Edges> edges = grip ? EdgeNamed(grip->Tag()) : std::nullopt;
    if (!edges) throw std::runtime_error("a resize grip names no window edge: " + child->objectName().toStdString());
    for (const EdgeName& edge : kEdges) {
      if (edge.Edges == *edges) grip->setCursor(QCursor(edge.Cursor));
    }
    connect(grip, &ChromeHandle::pressed, this, [this, edges = *edges]() {
      if (actions_.BeginResize) actions_.BeginResize(*this, edges);
    });
  }
}

std::optional<Qt::Edges> MainWindow::EdgeNamed(const QString& tag) {
  for (const EdgeName& edge : kEdges) {
    if (tag == QLatin1String(edge.Name)) return edge.Edges;
  }
  return std::nullopt;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // The window system closes a decorated window on Alt+F4 itself; without decorations the
  // window does it, for exactly Alt and nothing else.
  if (chrome_ == Chrome::Own && event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
    event->accept();
    close();
    return;
  }
  QQuickWindow::keyPressEvent(event);
}

void MainWindow::SetNarrow(bool narrow) {
  if (narrow_ == narrow) return;
  narrow_ = narrow;
  emit narrowChanged();
}

void MainWindow::Place(double width) {
  // A width that isn't a number counts as wide.
  const bool narrow = !std::isnan(width) && width <= NarrowWidth;
  if (placed_ && narrow == narrow_) return;
  placed_ = true;
  SetNarrow(narrow);
  PlacePlay(narrow);
}

void MainWindow::PlacePlay(bool narrow) {
  const auto find = [this](const char* name) { return Find(QString::fromLatin1(name)); };
  // The wide layout keeps 18 px between PLAY and the server card under it, and between the
  // columns and the notice in the row under them; the narrow column spaces its cards itself.
  if (QQuickItem* play = find("PlayButton")) play->setProperty("bottomMargin", narrow ? 0.0 : 18.0);
  if (QQuickItem* notice = find("SignedInNotice")) notice->setProperty("topMargin", narrow ? 0.0 : 18.0);
  QQuickItem* focused = activeFocusItem();
  if (narrow) {
    Stack(find("PlayLeft"),
          {find("PlayButton"), find("ServerCard"), find("AccountCard"), find("GameColumn"), find("SignedInNotice")});
  } else {
    Stack(find("PlayRight"), {find("PlayButton"), find("ServerCard")});
    Stack(find("PlayLeft"), {find("AccountCard"), find("GameColumn")});
    Stack(find("PlayUnder"), {find("SignedInNotice")});
  }
  if (QQuickItem* right = find("PlayRight")) right->polish();
  // Moving an item to another parent takes its focus; the user keeps typing where they were.
  if (focused != nullptr && !focused->hasActiveFocus()) focused->forceActiveFocus(Qt::TabFocusReason);
}

void MainWindow::Stack(QQuickItem* panel, const std::vector<QQuickItem*>& controls) {
  if (panel == nullptr) return;
  std::size_t index = 0;
  for (QQuickItem* control : controls) {
    if (control == nullptr) continue;
    QList<QQuickItem*> children = panel->childItems();
    if (static_cast<qsizetype>(index) < children.size() && children[static_cast<qsizetype>(index)] == control) {
      ++index;
      continue;
    }
    // A plate column gives its children their heights; in a plain column a card is as tall as
    // it asks to be again.
    const bool fromPlate = qobject_cast<PlateColumn*>(control->parentItem()) != nullptr;
    control->setParentItem(panel);
    if (fromPlate && qobject_cast<PlateColumn*>(panel) == nullptr) control->resetHeight();
    children = panel->childItems();
    if (static_cast<qsizetype>(index) < children.size() && children[static_cast<qsizetype>(index)] != control) {
      control->stackBefore(children[static_cast<qsizetype>(index)]);
    }
    ++index;
  }
}

void MainWindow::FitLogs() {
  QQuickItem* logs = Find(QStringLiteral("LogsPage"));
  if (logs == nullptr || !logs->isVisible()) return;
  QQuickItem* page = Find(QStringLiteral("Page"));
  QQuickItem* body = Find(QStringLiteral("BodyScroll"));
  if (page == nullptr || body == nullptr) return;
  const double top = body->property("topMargin").toDouble();
  const double bottom = body->property("bottomMargin").toDouble();
  const double top_of_logs = logs->mapToItem(body, QPointF(0, 0)).y();
  const double height = std::max(0.0, std::floor(page->height() - top - top_of_logs - bottom));
  if (logs->height() != height) logs->setHeight(height);
}

std::vector<QString> MainWindow::PendingCopies() const {
  if (!pendingCopies_) return {};
  std::vector<QString> copies;
  for (QString& text : pendingCopies_()) {
    if (!text.isEmpty()) copies.push_back(std::move(text));
  }
  return copies;
}

void MainWindow::ClearPendingCopies() { (void)HoldsClose(CloseReason::ApplicationShutdown); }

bool MainWindow::HoldsClose(CloseReason reason) {
  if (closeHeld_) return false;
  const std::vector<QString> copies = PendingCopies();
  if (copies.empty()) return false;
  closeHeld_ = true;
  std::vector<core::base::Job> clears;
  for (const QString& text : copies) {
    if (!actions_.ClearCopied) break;
    try {
      clears.push_back(actions_.ClearCopied(text));
    } catch (const std::exception& error) {
      // A clear that fails never keeps the window open.
      std::cerr << "[LAUNCHER] couldn't clear a copied code: " << error.what() << '\n';
    }
  }
  // The session or the application ends: nobody waits for the clears.
  if (reason != CloseReason::Window) return false;
  CloseAfter(std::move(clears));
  return true;
}

void MainWindow::CloseAfter(std::vector<core::base::Job> clears) {
  const auto deadline = std::chrono::steady_clock::now() + CloseHoldLimit;
  auto* poll = new QTimer(this);
  poll->setInterval(10);
  // Looks at once, then every 10 ms: the clipboard's clears normally end before the first look.
  const auto look = [this, poll, deadline, clears = std::move(clears)]() {
    const bool ended = std::all_of(clears.begin(), clears.end(),
                                   [](const core::base::Job& clear) { return !clear.Valid() || clear.Done(); });
    if (!ended && std::chrono::steady_clock::now() < deadline) return;
    poll->stop();
    poll->deleteLater();
    close();
  };
  connect(poll, &QTimer::timeout, this, look);
  poll->start();
  QTimer::singleShot(0, poll, look);
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
      if (isExposed() && !framePending_ && !opened_) {
        opened_ = true;
        framePending_ = true;
        // The width the window opens with may never change, and the layout still has to be
        // placed for it (PLAY over the server card in a wide window).
        Place(width());
      }
      break;
    case QEvent::Hide:
      opened_ = false;
      break;
    default:
      break;
  }
  return QQuickWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QQuickWindow::closeEvent(event);
  // The first close with copied codes waits for their clears; the close after them, or any
  // second request, goes through.
  if (event->isAccepted() && HoldsClose(closeReason_)) event->ignore();
}

void MainWindow::FirstFrame() {
  Opened.Emit();
  const double elapsed = MillisecondsSinceStart();
  std::cout << "first-frame-ms " << static_cast<long long>(std::llround(elapsed)) << '\n' << std::flush;
  const std::optional<std::string> spike =
      environment_ ? environment_("LAUNCHER_SPIKE_EXIT") : std::optional<std::string>();
  if (spike == "frame") {
    close();
  } else if (spike == "status" && firstReading_) {
    QPointer<MainWindow> self(this);
    firstReading_([self]() {
      if (!self) return;
      self->framePending_ = false;
      // One frame more, so that the reading is drawn before the window goes.
      QMetaObject::invokeMethod(self, [self]() {
        if (self) self->close();
      }, Qt::QueuedConnection);
      self->requestUpdate();
    });
  }
}

double MainWindow::MillisecondsSinceStart() {
  const std::optional<core::base::ProcessStat> self = core::base::ProcessStat::Of(::getpid());
  return self ? self->SinceStart().count() : 0.0;
}

QIcon MainWindow::AppIcon() {
  QFile file(QString::fromLatin1(IconResource));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("the launcher's icon isn't embedded (Velkorand.AppIcon.ico)");
  }
  QIcon icon = IconFromIco(file.readAll());
  if (icon.isNull()) throw std::runtime_error("the launcher's icon isn't embedded (Velkorand.AppIcon.ico)");
  return icon;
}

QIcon MainWindow::IconFromIco(const QByteArray& ico) {
  // ICONDIR (reserved 0, type 1, count) and 16-byte entries whose images are PNG files.
  QIcon icon;
  if (ico.size() < 6 || ReadLe16(ico, 0) != 0 || ReadLe16(ico, 2) != 1) return icon;
  const std::uint16_t count = ReadLe16(ico, 4);
  if (ico.size() < 6 + 16 * static_cast<qsizetype>(count)) return icon;
  for (std::uint16_t i = 0; i < count; ++i) {
    const qsizetype entry = 6 + 16 * static_cast<qsizetype>(i);
    const std::uint32_t size = ReadLe32(ico, entry + 8);
    const std::uint32_t offset = ReadLe32(ico, entry + 12);
    if (offset > static_cast<std::uint32_t>(ico.size()) || size > static_cast<std::uint32_t>(ico.size()) - offset) {
      return QIcon();
    }
    QImage image;
    if (!image.loadFromData(ico.mid(offset, size), "PNG")) return QIcon();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace velkorand::launcher
