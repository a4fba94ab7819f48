// The nixie tube painter: bitmap sizes, the layers each look lays down, the failed pattern, the
// dashes and the glow's blur.
#include "launcher/core/hud/TubeArt.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velkorand::launcher::core::hud {
namespace {

NixieColours Colours() {
  // These four tokens are enough for a full set of tube colours. Only the backing has an alpha
  // below 255, so the glass alone is see-through.
  return NixieColours::From({{"railgun_pip", {51, 128, 255, 255}},
                             {"lit", {242, 248, 255, 255}},
                             {"pip_backing", {6, 9, 13, 235}},
                             {"threat", {255, 74, 74, 255}}});
}

// What over(c, α) gives on top of the glass alone, channel by channel.
TubeSample OverGlass(const NixieColours& c, std::initializer_list<std::pair<TubeRgb, float>> layers) {
  // Samples hold colour already multiplied by alpha, so the glass starts out scaled by its own 235
  // / 255.
  TubeSample a{c.Backing.R * c.BackingAlpha, c.Backing.G * c.BackingAlpha, c.Backing.B * c.BackingAlpha, c.BackingAlpha};
  for (const auto& [colour, alpha] : layers) {
    // Layers are laid in list order, each covering the sum so far by its alpha. The order matters,
    // and it must match the order in which the painter draws.
    a = {colour.R * alpha + a.R * (1 - alpha), colour.G * alpha + a.G * (1 - alpha), colour.B * alpha + a.B * (1 - alpha),
         alpha + a.A * (1 - alpha)};
  }
  return a;
}

void ExpectSample(const TubeSample& actual, const TubeSample& expected, const char* where) {
  EXPECT_NEAR(actual.R, expected.R, 1e-6) << where;
  EXPECT_NEAR(actual.G, expected.G, 1e-6) << where;
  EXPECT_NEAR(actual.B, expected.B, 1e-6) << where;
  EXPECT_NEAR(actual.A, expected.A, 1e-6) << where;
}

TubeSample At(TubeKind kind, float x, float y, float level = 0, float glow = 0) {
  const NixieColours c = Colours();
  // A point is given twice, in units and in device pixels at 1.5 pixels a unit. The two must
  // describe the same place, as some shapes are tested in pixels.
  return TubeArt::Sample(kind, {x, y, x * 1.5f, y * 1.5f}, 1, c.Done, level, c, glow);
}

TEST(TubeArtTest, BitmapsAreEighteenByThirtyNineUnitsOfScale) {
  // Fractions go up at these scales: 18 · 1.25 = 22.5 gives 23 and 39 · 1.5 = 58.5 gives 59.
  // Rounding halves to even would give 22 and 58.
  const std::tuple<double, int, int> cases[] = {{1, 18, 39}, {2, 36, 78}, {1.25, 23, 49}, {1.5, 27, 59}};
  for (const auto& [scale, width, height] : cases) {
    EXPECT_EQ(TubeArt::PixelWidth(scale), width) << scale;
    EXPECT_EQ(TubeArt::PixelHeight(scale), height) << scale;
  }
}

TEST(TubeArtTest, ColoursAreTheTokensOverTwoHundredAndFiftyFive) {
  const NixieColours c = Colours();
  // Exact equality works because the expected value is the same float division.
  EXPECT_EQ(c.Done, (TubeRgb{51 / 255.0f, 128 / 255.0f, 1}));
  EXPECT_EQ(c.Checked, (TubeRgb{242 / 255.0f, 248 / 255.0f, 1}));
  EXPECT_FLOAT_EQ(c.BackingAlpha, 235 / 255.0f);
  EXPECT_EQ(c.Threat, (TubeRgb{1, 74 / 255.0f, 74 / 255.0f}));
  // A table without the tokens is an error, not a set of black tubes.
  EXPECT_THROW(NixieColours::From({}), MissingTokenError);
}

TEST(TubeArtTest, DarkAndDoneTubesLayTheirShapesAtTheirAlphas) {
  const NixieColours c = Colours();
  const TubeRgb t = c.Done;
  // Inside the inner shape, on its outline, on the filament.
  ExpectSample(At(TubeKind::Dark, 3, 12), OverGlass(c, {{t, 0.035f}}), "dark inside");
  // The outline is laid over the inner shape, not in place of it, so both alphas count.
  ExpectSample(At(TubeKind::Dark, 1.5f, 12), OverGlass(c, {{t, 0.035f}, {t, 0.16f}}), "dark outline");
  ExpectSample(At(TubeKind::Dark, 6, 12), OverGlass(c, {{t, 0.035f}, {t, 0.08f}}), "dark filament");
  ExpectSample(At(TubeKind::Done, 3, 12), OverGlass(c, {{t, 0.175f}}), "done inside");
  ExpectSample(At(TubeKind::Done, 1.5f, 12), OverGlass(c, {{t, 0.175f}, {t, 0.56f}}), "done outline");
  // The filament of a finished tube is fully opaque, so neither glass nor inner shape shows
  // through and the expected sample is the plain colour.
  ExpectSample(At(TubeKind::Done, 6, 12), {t.R, t.G, t.B, 1}, "done filament");
  // The glow is the last layer, and its strength is used directly as the alpha.
  ExpectSample(At(TubeKind::Done, 3, 12, 0, 0.3f), OverGlass(c, {{t, 0.175f}, {t, 0.3f}}), "done glow");
  // Outside the glass nothing is drawn.
  ExpectSample(At(TubeKind::Dark, 0.1f, 0.1f), {}, "corner");
}

TEST(TubeArtTest, ADarkTubesPixelsAreTheirSamplesAveraged) {
  const NixieColours c = Colours();
  // 18 by 39 pixels at 1.5 pixels a unit cover a tube of 12 by 26 units.
  const std::vector<std::uint8_t> pixels = TubeArt::Paint(18, 39, TubeKind::Dark, 1.5f, 1, c.Done, 0, c);
  ASSERT_EQ(pixels.size(), 18u * 39 * 4);
  // The corner lies outside the rounded glass.
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // Pixel (3, 9) holds only the glass and the inner shape in all 16 samples.
  const TubeSample inside = OverGlass(c, {{c.Done, 0.035f}});
  // Rows are stored one after another with four bytes a pixel: (9 · 18 + 3) · 4 = 660.
  const std::size_t at = (9 * 18 + 3) * 4;
  EXPECT_EQ(pixels[at + 0], TubeArt::Byte(inside.R));
  EXPECT_EQ(pixels[at + 1], TubeArt::Byte(inside.G));
  EXPECT_EQ(pixels[at + 2], TubeArt::Byte(inside.B));
  EXPECT_EQ(pixels[at + 3], TubeArt::Byte(inside.A));
  // A fixed number beside the computed ones: the inner shape's 0.035 over the glass gives 235 ·
  // 0.965 + 255 · 0.035 = 235.7, which rounds to 236.
  EXPECT_EQ(pixels[at + 3], 236);
}

TEST(TubeArtTest, AWarmTubeFillsFromTheBottomUnderALighterSurface) {
  const NixieColours c = Colours();
  const TubeRgb t = c.Done;
  const TubeRgb liquid{t.R * 0.5f, t.G * 0.5f, t.B * 0.5f};
  // The surface colour moves 45 % of the way to white; red, for instance, goes from 0.2 to 0.2 +
  // 0.8 · 0.45 = 0.56.
  const TubeRgb surface{t.R + (1 - t.R) * 0.45f, t.G + (1 - t.G) * 0.45f, t.B + (1 - t.B) * 0.45f};
  // Level 0.5: the surface sits at 24.6 − 11.6 = 13 units.
  ExpectSample(At(TubeKind::Warm, 3, 12), OverGlass(c, {{t, 0.035f}}), "above");
  // The surface line reaches to both sides of 13. At 12.8 there is no liquid under it yet, while
  // at 13.2 the liquid lies below the line, so these two points fix both the level and the order
  // of the layers.
  ExpectSample(At(TubeKind::Warm, 3, 12.8f, 0.5f), OverGlass(c, {{t, 0.035f}, {surface, 0.95f}}), "line above top");
  ExpectSample(At(TubeKind::Warm, 3, 13.2f, 0.5f), OverGlass(c, {{t, 0.035f}, {liquid, 0.7f}, {surface, 0.95f}}),
               "line below top");
  ExpectSample(At(TubeKind::Warm, 3, 20, 0.5f), OverGlass(c, {{t, 0.035f}, {liquid, 0.7f}}), "liquid");
  ExpectSample(At(TubeKind::Warm, 6, 20, 0.5f), OverGlass(c, {{t, 0.035f}, {liquid, 0.7f}, {t, 0.5f * 0.27f + 0.08f}}),
               "filament");
  // The outline is dashed: on a dash at the top edge's left end, in a gap 1.5 along.
  ExpectSample(At(TubeKind::Warm, 5, 1.5f), OverGlass(c, {{t, 0.035f}, {t, 0.9f}}), "dash");
  // Only the outline is broken by the gap; the inner shape still shows.
  ExpectSample(At(TubeKind::Warm, 6.5f, 1.5f), OverGlass(c, {{t, 0.035f}}), "gap");
}

TEST(TubeArtTest, DashesRunClockwiseFromTheTopLeft) {
  struct Case {
    float x, y;
    bool dash;
  };
  // s = 0; 1.5; right side s = 7.65 (0.75 into a period); 8.65 (1.75); bottom s = 29.31 (1.71);
  // left side s = 36.96 + 1 = 37.96 (1.16).
  const Case cases[] = {{5, 1.4f, true},    {6.5f, 1.4f, false}, {10.6f, 5, true},
                        {10.6f, 6, false},  {7, 24.6f, false},   {1.4f, 20, true}};
  // The period is 2.3, since 7.65 − 3 · 2.3 = 0.75. The points at 0, 0.75 and 1.16 lie on a dash
  // and those at 1.5, 1.71 and 1.75 in a gap, so a dash ends somewhere between 1.16 and 1.5.
  for (const Case& row : cases) EXPECT_EQ(TubeArt::Dash(row.x, row.y), row.dash) << row.x << ", " << row.y;
}

TEST(TubeArtTest, AFailedTubeIsRingedAndHatchedInTheThreatColour) {
  const NixieColours c = Colours();
  const TubeRgb r = c.Threat;
  // The ring, in device pixels: from (2, 2) to (16, 37) at scale 1, one pixel deep.
  const TubeSample ring = TubeArt::Sample(TubeKind::Failed, {2.2f / 1.5f, 20 / 1.5f, 2.2f, 20}, 1, c.Done, 0, c, 0);
  // At 2.2 pixels the point is within the ring's first pixel. The ring is opaque and hides
  // everything below it.
  ExpectSample(ring, {r.R, r.G, r.B, 1}, "ring");
  // The filament: replaced by the backing, then threat at 0.158, then the tint at 0.08.
  const TubeSample filament = TubeArt::Sample(TubeKind::Failed, {6, 12, 9, 18}, 1, c.Done, 0, c, 0);
  // The sum starts at alpha 1, unlike OverGlass, because the backing here replaces the see-through
  // glass.
  TubeSample expected{c.Backing.R, c.Backing.G, c.Backing.B, 1};
  for (const auto& [colour, alpha] : {std::pair{r, 0.158f}, std::pair{c.Done, 0.08f}}) {
    expected = {colour.R * alpha + expected.R * (1 - alpha), colour.G * alpha + expected.G * (1 - alpha),
                colour.B * alpha + expected.B * (1 - alpha), alpha + expected.A * (1 - alpha)};
  }
  ExpectSample(filament, expected, "filament");
  // The stripes: t = (x − y)/√2 within its 4.4 period, threat below 2.2, backing above.
  const TubeSample stripe = TubeArt::Sample(TubeKind::Failed, {3, 3, 4.5f, 4.5f}, 1, c.Done, 0, c, 0);
  // x − y = 3.1 · √2 gives t = 3.1, which is past 2.2 and so in the backing half of the period.
  // The first point has x = y, so t = 0 and it lies on a stripe.
  const TubeSample gap = TubeArt::Sample(TubeKind::Failed, {3 + 3.1f * 1.4142135f, 3, 10.6f, 4.5f}, 1, c.Done, 0, c, 0);
  // Red minus blue is high for the threat colour and low for the backing. Comparing the two points
  // avoids repeating every layer laid over them.
  EXPECT_GT(stripe.R - stripe.B, gap.R - gap.B);
}

TEST(TubeArtTest, TheBlurSkipsWhatLiesOutsideTheImage) {
  std::vector<float> middle(21 * 21, 0.0f);
  middle[10 * 21 + 10] = 1;
  const std::vector<float> spread = TubeArt::Blur(middle, 21, 21, 1);
  // From the centre the blur does not reach an edge to any degree that counts, so the total stays
  // 1.
  EXPECT_NEAR(std::accumulate(spread.begin(), spread.end(), 0.0f), 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(spread[10 * 21 + 9], spread[10 * 21 + 11]);
  std::vector<float> corner(21 * 21, 0.0f);
  corner[0] = 1;
  const std::vector<float> cut = TubeArt::Blur(corner, 21, 21, 1);
  // Only the part of the spread to the right and below lands in the image, and the lost part is
  // not made up by scaling the rest.
  EXPECT_LT(std::accumulate(cut.begin(), cut.end(), 0.0f), 0.5f);
}

TEST(TubeArtTest, TheGlowIsBrightestOnTheFilament) {
  const std::vector<float> glow = TubeArt::Glow(18, 39, 1.5f);
  ASSERT_EQ(glow.size(), 18u * 39);
  // Row 19, column 9: about the middle of the tube, beside the filament at 6 units, which is 9
  // pixels. Column 1 is close to the glass edge, where hardly any glow may remain.
  const float onFilament = glow[19 * 18 + 9];
  EXPECT_GT(onFilament, 0.8f);
  EXPECT_LE(onFilament, 0.9f);
  EXPECT_LT(glow[19 * 18 + 1], 0.05f);
}

TEST(TubeArtTest, BytesAreHeldAndRoundedToEven) {
  // Values outside 0 to 1 are held to the ends before conversion, so −1 cannot wrap round to a
  // large byte. 0.5 · 255 = 127.5 lies halfway and goes to the even 128.
  const std::pair<float, int> cases[] = {{0, 0}, {1, 255}, {-1, 0}, {2, 255}, {0.5f, 128}};
  for (const auto& [value, byte] : cases) EXPECT_EQ(TubeArt::Byte(value), byte) << value;
}

}  // namespace
}  // namespace velkorand::launcher::core::hud
