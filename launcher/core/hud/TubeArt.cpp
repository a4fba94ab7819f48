/*
 * Turns a tube's kind and level into pixels by testing points against signed distances. Paint
 * walks the device pixels and averages sixteen calls of Sample for each, and Sample lays its
 * layers from back to front. The glow needs blurred neighbours, so Paint has Glow work it out for
 * the whole image before the pixel loop. Colours stay premultiplied from the first layer to the
 * bytes, which is what makes a plain average of the sub-samples correct at the edges.
 */
#include "launcher/core/hud/TubeArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "launcher/core/hud/HudRounding.h"

namespace velkorand::launcher::core::hud {
namespace {

// The lower bound of the inner outline's straight sides: 1.4 + 23.2 − 3.6 in double precision,
// which is a hair under 21. Kept as computed so that a point at exactly 21 counts as below it.
constexpr double kLowSide = 1.4 + 23.2 - 3.6;

float RoundEvenF(float value) { return static_cast<float>(HudRounding::Even(value)); }

// Lays colour c at coverage alpha over what the sample holds.
void Over(TubeSample& a, TubeRgb c, float alpha) {
  // c is a plain colour and is premultiplied here, while the sample already is. Coverage 0.25 over
  // an opaque sample gives A = 0.25 + 0.75 = 1, so opaque stays opaque.
  const float keep = 1.0f - alpha;
  a.R = c.R * alpha + a.R * keep;
  a.G = c.G * alpha + a.G * keep;
  a.B = c.B * alpha + a.B * keep;
  a.A = alpha + a.A * keep;
}

TubeRgb Times(TubeRgb c, float k) { return {c.R * k, c.G * k, c.B * k}; }

// Moves each channel towards white: 0 leaves the colour, 1 gives white, and a channel of 0.2 at
// 0.45 becomes 0.56.
TubeRgb Lighter(TubeRgb c, float toward) {
  return {c.R + (1.0f - c.R) * toward, c.G + (1.0f - c.G) * toward, c.B + (1.0f - c.B) * toward};
}

// Sub-sample (k, l) of pixel (px, py): rows k, columns l, a quarter pixel apart.
float SubSample(int pixel, int index) { return static_cast<float>(pixel) + (static_cast<float>(index) + 0.5f) * 0.25f; }

}  // namespace

// 18 by 39 is the 12 × 26 design box at 1.5 pixels a unit. Rounding up keeps the last partial
// pixel: scale 1.25 gives 22.5, so 23, by 48.75, so 49.
int TubeArt::PixelWidth(double scale) { return static_cast<int>(std::ceil(18 * scale)); }
int TubeArt::PixelHeight(double scale) { return static_cast<int>(std::ceil(39 * scale)); }

float TubeArt::RoundRect(float x, float y, float left, float top, float width, float height, float radius) {
  const float cx = left + width / 2.0f;
  const float cy = top + height / 2.0f;
  // qx and qy measure from the rectangle shrunk by the radius; taking the radius off at the end
  // rounds the corners. For the inner outline at (6, 1.4), qx = −1 and qy = 3.6, so the result is
  // 3.6 − 3.6 = 0, on the edge.
  const float qx = std::fabs(x - cx) - (width / 2.0f - radius);
  const float qy = std::fabs(y - cy) - (height / 2.0f - radius);
  const float ox = std::max(qx, 0.0f);
  const float oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float TubeArt::Capsule(float x, float y) {
  // g is how far the point lies beyond an end of the segment, and 0 beside it. The callers' limits
  // on the distance are what give the filament its thickness and round ends.
  const float g = std::max({y - 20.0f, 6.0f - y, 0.0f});
  const float dx = x - 6.0f;
  return std::sqrt(dx * dx + g * g);
}

bool TubeArt::Dash(float xf, float yf) {
  const double x = xf;
  const double y = yf;
  constexpr double pi = std::numbers::pi;
  double s = 0;
  if (x >= 5 && x <= 7 && y < 5) {
    s = x - 5;
  } else if (x > 7 && y >= 5 && y <= kLowSide) {
    s = (y - 5) + 7.654866776461628;
  } else if (x >= 5 && x <= 7 && y > kLowSide) {
    s = (7 - x) + 29.30973355292325;
  } else if (x < 5 && y >= 5 && y <= kLowSide) {
    s = (kLowSide - y) + 36.96460032938488;
  } else {
    const double cx = x < 5 ? 5 : 7;
    const double cy = y < 5 ? 5 : kLowSide;
    const double theta = std::atan2(y - cy, x - cx);
    if (x > 7 && y < 5) {
      s = (theta + pi / 2) * 3.6 + 2;
    } else if (x > 7) {
      s = theta * 3.6 + 23.654866776461624;
    } else if (y > kLowSide) {
      s = (theta - pi / 2) * 3.6 + 31.30973355292325;
    } else {
      s = (theta < 0 ? theta + pi : theta - pi) * 3.6 + 52.96460032938488;
    }
  }
  // A period is 2.3. The whole way round is about 58.62, or 25 periods and 1.12 over, so the last
  // dash is cut short and runs into the first.
  return s - std::floor(s / 2.3) * 2.3 < 1.3;
}

TubeSample TubeArt::Hash(TubeSample a, TubePoint p, float scale, const NixieColours& colours) {
  const TubeRgb& threat = colours.Threat;
  const TubeRgb& backing = colours.Backing;
  if (RoundRect(p.X, p.Y, 1.65f, 1.65f, 8.7f, 22.7f, 3.4f) <= 0.0f) {
    Over(a, threat, 0.07f);
    // Position across stripes at 45°, repeating every 4.4 units, half threat and half backing. The
    // floor keeps m within the period for negative t too: t = −0.7 gives m = 3.7.
    const float t = (p.X - p.Y) / 1.4142135623730951f;
    const float m = t - std::floor(t / 4.4f) * 4.4f;
    if (m < 2.2f) {
      Over(a, threat, 0.088f);
    } else {
      Over(a, backing, 0.22f);
    }
  }
  // Replaces the hatching with a plain patch reaching 1.5 from the filament's line. Sample then
  // draws the filament to 1.1, which leaves a clear rim between it and the stripes.
  if (Capsule(p.X, p.Y) <= 1.5f) {
    a = {backing.R, backing.G, backing.B, 1.0f};
    Over(a, threat, 0.158f);
  }
  // The ring is measured in device pixels with rounded edges, so it stays sharp at odd scales. At
  // scale 1.25 the left and top edges go from 2.5 to 2, the right is 20, the bottom 46, and the
  // depth 1.
  const float left = RoundEvenF(2.0f * scale);
  const float right = RoundEvenF(16.0f * scale);
  const float bottom = RoundEvenF(37.0f * scale);
  const float depth = std::max(1.0f, RoundEvenF(scale));
  const float ring = RoundRect(p.DeviceX, p.DeviceY, left, left, right - left, bottom - left, 5.4f * scale);
  if (ring <= 0.0f && ring > -depth) a = {threat.R, threat.G, threat.B, 1.0f};
  return a;
}

TubeSample TubeArt::Sample(TubeKind kind, TubePoint p, float scale, TubeRgb tint, float level,
                           const NixieColours& colours, float glow) {
  TubeSample a;
  // Used as a factor to add coverage for a lit tube without branching: the fill is 0.175 when done
  // and 0.035 otherwise.
  const float done = kind == TubeKind::Done ? 1.0f : 0.0f;
  if (RoundRect(p.X, p.Y, 0.2f, 0.2f, 11.6f, 25.6f, 4.3f) <= 0.0f) Over(a, colours.Backing, colours.BackingAlpha);

  const float d = RoundRect(p.X, p.Y, 1.4f, 1.4f, 9.2f, 23.2f, 3.6f);
  if (d <= 0.0f) Over(a, tint, 0.14f * done + 0.035f);
  if (std::fabs(d) <= 0.25f) {
    if (kind != TubeKind::Warm) {
      Over(a, tint, 0.4f * done + 0.16f);
    } else if (Dash(p.X, p.Y)) {
      Over(a, tint, 0.9f);
    }
  }
  // Has to come before the filament, since Hash overwrites the sample in places instead of
  // blending.
  if (kind == TubeKind::Failed) a = Hash(a, p, scale, colours);

  if (kind == TubeKind::Warm && d <= 0.0f) {
    // The fill rises from the inner outline's bottom at 24.6 to its top at 1.4, so level 0.5 puts
    // the surface at 13. At level 0 the bright surface line still shows as a thin strip at the
    // bottom.
    const float top = 24.6f - level * 23.2f;
    if (p.Y >= top) Over(a, Times(tint, 0.5f), level * 0.4f + 0.5f);
    if (p.Y >= top - 0.4f && p.Y < top + 0.4f) Over(a, Lighter(tint, 0.45f), 0.95f);
  }
  if (glow > 0.0f) Over(a, tint, glow);
  if (Capsule(p.X, p.Y) <= 1.1f) {
    const float alpha = kind == TubeKind::Warm ? level * 0.27f + 0.08f : 0.92f * done + 0.08f;
    Over(a, tint, alpha);
  }
  return a;
}

std::vector<float> TubeArt::Blur(const std::vector<float>& values, int width, int height, float sigma) {
  // Three sigmas to each side hold nearly all of the curve: sigma 0.6 gives radius 2 and five
  // weights. Sigma must be above zero, or the weights become NaN.
  const int radius = static_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> weights(static_cast<std::size_t>(2 * radius + 1));
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const float w = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma));
    weights[static_cast<std::size_t>(i + radius)] = w;
    sum += w;
  }
  // Scaled to add up to 1, so a flat area away from the edges keeps its value.
  for (float& w : weights) w /= sum;

  const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
  std::vector<float> across(values.size(), 0.0f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float total = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int nx = x + i;
        if (nx < 0 || nx >= width) continue;
        total += weights[static_cast<std::size_t>(i + radius)] * values[at(nx, y)];
      }
      across[at(x, y)] = total;
    }
  }
  // The second pass must read the first pass's result, not the input; the two together equal a
  // full two-dimensional blur at far less work.
  std::vector<float> result(values.size(), 0.0f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float total = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int ny = y + i;
        if (ny < 0 || ny >= height) continue;
        total += weights[static_cast<std::size_t>(i + radius)] * across[at(x, ny)];
      }
      result[at(x, y)] = total;
    }
  }
  return result;
}

std::vector<float> TubeArt::Glow(int width, int height, float unit) {
  const auto count = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  std::vector<float> coverage(count, 0.0f);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      int inside = 0;
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          if (Capsule(SubSample(px, l) / unit, SubSample(py, k) / unit) <= 1.1f) ++inside;
        }
      }
      coverage[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)] =
          static_cast<float>(inside) * 0.0625f;
    }
  }
  const std::vector<float> near = Blur(coverage, width, height, 0.4f * unit);
  const std::vector<float> far = Blur(coverage, width, height, 1.3f * unit);
  std::vector<float> glow(count);
  // Joins the tight and the wide blur so that the sum can't pass 1, then dims it: near 0.5 and far
  // 0.2 give 0.6, and 0.54 after the factor.
  for (std::size_t i = 0; i < count; ++i) glow[i] = ((1.0f - near[i]) * far[i] + near[i]) * 0.9f;
  return glow;
}

std::uint8_t TubeArt::Byte(float value) {
  // Clamped before the cast, because converting a float outside the byte's range is undefined. 0.5
  // becomes 127.5 and then 128, the even neighbour.
  return static_cast<std::uint8_t>(RoundEvenF(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::vector<std::uint8_t> TubeArt::Paint(int width, int height, TubeKind kind, float unit, float scale, TubeRgb tint,
                                         float level, const NixieColours& colours) {
  // A negative size would wrap to a huge count in the casts below; as zero it gives an empty
  // image.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::vector<float> glow = kind == TubeKind::Done ? Glow(width, height, unit) : std::vector<float>();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      const std::size_t index = static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px);
      // One glow value serves all sixteen sub-samples of a pixel; kinds without a glow have an
      // empty vector.
      const float g = glow.empty() ? 0.0f : glow[index];
      TubeSample sum;
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          const float dx = SubSample(px, l);
          const float dy = SubSample(py, k);
          const TubeSample s = Sample(kind, {dx / unit, dy / unit, dx, dy}, scale, tint, level, colours, g);
          sum.R += s.R;
          sum.G += s.G;
          sum.B += s.B;
          sum.A += s.A;
        }
      }
      std::uint8_t* out = &pixels[index * 4];
      out[0] = Byte(sum.R / 16.0f);
      out[1] = Byte(sum.G / 16.0f);
      out[2] = Byte(sum.B / 16.0f);
      out[3] = Byte(sum.A / 16.0f);
    }
  }
  return pixels;
}

}  // namespace velkorand::launcher::core::hud
