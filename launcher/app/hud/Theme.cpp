/*
 * Builds the table of named colours and chooses the application's fonts. LoadText parses the theme
 * text into tokens, and LoadPalette and OverrideFluent then send their groups through Write, which
 * fills the entries that brush and EntryOf look up by key. Loaded is emitted once the colours are
 * in and again once the fonts are chosen, so QML bindings read the new values each time.
 */
#include "launcher/app/hud/Theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>

#include "launcher/app/hud/GlassBitmaps.h"

namespace velkorand::launcher {
namespace {

// The monospaced list of the mono, code and nx texts: the first installed family wins.
constexpr const char* kMonoFamilies[] = {"DejaVu Sans Mono", "Consolas", "Menlo"};
constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kDefaultPixelSize = 16;

// The order of `wanted` is the order of preference. Case is ignored in the match, and the name
// comes back as spelled in the list; `otherwise` is returned without checking that it is
// installed.
QString Resolve(std::initializer_list<const char*> wanted, const char* otherwise) {
  const QStringList families = QFontDatabase::families();
  for (const char* family : wanted) {
    if (families.contains(QLatin1String(family), Qt::CaseInsensitive)) return QString::fromLatin1(family);
  }
  return QString::fromLatin1(otherwise);
}

}  // namespace

Theme& Theme::Instance() {
  // Allocated once and not deleted, so no static destructor runs on a QObject after the
  // application object has gone.
  static Theme* theme = new Theme(nullptr);
  return *theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  Theme* theme = &Instance();
  // Without this the engine would take ownership of what create() returns and delete the shared
  // instance along with itself.
  QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

void Theme::Load() { LoadText(GlassBitmaps::ThemeText()); }

void Theme::LoadText(std::string_view text) {
  const core::hud::TokenTable tokens = core::hud::HudTokens::Parse(text);
  // The palette goes first: Keys() follows the order of first writes, and a key found in both sets
  // counts as palette only.
  LoadPalette(tokens);
  OverrideFluent(tokens);
  emit Loaded();
}

void Theme::Write(const core::hud::ThemeGroup& group, const core::hud::TokenTable& tokens, int& count) {
  core::hud::ThemeEntries::Write(group, tokens, [&](const core::hud::ThemeBrush& brush) {
    const QString key = QString::fromUtf8(brush.Key.data(), static_cast<qsizetype>(brush.Key.size()));
    // Loading again keeps a known key's place and leaves the counts alone; only its colour and
    // opacity change.
    if (!entries_.contains(key)) {
      order_.append(key);
      ++count;
    }
    // Set, not add: a key written again replaces its entry.
    entries_.insert(key, {brush.Colour, brush.Opacity});
  });
}

void Theme::LoadPalette(const core::hud::TokenTable& tokens) { Write(core::hud::ThemeEntries::Palette(), tokens, paletteCount_); }

void Theme::OverrideFluent(const core::hud::TokenTable& tokens) {
  for (const core::hud::ThemeGroup& group : core::hud::ThemeEntries::ControlColours()) Write(group, tokens, controlCount_);
}

QColor Theme::ColourOf(const Entry& entry) {
  QColor colour(entry.Colour.R, entry.Colour.G, entry.Colour.B);
  // The two alphas multiply: a colour alpha of 255 with opacity 0.5 gives 0.5, and 51 with 0.5
  // gives 0.1.
  colour.setAlphaF(static_cast<float>(entry.Colour.A / 255.0 * entry.Opacity));
  return colour;
}

QColor Theme::brush(const QString& key) const {
  const auto found = entries_.constFind(key);
  if (found == entries_.constEnd()) return {};
  return ColourOf(*found);
}

std::optional<Theme::Entry> Theme::EntryOf(const QString& key) const {
  const auto found = entries_.constFind(key);
  if (found == entries_.constEnd()) return std::nullopt;
  return *found;
}

void Theme::LoadFonts() {
  Theme& theme = Instance();
  QString family;
#ifdef VELKORAND_HAS_OXANIUM
  for (const char* file : {":/Velkorand/Launcher/Fonts/Oxanium-Regular.ttf", ":/Velkorand/Launcher/Fonts/Oxanium-Medium.ttf",
                           ":/Velkorand/Launcher/Fonts/Oxanium-Bold.ttf"}) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A file that fails to load yields no families and is passed over; the first that loads names
    // the family.
    if (family.isEmpty() && !families.isEmpty()) family = families.front();
  }
#endif
  theme.fontFamily_ = family.isEmpty() ? Resolve({kFallbackFamily}, "sans-serif") : family;
  theme.monoFamily_ = Resolve({kMonoFamilies[0], kMonoFamilies[1], kMonoFamilies[2]}, "monospace");
  QFont font(theme.fontFamily_);
  font.setPixelSize(kDefaultPixelSize);
  QGuiApplication::setFont(font);
  emit theme.Loaded();
}

}  // namespace velkorand::launcher
