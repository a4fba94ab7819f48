/*
 * Reads the launcher's and the game's licence notices once and turns them into rows that a QML
 * page lists and opens. Load calls the source, which FromResources provides from embedded files,
 * and Rows wraps each notice in a NoticeRow whose command calls back into SetReading. The single
 * pointer reading_ decides whether the page shows the list or a text, and the Back command sets it
 * to null. A failed load ends as empty lists and a problem sentence, not as an exception.
 */
#include "launcher/app/legal/LicencesViewModel.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>

#include <exception>
#include <optional>

#include "launcher/core/base/IoError.h"
#include "launcher/core/legal/InvalidDataError.h"
#include "launcher/core/legal/LicenceNotices.h"

namespace velkorand::launcher {
namespace {

using core::legal::InvalidDataError;
using core::legal::LicenceNotices;

constexpr char kNotices[] = "Velkorand.LauncherNotices.json";
constexpr char kIndex[] = "Velkorand.GameLicences/3rdpartylicences.txt";
constexpr char kGameFolder[] = "Velkorand.GameLicences/";

// A resource's text, or none when there is no such resource. A byte-order mark is dropped;
// bytes that aren't UTF-8 read as U+FFFD.
std::optional<std::string> ReadText(const QString& root, const std::string& name) {
  // Root and name are joined as they are, so the root has to bring its own trailing slash.
  QFile file(root + QString::fromStdString(name));
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    throw core::base::IoError("couldn't read " + name + ": " + file.errorString().toStdString());
  QByteArray bytes = file.readAll();
  // readAll reports a failure only through error(), so without this check a read that broke off
  // halfway would pass as the whole text.
  if (file.error() != QFileDevice::NoError)
    throw core::base::IoError("couldn't read " + name + ": " + file.errorString().toStdString());
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  return QString::fromUtf8(bytes).toStdString();
}

QString ProblemText(const std::string& reason) {
  return QStringLiteral("The launcher couldn't read its licence notices (") + QString::fromStdString(reason) +
         QStringLiteral("). They are also in THIRD-PARTY-NOTICES.txt beside the launcher.");
}

}  // namespace

LicencesViewModel::LicencesViewModel(Source source, QObject* parent)
    : QObject(parent), source_(std::move(source)), back_(new Command([this] { SetReading(nullptr); }, this)) {}

void LicencesViewModel::Load() {
  if (loaded_) return;
  // Set before the source runs, so a load that throws also counts as the one load.
  loaded_ = true;
  try {
    const NoticeLists lists = source_();
    launcher_ = Rows(lists.Launcher);
    // If this step throws, launcher_ is already filled, which is why both handlers delete its rows
    // before clearing it.
    game_ = Rows(lists.Game);
  } catch (const std::exception& error) {
    // Invalid data, a read that failed, JSON that isn't: all say why in their message. Anything
    // else comes from a defect of the program's own resources and is shown the same way.
    qDeleteAll(launcher_);
    launcher_.clear();
    game_.clear();
    problem_ = ProblemText(error.what());
  } catch (...) {
    qDeleteAll(launcher_);
    launcher_.clear();
    game_.clear();
    problem_ = ProblemText("an unknown failure");
  }
  Announce("Launcher");
  Announce("Game");
  Announce("Problem");
  Announce("HasProblem");
}

QList<NoticeRow*> LicencesViewModel::Rows(const std::vector<core::legal::Notice>& notices) {
  QList<NoticeRow*> rows;
  for (const auto& notice : notices)
    rows.append(new NoticeRow(notice, [this](NoticeRow* row) { SetReading(row); }, this));
  return rows;
}

NoticeLists LicencesViewModel::FromResources() { return FromResourcesAt(QStringLiteral(":/")); }

NoticeLists LicencesViewModel::FromResourcesAt(const QString& root) {
  const auto notices = ReadText(root, kNotices);
  if (!notices) throw InvalidDataError("its notices aren't embedded");
  const auto index = ReadText(root, kIndex);
  if (!index) throw InvalidDataError("the game's index isn't embedded");
  NoticeLists lists;
  lists.Launcher = LicenceNotices::ParseLauncher(*notices);
  // A name from the index is looked up under the game folder: "a.txt" becomes
  // "Velkorand.GameLicences/a.txt". A missing file reaches the parser as an empty optional, while
  // a failed read throws through it.
  lists.Game = LicenceNotices::ParseGame(
      *index, [&root](const std::string& name) { return ReadText(root, kGameFolder + name); });
  return lists;
}

QQmlListProperty<NoticeRow> LicencesViewModel::LauncherRows() { return QQmlListProperty<NoticeRow>(this, &launcher_); }

QQmlListProperty<NoticeRow> LicencesViewModel::GameRows() { return QQmlListProperty<NoticeRow>(this, &game_); }

void LicencesViewModel::SetReading(NoticeRow* row) {
  // Stored before the announcements, because ShowsList and ShowsText are worked out from it.
  reading_ = row;
  Announce("Reading");
  Announce("ShowsList");
  Announce("ShowsText");
}

void LicencesViewModel::Announce(const char* name) {
  const QMetaObject* meta = metaObject();
  // The signal is found through the property's declaration, so the name must match a Q_PROPERTY
  // exactly: "Reading" fires ReadingChanged. QML hears of the change before the PropertyChanged
  // listeners do.
  meta->property(meta->indexOfProperty(name)).notifySignal().invoke(this);
  PropertyChanged.Emit(name);
}

}  // namespace velkorand::launcher
