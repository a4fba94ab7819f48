#pragma once
// The launcher's colours and fonts for every view: the 27 palette entries the views use by name
// (Theme.Accent, Theme.EdgeHud, …) and the 103 colours of the standard controls' templates
// (Theme.brush("ScrollBarBackground")), all made from the embedded HUD theme's tokens, plus the
// default and monospaced font families. A brush is its token's colour with the entry's opacity
// folded into the alpha. One instance for the process, loaded once at start-up before any view
// exists, and used on the UI thread only; QML reaches it as the singleton Theme.
#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string_view>

#include "launcher/core/hud/HudTokens.h"
#include "launcher/core/hud/ThemeEntries.h"

class QQmlEngine;
class QJSEngine;

namespace velkorand::launcher {

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QColor Accent READ Accent NOTIFY Loaded)
  Q_PROPERTY(QColor AccentFill READ AccentFill NOTIFY Loaded)
  Q_PROPERTY(QColor AccentButton READ AccentButton NOTIFY Loaded)
  Q_PROPERTY(QColor AccentPlay READ AccentPlay NOTIFY Loaded)
  Q_PROPERTY(QColor PlayGlass READ PlayGlass NOTIFY Loaded)
  Q_PROPERTY(QColor AccentHover READ AccentHover NOTIFY Loaded)
  Q_PROPERTY(QColor AccentArea READ AccentArea NOTIFY Loaded)
  Q_PROPERTY(QColor Lit READ Lit NOTIFY Loaded)
  Q_PROPERTY(QColor Hud READ Hud NOTIFY Loaded)
  Q_PROPERTY(QColor Dim READ Dim NOTIFY Loaded)
  Q_PROPERTY(QColor Faint READ Faint NOTIFY Loaded)
  Q_PROPERTY(QColor FaintHatch READ FaintHatch NOTIFY Loaded)
  Q_PROPERTY(QColor PlateSolid READ PlateSolid NOTIFY Loaded)
  Q_PROPERTY(QColor PipBacking READ PipBacking NOTIFY Loaded)
  Q_PROPERTY(QColor Outline READ Outline NOTIFY Loaded)
  Q_PROPERTY(QColor Threat READ Threat NOTIFY Loaded)
  Q_PROPERTY(QColor ThreatTint READ ThreatTint NOTIFY Loaded)
  Q_PROPERTY(QColor ThreatReadout READ ThreatReadout NOTIFY Loaded)
  Q_PROPERTY(QColor Hostile READ Hostile NOTIFY Loaded)
  Q_PROPERTY(QColor PlateGlass READ PlateGlass NOTIFY Loaded)
  Q_PROPERTY(QColor Scrim READ Scrim NOTIFY Loaded)
  Q_PROPERTY(QColor PieceNested READ PieceNested NOTIFY Loaded)
  Q_PROPERTY(QColor EdgeHud READ EdgeHud NOTIFY Loaded)
  Q_PROPERTY(QColor EdgeLit READ EdgeLit NOTIFY Loaded)
  Q_PROPERTY(QColor EdgeDim READ EdgeDim NOTIFY Loaded)
  Q_PROPERTY(QColor EdgeFaint READ EdgeFaint NOTIFY Loaded)
  Q_PROPERTY(QColor WordmarkGlow READ WordmarkGlow NOTIFY Loaded)
  Q_PROPERTY(double WordmarkGlowRadius READ WordmarkGlowRadius CONSTANT)
  Q_PROPERTY(double WordmarkGlowOpacity READ WordmarkGlowOpacity CONSTANT)
  Q_PROPERTY(QString fontFamily READ FontFamily NOTIFY Loaded)
  Q_PROPERTY(QString monoFamily READ MonoFamily NOTIFY Loaded)

 public:
  // A written entry: the token's colour (alpha forced to 255 where the entry wants it opaque)
  // and the entry's own opacity, as the tests and the drawing code need them apart.
  struct Entry {
    core::hud::HudColor Colour;
    double Opacity = 1;
    bool operator==(const Entry&) const = default;
  };

  // The application's instance is Instance(); tests make their own. (No default constructor: the
  // QML engine would prefer one to create() and make a second, empty theme.)
  explicit Theme(QObject* parent) : QObject(parent) {}
  static Theme& Instance();
  // The QML engine's way to the instance; the engine never owns it.
  static Theme* create(QQmlEngine* engine, QJSEngine* script);

  // Reads the embedded theme, then writes the palette and the control colours. Every failure
  // is a fault of the build and goes to the caller: a bad colour line (HudFormatError) before
  // anything is written, a missing token (MissingTokenError) after the entries before it.
  void Load();
  // The same over a given theme text.
  void LoadText(std::string_view text);
  void LoadPalette(const core::hud::TokenTable& tokens);
  // The colours of the standard controls' templates (named after the desktop toolkit whose keys
  // they keep): scroll bars, text controls, check boxes, the combo box and its items, in order.
  void OverrideFluent(const core::hud::TokenTable& tokens);

  // Loads Oxanium from the program's resources (when the build had it) and makes it the
  // application's default font at 16 pixels; picks the monospaced family. Needs the
  // application object.
  static void LoadFonts();

  // The brush under a key, or no colour (invalid) when nothing was written under it.
  Q_INVOKABLE QColor brush(const QString& key) const;
  std::optional<Entry> EntryOf(const QString& key) const;
  // The keys written, palette first, in the order of their first write.
  QStringList Keys() const { return order_; }
  int PaletteCount() const { return paletteCount_; }
  int ControlCount() const { return controlCount_; }

  static QColor ColourOf(const Entry& entry);

  QColor Accent() const { return brush(QStringLiteral("Accent")); }
  QColor AccentFill() const { return brush(QStringLiteral("AccentFill")); }
  QColor AccentButton() const { return brush(QStringLiteral("AccentButton")); }
  QColor AccentPlay() const { return brush(QStringLiteral("AccentPlay")); }
  QColor PlayGlass() const { return brush(QStringLiteral("PlayGlass")); }
  QColor AccentHover() const { return brush(QStringLiteral("AccentHover")); }
  QColor AccentArea() const { return brush(QStringLiteral("AccentArea")); }
  QColor Lit() const { return brush(QStringLiteral("Lit")); }
  QColor Hud() const { return brush(QStringLiteral("Hud")); }
  QColor Dim() const { return brush(QStringLiteral("Dim")); }
  QColor Faint() const { return brush(QStringLiteral("Faint")); }
  QColor FaintHatch() const { return brush(QStringLiteral("FaintHatch")); }
  QColor PlateSolid() const { return brush(QStringLiteral("PlateSolid")); }
  QColor PipBacking() const { return brush(QStringLiteral("PipBacking")); }
  QColor Outline() const { return brush(QStringLiteral("Outline")); }
  QColor Threat() const { return brush(QStringLiteral("Threat")); }
  QColor ThreatTint() const { return brush(QStringLiteral("ThreatTint")); }
  QColor ThreatReadout() const { return brush(QStringLiteral("ThreatReadout")); }
  QColor Hostile() const { return brush(QStringLiteral("Hostile")); }
  QColor PlateGlass() const { return brush(QStringLiteral("PlateGlass")); }
  QColor Scrim() const { return brush(QStringLiteral("Scrim")); }
  QColor PieceNested() const { return brush(QStringLiteral("PieceNested")); }
  QColor EdgeHud() const { return brush(QStringLiteral("EdgeHud")); }
  QColor EdgeLit() const { return brush(QStringLiteral("EdgeLit")); }
  QColor EdgeDim() const { return brush(QStringLiteral("EdgeDim")); }
  QColor EdgeFaint() const { return brush(QStringLiteral("EdgeFaint")); }
  QColor WordmarkGlow() const { return brush(QStringLiteral("WordmarkGlow")); }
  double WordmarkGlowRadius() const { return core::hud::ThemeEntries::GlowBlurRadius; }
  double WordmarkGlowOpacity() const { return core::hud::ThemeEntries::GlowOpacity; }
  QString FontFamily() const { return fontFamily_; }
  QString MonoFamily() const { return monoFamily_; }

 signals:
  void Loaded();

 private:
  void Write(const core::hud::ThemeGroup& group, const core::hud::TokenTable& tokens, int& count);

  QHash<QString, Entry> entries_;
  QStringList order_;
  int paletteCount_ = 0;
  int controlCount_ = 0;
  QString fontFamily_;
  QString monoFamily_;
};

}  // namespace velkorand::launcher
