/*
 * Makes brushes from one cached dot tile, shifted by the item's place in the scene so that
 * separately painted items share one grid.
 */
#include "launcher/app/hud/DotGrid.h"

#include <QQuickItem>
#include <QTransform>

#include "launcher/app/hud/GlassBitmaps.h"
#include "launcher/core/hud/GlassArt.h"

namespace velkorand::launcher {

const QImage& DotGrid::Tile() {
  static const QImage tile = GlassBitmaps::Of(core::hud::GlassArt::DotTile(GlassBitmaps::Tokens()),
                                              core::hud::GlassArt::TileSize, core::hud::GlassArt::TileSize);
  return tile;
}

double DotGrid::First(double coordinate) { return core::hud::GlassArt::TilePhase(coordinate); }

QBrush DotGrid::At(QPointF scenePosition) {
  QBrush brush(Tile());
  // For a corner at x = 10 the shift is 2, so a tile starts at window coordinate 12, a multiple of
  // 4.
  brush.setTransform(QTransform::fromTranslate(First(scenePosition.x()), First(scenePosition.y())));
  return brush;
}

QBrush DotGrid::For(const QQuickItem* item) {
  // Without a window the item's corner counts as the origin.
  const QPointF corner = item != nullptr && item->window() != nullptr ? item->mapToScene(QPointF(0, 0)) : QPointF(0, 0);
  return At(corner);
}

}  // namespace velkorand::launcher
