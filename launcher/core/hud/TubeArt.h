#pragma once
// Paints one nixie tube of the progress pips in software: signed-distance shapes in a 12 × 26
// unit design box sampled 4 × 4 times a pixel, a blurred glow round a lit filament, dashes for
// a tube being filled, hatching in the threat colour for a failed one. Arithmetic is in single
// precision throughout, so the same inputs give the same bytes on every machine. Output pixels
// are RGBA bytes with premultiplied alpha. Pure functions, safe on any thread.
#include <cstdint>
#include <vector>

#include "launcher/core/hud/NixieColours.h"

namespace velkorand::launcher::core::hud {

enum class TubeKind : std::int32_t { Dark = 0, Warm = 1, Done = 2, Failed = 3 };

// A premultiplied colour.
struct TubeSample {
  float R = 0;
  float G = 0;
  float B = 0;
  float A = 0;
  bool operator==(const TubeSample&) const = default;
};

// A point in design units and the same point in device pixels.
struct TubePoint {
  float X = 0;
  float Y = 0;
  float DeviceX = 0;
  float DeviceY = 0;
};

class TubeArt {
 public:
  // `unit` is the size of a design unit in device pixels (1.5 × scale).
  static std::vector<std::uint8_t> Paint(int width, int height, TubeKind kind, float unit, float scale, TubeRgb tint,
                                         float level, const NixieColours& colours);

  static TubeSample Sample(TubeKind kind, TubePoint point, float scale, TubeRgb tint, float level,
                           const NixieColours& colours, float glow);

  // The failed look laid over what the sample holds so far.
  static TubeSample Hash(TubeSample colour, TubePoint point, float scale, const NixieColours& colours);

  // Signed distance to a rounded rectangle, negative inside.
  static float RoundRect(float x, float y, float left, float top, float width, float height, float radius);

  // Distance to the filament's segment x = 6, y from 6 to 20.
  static float Capsule(float x, float y);

  // Whether the point lies on a dash (1.3 long, gaps of 1.0) of the inner outline, counted
  // clockwise from the left end of its top edge.
  static bool Dash(float x, float y);

  static std::vector<float> Glow(int width, int height, float unit);

  // Gaussian, horizontal then vertical; neighbours outside the image are skipped without
  // renormalising, so the edges darken.
  static std::vector<float> Blur(const std::vector<float>& values, int width, int height, float sigma);

  // Held to 0..1, times 255, rounded halves to even.
  static std::uint8_t Byte(float value);

  // ceil(18 × scale) by ceil(39 × scale) device pixels.
  static int PixelWidth(double scale);
  static int PixelHeight(double scale);
};

}  // namespace velkorand::launcher::core::hud
