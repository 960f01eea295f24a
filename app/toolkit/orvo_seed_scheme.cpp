// Colour schemes from a seed colour. The seed's hue and chroma are measured in the CAM16 colour
// appearance model; tonal palettes keep a hue and chroma and vary only the tone (CIE L*), and each
// scheme role is one tone of one palette, as the published tonal-palette scheme describes.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/toolkit/orvo_theme_data.h"

namespace {

using Vec3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

Vec3 mul(const double m[3][3], const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The middle row sums to 1, so linear white (100, 100, 100) gets Y 100, the same scale that
// yFromLstar returns.
constexpr double kSrgbToXyz[3][3] = {{0.41233895, 0.35762064, 0.18051042},
                                     {0.2126, 0.7152, 0.0722},
                                     {0.01932141, 0.11916382, 0.95034478}};
// Undoes kSrgbToXyz up to rounding. Change the two together, or colours shift on the way back.
constexpr double kXyzToSrgb[3][3] = {{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                                     {-0.9689330582315186, 1.8758651193906106, 0.041517519195454536},
                                     {0.05571012, -0.20402107, 1.0569959422543882}};
constexpr double kM16[3][3] = {{0.401288, 0.650173, -0.051461},
                               {-0.250268, 1.204414, 0.045854},
                               {-0.002079, 0.048952, 0.953127}};
// The inverse of kM16 to the digits given. camFromXyz goes through one and xyzFromCam back through
// the other, so they must stay a pair.
constexpr double kM16Inverse[3][3] = {{1.8620678, -1.0112547, 0.14918678},
                                      {0.38752654, 0.62144744, -0.00897398},
                                      {-0.01584150, -0.03412294, 1.0499644}};

// Maps an 8-bit channel to linear light on a 0 to 100 scale: 0 gives 0 and 255 gives 100.
double linearize(int channel) {
  const double v = channel / 255.0;
  return (v <= 0.040449936 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 100.0;
}

// Takes 0 to 100 back to an 8-bit channel. The slight overshoot solveAtChroma lets through, such
// as 100.01, still ends at 255.
int delinearize(double linear) {
  const double v = linear / 100.0;
  const double d = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return std::clamp(int(std::lround(d * 255.0)), 0, 255);
}

// Tone 50 gives fy = 66 / 116 = 0.569, whose cube 0.184 makes Y about 18.4. Up to tone 8 the cube
// is too small for the curve and the straight part applies.
double yFromLstar(double lstar) {
  const double fy = (lstar + 16.0) / 116.0;
  const double cube = fy * fy * fy;
  return 100.0 * (cube > 216.0 / 24389.0 ? cube : (116.0 * fy - 16.0) / (24389.0 / 27.0));
}

// Standard viewing conditions: D65 white, background of L* 50, average surround.
struct Viewing {
  double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
  Vec3 rgbD;
  // The order counts: z and nbb need n, and aw at the end needs fl, rgbD and nbb.
  Viewing() {
    const Vec3 white = {95.047, 100.0, 108.883};
    const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
    const double backgroundY = yFromLstar(50.0);
    const Vec3 rgbW = mul(kM16, white);
    const double f = 1.0;
    c = 0.69;
    nc = f;
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // Gains that pull the white's three responses together. With d at 1 each response would land
    // on 100; with d at 0 the gains would all be 1.
    rgbD = {d * (100.0 / rgbW[0]) + 1.0 - d, d * (100.0 / rgbW[1]) + 1.0 - d, d * (100.0 / rgbW[2]) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    fl = k4 * adaptingLuminance + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * adaptingLuminance);
    flRoot = std::pow(fl, 0.25);
    n = backgroundY / white[1];
    z = 1.48 + std::sqrt(n);
    nbb = 0.725 / std::pow(n, 0.2);
    ncb = nbb;
    Vec3 adapted;
    for (int i = 0; i < 3; ++i) {
      const double x = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
      adapted[i] = 400.0 * x / (x + 27.13);
    }
    // The white's own achromatic response. camFromXyz divides by it, which puts white at j 100.
    aw = (2.0 * adapted[0] + adapted[1] + 0.05 * adapted[2]) * nbb;
  }
};

// Built on first use from constants alone. Both conversions read this one set of values; with
// different ones they would no longer undo each other.
const Viewing& viewing() {
  static const Viewing v;
  return v;
}

struct Cam {
  double hue, chroma, j;
};

Cam camFromXyz(const Vec3& xyz) {
  const Viewing& vc = viewing();
  const Vec3 rgb = mul(kM16, xyz);
  Vec3 a;
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgbD[i] * rgb[i];
    // The magnitude goes through the power and the sign is put back after, since std::pow of a
    // negative base with a fractional exponent is NaN.
    const double f = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    a[i] = (d < 0 ? -1.0 : 1.0) * 400.0 * f / (f + 27.13);
  }
  const double ra = (11.0 * a[0] - 12.0 * a[1] + a[2]) / 11.0;
  const double rb = (a[0] + a[1] - 2.0 * a[2]) / 9.0;
  const double u = (20.0 * a[0] + 20.0 * a[1] + 21.0 * a[2]) / 20.0;
  const double p2 = (40.0 * a[0] + 20.0 * a[1] + a[2]) / 20.0;
  double hue = std::atan2(rb, ra) * 180.0 / kPi;
  // atan2 covers -180 to 180 degrees; an angle of -30 becomes 330.
  if (hue < 0) hue += 360.0;
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  // Adding a full turn leaves the cosine below as it was, so xyzFromCam can use the hue directly
  // and still match.
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  const double t = p1 * std::hypot(ra, rb) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  return {hue, alpha * std::sqrt(j / 100.0), j};
}

// Runs camFromXyz backwards: chroma and j give t and the achromatic response, these give the
// adapted responses, and each of those is uncompressed, freed of its gain and taken back to XYZ.
Vec3 xyzFromCam(double j, double chroma, double hue) {
  const Viewing& vc = viewing();
  // Black has no chroma, and at j 0 the quotient would divide by zero.
  const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
  const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
  const double h = hue * kPi / 180.0;
  const double eHue = 0.25 * (std::cos(h + 2.0) + 3.8);
  const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double p2 = ac / vc.nbb;
  const double hs = std::sin(h), hc = std::cos(h);
  const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hc + 108.0 * t * hs);
  const double a = gamma * hc, b = gamma * hs;
  const Vec3 adapted = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  Vec3 rgb;
  for (int i = 0; i < 3; ++i) {
    // Inverts 400 * x / (x + 27.13). A magnitude above 400 has no inverse and would turn the
    // quotient negative, so it is held at 0 before the power.
    const double base = std::max(0.0, 27.13 * std::abs(adapted[i]) / (400.0 - std::abs(adapted[i])));
    rgb[i] = (adapted[i] < 0 ? -1.0 : 1.0) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / vc.rgbD[i];
  }
  return mul(kM16Inverse, rgb);
}

// Linear sRGB (0..100) of the colour with this hue and chroma whose Y matches the tone, or nothing
// when it falls outside sRGB.
bool solveAtChroma(double hue, double chroma, double targetY, Vec3& linearOut) {
  // A first guess from the square root of Y: a target of 100 starts at j 110, one of 18.4 at about
  // 47.
  double j = std::sqrt(std::max(targetY, 0.0001)) * 11.0;
  for (int round = 0; round < 8; ++round) {
    const Vec3 xyz = xyzFromCam(j, chroma, hue);
    const double y = xyz[1];
    // Such a Y gives no usable step, so j is raised and tried again. That costs one of the eight
    // rounds; if the last one ends here, the result is false.
    if (y <= 0) {
      j *= 1.5;
      continue;
    }
    // The last round takes what it has reached even if it is not within 0.002. The small slack in
    // the range test keeps rounding from rejecting colours on the edge of sRGB.
    if (std::abs(y - targetY) < 0.002 || round == 7) {
      linearOut = mul(kXyzToSrgb, xyz);
      for (double c : linearOut)
        if (c < -0.01 || c > 100.01) return false;
      return true;
    }
    // A Newton step that treats Y as growing with the square of j, so its slope is 2 * y / j. With
    // y at twice the target, j drops by a quarter.
    j = j - (y - targetY) * j / (2.0 * y);
    if (j <= 0) j = 0.01;
  }
  return false;
}

QColor colorFromHct(double hue, double chroma, double tone) {
  if (tone <= 0.0001) return QColor(0, 0, 0);
  if (tone >= 99.9999) return QColor(255, 255, 255);
  const double y = yFromLstar(tone);
  Vec3 linear;
  auto grey = [&] {
    // A grey needs no solving, since its three channels share one linear value, Y itself: tone 50
    // gives 119.
    const int v = delinearize(y);
    return QColor(v, v, v);
  };
  if (chroma < 0.0001) return grey();
  if (solveAtChroma(hue, chroma, y, linear)) return QColor(delinearize(linear[0]), delinearize(linear[1]), delinearize(linear[2]));
  // Out of gamut: the largest chroma that fits at this hue and tone.
  double low = 0.0, high = chroma;
  bool found = false;
  Vec3 best;
  // Halves the range 16 times: from a chroma of 48 the first try is 24, and the final gap is under
  // 0.001. This relies on smaller chromas fitting wherever a larger one does. A failed try may
  // overwrite linear, hence the separate best.
  for (int i = 0; i < 16; ++i) {
    const double mid = (low + high) / 2.0;
    if (solveAtChroma(hue, mid, y, linear)) {
      low = mid;
      best = linear;
      found = true;
    } else {
      high = mid;
    }
  }
  if (!found) return grey();
  return QColor(delinearize(best[0]), delinearize(best[1]), delinearize(best[2]));
}

// One hue and chroma at varying tones. Nothing is cached, so each call to tone solves for its
// colour again.
struct Palette {
  double hue, chroma;
  QColor tone(double t) const { return colorFromHct(hue, chroma, t); }
};

}  // namespace

// Uses only the seed's hue and chroma. Its lightness and alpha are dropped, so the seed itself
// need not appear among the roles.
OrvoColorScheme OrvoColorScheme::fromSeed(const QColor& seed, OrvoBrightness brightness) {
  const Vec3 xyz = mul(kSrgbToXyz, {linearize(seed.red()), linearize(seed.green()), linearize(seed.blue())});
  const Cam cam = camFromXyz(xyz);
  // A dull or grey seed is raised to chroma 48 so the main colour stays vivid: 20 becomes 48,
  // while 70 stays 70.
  const Palette a1{cam.hue, std::max(48.0, cam.chroma)};
  const Palette a2{cam.hue, 16.0};
  // A sixth of a turn from the seed's hue, wrapped to stay below 360: 330 becomes 30.
  const Palette a3{std::fmod(cam.hue + 60.0, 360.0), 24.0};
  const Palette n1{cam.hue, 4.0};
  const Palette n2{cam.hue, 8.0};
  // Fixed, so errors look the same whatever the seed.
  const Palette err{25.0, 84.0};
  OrvoColorScheme s;
  s.brightness = brightness;
  const bool light = brightness == OrvoBrightness::light;
  // Takes the light theme's tone first, then the dark one's. A role and its "on" partner get tones
  // far apart, such as 40 under 100, so text stays readable.
  auto pick = [light](const Palette& p, double lightTone, double darkTone) { return p.tone(light ? lightTone : darkTone); };
  s.primary = pick(a1, 40, 80);
  s.onPrimary = pick(a1, 100, 20);
  s.primaryContainer = pick(a1, 90, 30);
  s.onPrimaryContainer = pick(a1, 10, 90);
  s.secondary = pick(a2, 40, 80);
  s.onSecondary = pick(a2, 100, 20);
  s.secondaryContainer = pick(a2, 90, 30);
  s.onSecondaryContainer = pick(a2, 10, 90);
  s.tertiary = pick(a3, 40, 80);
  s.onTertiary = pick(a3, 100, 20);
  s.tertiaryContainer = pick(a3, 90, 30);
  s.onTertiaryContainer = pick(a3, 10, 90);
  s.error = pick(err, 40, 80);
  s.onError = pick(err, 100, 20);
  s.errorContainer = pick(err, 90, 30);
  s.onErrorContainer = pick(err, 10, 80);
  s.surface = pick(n1, 99, 10);
  s.onSurface = pick(n1, 10, 90);
  s.surfaceVariant = pick(n2, 90, 30);
  s.onSurfaceVariant = pick(n2, 30, 80);
  s.surfaceContainerHighest = pick(n1, 90, 22);
  s.outline = pick(n2, 50, 60);
  s.outlineVariant = pick(n2, 80, 30);
  s.shadow = n1.tone(0);
  s.scrim = n1.tone(0);
  s.inverseSurface = pick(n1, 20, 90);
  s.onInverseSurface = pick(n1, 95, 20);
  s.inversePrimary = pick(a1, 80, 40);
  // Copies a finished role, so it must come after primary is set.
  s.surfaceTint = s.primary;
  return s;
}
