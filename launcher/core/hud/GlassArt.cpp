/*
 * Computes the pixels of the streak and the dot tile from theme tokens. Streak multiplies two
 * independent fades: Across gives colour and alpha for a column, StreakAlpha the fade for a row. A
 * token the table lacks makes Token throw, so no partial image is returned.
 */
#include "launcher/core/hud/GlassArt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "launcher/core/hud/HudRounding.h"

namespace velkorand::launcher::core::hud {
namespace {

struct Stop {
  double Position;
  double Alpha;
  bool Lit;
};

// Positions must ascend, as Across takes the first stop at or past its argument. The short steps
// 0.44 to 0.445 and 0.555 to 0.56 change the colour while alpha stays 1, which gives the core its
// crisp edges.
constexpr std::array<Stop, 10> kStops{{{0, 0, false},
                                       {0.25, 0.25, false},
                                       {0.4, 0.7, false},
                                       {0.44, 1, false},
                                       {0.445, 1, true},
                                       {0.555, 1, true},
                                       {0.56, 1, false},
                                       {0.6, 0.7, false},
                                       {0.75, 0.25, false},
                                       {1, 0, false}}};

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double t) {
  return static_cast<std::uint8_t>(HudRounding::Even((to - from) * t + from));
}

}  // namespace

std::vector<std::uint8_t> GlassArt::DotTile(const TokenTable& tokens) {
  const HudColor& dot = HudTokens::Token(tokens, "plate_dot");
  // Zero-filled, so the 15 pixels not written below stay fully transparent.
  std::vector<std::uint8_t> tile(TileSize * TileSize * 4, 0);
  tile[0] = dot.R;
  tile[1] = dot.G;
  tile[2] = dot.B;
  tile[3] = dot.A;
  return tile;
}

double GlassArt::StreakAlpha(double along) {
  // Without the clamp, a value above 1 would give pow a negative base and a NaN.
  const double p = std::clamp(along, 0.0, 1.0);
  return std::pow(1 - p, 0.75);
}

StreakColour GlassArt::Across(HudColor accent, HudColor lit, double across) {
  for (std::size_t k = 1; k < kStops.size(); ++k) {
    if (!(kStops[k].Position >= across)) continue;
    const Stop& from = kStops[k - 1];
    const Stop& to = kStops[k];
    const double span = to.Position - from.Position;
    // At 0.1, between the stops 0 and 0.25, t is 0.4 and the alpha 0.1. The zero test avoids a
    // division by zero if two stops share a position.
    const double t = span == 0 ? 0 : (across - from.Position) / span;
    const HudColor a = from.Lit ? lit : accent;
    const HudColor b = to.Lit ? lit : accent;
    return {{Mix(a.R, b.R, t), Mix(a.G, b.G, t), Mix(a.B, b.B, t), Mix(a.A, b.A, t)},
            from.Alpha + (to.Alpha - from.Alpha) * t};
  }
  // Reached past the last stop: the accent colour, fully transparent.
  return {accent, 0};
}

std::vector<std::uint8_t> GlassArt::Streak(const TokenTable& tokens, int length) {
  const HudColor accent = HudTokens::Token(tokens, "railgun_pip");
  const HudColor lit = HudTokens::Token(tokens, "lit");
  // A negative length counts as zero and gives an empty image.
  const auto rows = static_cast<std::size_t>(std::max(length, 0));
  std::vector<std::uint8_t> pixels(rows * StreakWidth * 4);
  std::array<StreakColour, StreakWidth> columns;
  // Columns are sampled at their centres and computed once, as they are the same in every row.
  // Columns 8 and 9 (0.472 and 0.528) fall inside the lit core.
  for (int i = 0; i < StreakWidth; ++i) columns[static_cast<std::size_t>(i)] = Across(accent, lit, (i + 0.5) / StreakWidth);
  for (std::size_t j = 0; j < rows; ++j) {
    // A single row counts as the start; the division would be 0 / 0.
    const double along = rows == 1 ? 0 : static_cast<double>(j) / static_cast<double>(rows - 1);
    const double alongAlpha = StreakAlpha(along);
    for (std::size_t i = 0; i < StreakWidth; ++i) {
      const StreakColour& c = columns[i];
      std::uint8_t* pixel = &pixels[(j * StreakWidth + i) * 4];
      pixel[0] = c.Colour.R;
      pixel[1] = c.Colour.G;
      pixel[2] = c.Colour.B;
      pixel[3] = static_cast<std::uint8_t>(HudRounding::AwayFromZero(alongAlpha * c.Alpha * c.Colour.A / 255 * 255));
    }
  }
  return pixels;
}

double GlassArt::TilePhase(double coordinate) {
  // fmod keeps the sign of its first argument, hence the added 4: coordinate 5 gives -1, then 3.
  // The outer fmod brings a sum of exactly 4 back to 0, as for coordinate 8.
  return std::fmod(std::fmod(-coordinate, static_cast<double>(TileSize)) + TileSize, static_cast<double>(TileSize));
}

}  // namespace velkorand::launcher::core::hud
