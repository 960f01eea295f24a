#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRawFont>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_wait.h"

namespace {

int channelDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(SeedScheme, BaselineSeedGivesTheKnownTones) {
  // The baseline seed's published light and dark roles.
  const QColor seed = QColor::fromRgba(0xFF6750A4);
  struct Row { OrvoBrightness brightness; QColor OrvoColorScheme::*role; QRgb expected; };
  const Row rows[] = {
      {OrvoBrightness::light, &OrvoColorScheme::primary, 0xFF6750A4},
      {OrvoBrightness::light, &OrvoColorScheme::onPrimary, 0xFFFFFFFF},
      {OrvoBrightness::light, &OrvoColorScheme::primaryContainer, 0xFFEADDFF},
      {OrvoBrightness::light, &OrvoColorScheme::secondary, 0xFF625B71},
      {OrvoBrightness::light, &OrvoColorScheme::tertiary, 0xFF7D5260},
      {OrvoBrightness::light, &OrvoColorScheme::error, 0xFFBA1A1A},
      {OrvoBrightness::light, &OrvoColorScheme::outline, 0xFF79747E},
      {OrvoBrightness::dark, &OrvoColorScheme::primary, 0xFFD0BCFF},
      {OrvoBrightness::dark, &OrvoColorScheme::onPrimary, 0xFF381E72},
      {OrvoBrightness::dark, &OrvoColorScheme::surface, 0xFF1C1B1F},
  };
  for (const auto& row : rows) {
    const auto scheme = OrvoColorScheme::fromSeed(seed, row.brightness);
    EXPECT_LE(channelDistance(scheme.*row.role, QColor::fromRgba(row.expected)), 2)
        << (scheme.*row.role).name().toStdString() << " vs " << QColor::fromRgba(row.expected).name().toStdString();
  }
}

TEST(ThemeData, CopiesStartWithoutDerivedValuesAndDerivedIsBuiltOnce) {
  auto theme = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults());
  int builds = 0;
  auto build = [&] { ++builds; return std::shared_ptr<const void>(std::make_shared<int>(7)); };
  auto first = theme->derived("x", build);
  EXPECT_EQ(theme->derived("x", build), first);
  OrvoThemeData copy = *theme;
  copy.derived("x", build);
  EXPECT_EQ(builds, 2);
}

// Qt's animations on a clock the test moves, so the blend is checked at exact times however busy
// the machine is.
class ManualAnimationClock : public QAnimationDriver {
 public:
  ManualAnimationClock() { install(); }
  ~ManualAnimationClock() override { uninstall(); }
  qint64 elapsed() const override { return now_; }
  void moveTo(qint64 ms) {
    now_ = ms;
    advance();
  }

 private:
  qint64 now_ = 0;
};

// An ink short of the contrast asked moves towards black on a light ground and white on a dark
// one, no further than it must; one that reaches it already stays as it is.
TEST(ThemeData, AnInkIsTakenJustFarEnoughToReachTheContrastAsked) {
  const struct {
    QRgb ink, ground;
    double ratio;
    bool kept;
  } rows[] = {
      {0xFF967029, 0xFFECE2C7, 4.5, false},  // gold on soft gold by day
      {0xFF3F78B1, 0xFFDDECFB, 4.5, false},  // blue on pale blue
      {0xFF808080, 0xFF202020, 7.0, false},  // grey on a dark ground lightens
      {0xFF17294B, 0xFFFFFFFF, 4.5, true},   // navy on white already reads
      {0xFFFFFFFF, 0xFFFFFFFF, 30.0, false}, // beyond reach: as far as it goes
  };
  for (const auto& row : rows) {
    const QColor ink = QColor::fromRgba(row.ink), ground = QColor::fromRgba(row.ground);
    const QColor reached = orvoInkReaching(ink, ground, row.ratio);
    SCOPED_TRACE(reached.name().toStdString());
    if (row.kept) {
      EXPECT_EQ(reached, ink);
      continue;
    }
    const bool light = orvoRelativeLuminance(ground) > 0.18;
    if (row.ratio <= 21) {
      EXPECT_GE(orvoContrastRatio(reached, ground), row.ratio);
      // A step less would fall short.
      EXPECT_LT(orvoContrastRatio(orvoLerpColor(reached, ink, 0.05), ground), row.ratio);
    } else {
      EXPECT_EQ(reached, light ? QColor(Qt::black) : QColor(Qt::white));
    }
    EXPECT_EQ(light, orvoRelativeLuminance(reached) < orvoRelativeLuminance(ink));
  }
}

TEST(ThemeScope, ChangeAnimatesOverTwoHundredMillisecondsThroughBlendedColours) {
  ManualAnimationClock clock;
  auto light = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::light));
  auto dark = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
  OrvoThemeScope scope(light);
  auto* child = new QLabel("x");
  scope.setChild(child);
  EXPECT_EQ(OrvoThemeScope::of(child), light);
  clock.moveTo(0);  // animations left running by earlier tests catch up first
  scope.setTheme(dark);
  EXPECT_TRUE(scope.isAnimating());
  EXPECT_EQ(scope.targetTheme(), dark);
  // Qt joins a started animation to its timer two posted calls later.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(clock.isRunning());
  clock.moveTo(100);
  const QColor mid = scope.theme()->colorScheme.surface;
  EXPECT_NE(mid, light->colorScheme.surface);
  EXPECT_NE(mid, dark->colorScheme.surface);
  clock.moveTo(190);
  EXPECT_TRUE(scope.isAnimating());
  EXPECT_NE(scope.theme(), dark);
  clock.moveTo(200);
  EXPECT_FALSE(scope.isAnimating());
  EXPECT_EQ(scope.theme(), dark) << "ends on the very target object";
}

TEST(MediaScope, TextScaleReachesFontsBelow) {
  OrvoMediaScope media;
  auto* label = new QLabel("x");
  media.setChild(label);
  OrvoTextStyle style;
  style.size = 20;
  EXPECT_EQ(orvoFontFor(label, style).pixelSize(), 20);
  media.setTextScale(1.5);
  EXPECT_EQ(orvoFontFor(label, style).pixelSize(), 30);
  EXPECT_EQ(label->font().pixelSize(), 21) << "body text of 14 scaled";
  QLabel alone;
  EXPECT_EQ(OrvoMediaScope::textScaleOf(&alone), 1.0);
}

TEST(Fonts, BundledFamiliesLoadAndDisplayFamilyIsSubstituted) {
  ASSERT_TRUE(orvoLoadFonts());
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains("Noto Sans"));
  EXPECT_TRUE(families.contains("Material Icons"));
  EXPECT_TRUE(families.contains("Libre Caslon Text"));
  QFont display(kOrvoDisplayFamily);
  EXPECT_EQ(QFontInfo(display).family(), "Libre Caslon Text");
  const QImage icon = orvoIconPixmap("home", 24, Qt::black).toImage();
  int inked = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) inked += qAlpha(icon.pixel(x, y)) > 128;
  EXPECT_GT(inked, 40) << "the ligature draws one glyph, not the letters";
  EXPECT_LT(inked, 24 * 24 / 2);
  // The outlined and round variants are registered when first drawn.
  for (const char* name : {"home_outlined", "home_rounded"}) {
    const QImage variant = orvoIconPixmap(name, 24, Qt::black).toImage();
    int ink = 0;
    for (int y = 0; y < variant.height(); ++y)
      for (int x = 0; x < variant.width(); ++x) ink += qAlpha(variant.pixel(x, y)) > 128;
    EXPECT_GT(ink, 40) << name;
    EXPECT_LT(ink, 24 * 24 / 2) << name;
  }
}

// Outside the child: runs `test` in a process of its own, where loading the fonts is the first thing
// done with fonts, as it is in the app, checks it passed there and answers false. In the child
// (marked by `flag`): answers true, and the caller goes on with the test's body.
bool inAFreshProcess(const char* flag, const char* test) {
  if (qEnvironmentVariableIsSet(flag)) return true;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(flag), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
  EXPECT_TRUE(child.waitForFinished(60000)) << test;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << test;
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  return false;
}

// Where the system has faces of the shipped families (this machine has Noto Sans and the icon font,
// the latter as WOFF2), the shipped files are the ones drawn. Run in a process of its own, where
// loading the fonts is the first thing done with fonts, as it is in the app.
TEST(Fonts, TheShippedFilesDrawForTheirFamilies) {
  if (!inAFreshProcess("ORVO_SHIPPED_FONTS_CHILD", "Fonts.TheShippedFilesDrawForTheirFamilies")) return;
  ASSERT_TRUE(orvoLoadFonts());
  struct Row {
    QFont font;
    const char* file;
  };
  auto text = [](const char* family, QFont::Weight weight) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(24);
    font.setWeight(weight);
    return font;
  };
  const Row rows[] = {
      {text(kOrvoBodyFamily, QFont::Normal), "NotoSans-Regular.ttf"},
      {text(kOrvoBodyFamily, QFont::Bold), "NotoSans-Bold.ttf"},
      {text(kOrvoDisplayFamily, QFont::Normal), "LibreCaslonText-400.ttf"},
      {text(kOrvoDisplayFamily, QFont::Bold), "LibreCaslonText-700.ttf"},
      {orvoIconFont(24), "MaterialIcons-Regular.ttf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    QFile file(QStringLiteral(":/assets/fonts/") + QLatin1String(row.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRawFont shipped(file.readAll(), 24);
    const QRawFont drawn = QRawFont::fromFont(row.font);
    ASSERT_TRUE(drawn.isValid());
    for (const char* table : {"head", "glyf", "loca", "cmap"}) {
      EXPECT_TRUE(drawn.fontTable(table) == shipped.fontTable(table)) << table;
    }
  }
}

// A text measured before it joins a themed scope takes the application's font: where the generic
// family resolves to the body face, that font names the face, so it shares the theme's font
// engines, and draws as before.
TEST(Fonts, TheApplicationFontNamesTheFaceItsGenericFamilyDraws) {
  if (!inAFreshProcess("ORVO_DEFAULT_FACE_CHILD", "Fonts.TheApplicationFontNamesTheFaceItsGenericFamilyDraws")) return;
  const QFont generic = QGuiApplication::font();
  ASSERT_TRUE(orvoLoadFonts());
  const QFont named = QGuiApplication::font();
  const QString face = QFontInfo(generic).family();
  EXPECT_EQ(named.families().value(0).toStdString(),
            (face == QLatin1String(kOrvoBodyFamily) ? face : generic.families().value(0)).toStdString());
  EXPECT_EQ(named.pointSizeF(), generic.pointSizeF());
  auto picture = [](QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    QImage image(360, 2 * pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quiet fjords, 1234 (Ag)"));
    return image;
  };
  for (int pixels : {11, 14, 15, 28}) {
    for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
      EXPECT_TRUE(picture(named, pixels, weight) == picture(generic, pixels, weight)) << pixels << " px, weight " << weight;
    }
  }
}

// The blur as it was first written: three rounds of a horizontal and a vertical box pass, each
// pixel summed over its whole window. Slow and plain, so the fast one is checked against it. With
// `rowsFirst` the three horizontal passes come first, in the order the fast one takes them.
QImage referenceBlur(const QImage& image, double sigma, bool rowsFirst = false) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
  const int w = out.width(), h = out.height(), window = 2 * r + 1;
  for (int pass = 0; pass < 6; ++pass) {
    const bool horizontal = rowsFirst ? pass < 3 : pass % 2 == 0;
    const QImage in = out.copy();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (int k = -r; k <= r; ++k) {
          const int px = horizontal ? std::clamp(x + k, 0, w - 1) : x, py = horizontal ? y : std::clamp(y + k, 0, h - 1);
          const quint32 q = reinterpret_cast<const quint32*>(in.constScanLine(py))[px];
          sum[0] += int(q >> 24), sum[1] += int((q >> 16) & 0xff), sum[2] += int((q >> 8) & 0xff), sum[3] += int(q & 0xff);
        }
        reinterpret_cast<quint32*>(out.scanLine(y))[x] = (quint32(sum[0] / window) << 24) |
            (quint32(sum[1] / window) << 16) | (quint32(sum[2] / window) << 8) | quint32(sum[3] / window);
      }
    }
  }
  return out;
}

TEST(Blur, GivesThePictureOfThePlainBoxBlur) {
  // Noise with hard edges and translucent pixels, in odd sizes, for small and frosted radii.
  QImage image(67, 41, QImage::Format_ARGB32_Premultiplied);
  quint32 seed = 7;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      const int alpha = (x / 9 + y / 7) % 2 ? 255 : int(seed >> 24);
      image.setPixelColor(x, y, QColor(int(seed >> 8) & 0xff, int(seed >> 16) & 0xff, x * 3, alpha));
    }
  }
  image.setDevicePixelRatio(2);
  for (double sigma : {1.0, 3.0, 12.0, 30.0}) {
    const QImage fast = orvoBlurred(image, sigma);
    const QImage plain = referenceBlur(image, sigma);
    ASSERT_EQ(fast.size(), image.size());
    EXPECT_EQ(fast.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(fast.devicePixelRatio(), 2);
    int worst = 0;
    for (int y = 0; y < image.height(); ++y) {
      const auto* a = reinterpret_cast<const quint32*>(fast.constScanLine(y));
      const auto* b = reinterpret_cast<const quint32*>(plain.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
      }
    }
    // Box passes commute; only the rounding of the six divisions may differ.
    EXPECT_LE(worst, 3) << "sigma " << sigma;
  }
}

TEST(Blur, TakesTheSamePixelsAsExactDivisionInEveryShape) {
  // The passes in their shipped order must give exactly the plain integer result: shadow tiles are
  // blurred once and repeated, so any rounding of their own would show as seams and changed pixels.
  struct Case {
    int width, height;
    double sigma;
  };
  const Case cases[] = {{1, 1, 3}, {2, 5, 1}, {3, 3, 30}, {5, 9, 12}, {37, 29, 3}, {64, 33, 17.8}, {129, 7, 2.2}};
  quint32 seed = 11;
  for (const Case& c : cases) {
    QImage image(c.width, c.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Opaque, clear and translucent pixels, some at the channel limits.
        const int alpha = (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 0 : int(seed >> 24);
        image.setPixelColor(x, y, QColor(int(seed >> 8) & 0xff, (x * 37) & 0xff, 255, alpha));
      }
    }
    const QImage fast = orvoBlurred(image, c.sigma);
    const QImage plain = referenceBlur(image, c.sigma, true);
    ASSERT_EQ(fast.size(), plain.size());
    int differing = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) differing += fast.pixel(x, y) != plain.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << c.width << "x" << c.height << " sigma " << c.sigma;
  }
}

TEST(Blur, ClearMarginsTakeTheSamePixelsAsTheWholePicture) {
  // Only the area a blur can reach from the inked pixels is worked out; the rest must come out
  // exactly as the whole picture blurred would have it, wherever the ink lies against the edges.
  struct Case {
    const char* what;
    QSize size;
    QRect ink;  // filled with translucent noise; the rest is clear
    double sigma;
  };
  const Case cases[] = {
      {"wide margins all round", {96, 80}, {40, 30, 12, 9}, 3},
      {"margins narrower than the reach", {60, 50}, {6, 5, 40, 30}, 12},
      {"ink on the left and top edges", {70, 45}, {0, 0, 9, 7}, 3},
      {"ink on the right and bottom edges", {70, 45}, {61, 38, 9, 7}, 12},
      {"one pixel", {41, 37}, {20, 18, 1, 1}, 2.2},
      {"one row across", {33, 40}, {0, 19, 33, 1}, 3},
      {"one column down", {40, 33}, {17, 0, 1, 33}, 3},
      {"ink everywhere", {23, 19}, {0, 0, 23, 19}, 3},
      {"a clear picture", {30, 20}, {}, 12},
      {"a small clear picture", {3, 2}, {}, 3},
      {"ink in the middle rows of a picture the blur spans", {9, 40}, {0, 18, 9, 3}, 3},
  };
  quint32 seed = 5;
  for (const Case& c : cases) {
    QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = c.ink.top(); y <= c.ink.bottom(); ++y) {
      for (int x = c.ink.left(); x <= c.ink.right(); ++x) {
        seed = seed * 1103515245u + 12345u;
        image.setPixelColor(x, y, QColor(int(seed >> 8) & 0xff, (x * 37) & 0xff, 200, 1 + int(seed >> 24) % 255));
      }
    }
    {
      // Freed just before, so that the blur's own images are likely made in memory that is not clear.
      QImage dirt(c.size, QImage::Format_ARGB32_Premultiplied);
      dirt.fill(0xFFFFFFFF);
    }
    const QImage fast = orvoBlurred(image, c.sigma);
    const QImage plain = referenceBlur(image, c.sigma, true);
    ASSERT_EQ(fast.size(), plain.size()) << c.what;
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) differing += fast.pixel(x, y) != plain.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << c.what;
  }
  // A card's shadow as the material paints it: a rounded shape, antialiased, inside a clear margin.
  for (double sigma : {17.8205, 2.23205}) {
    QImage shape(221, 190, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
      QPainter painter(&shape);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(64, 72, 93, 80), 24, 24);
      painter.fillPath(path, QColor(20, 30, 60, 21));
    }
    const QImage fast = orvoBlurred(shape, sigma);
    const QImage plain = referenceBlur(shape, sigma, true);
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) differing += fast.pixel(x, y) != plain.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << "shadow, sigma " << sigma;
  }
}

TEST(Blur, RowsRepeatedInRunsTakeTheSamePixelsAsTheWholePicture) {
  // Rows the same as the row before are blurred by copying, and so are the rows whose vertical
  // window lies in one run: runs at the edges, in the middle, shorter and longer than the window,
  // and a run that differs from its neighbour in one pixel only.
  struct Case {
    const char* what;
    QSize size;
    QList<int> runs;  // rows in each run of equal rows, top to bottom
    double sigma;
  };
  const Case cases[] = {
      {"a long run in the middle", {37, 90}, {20, 50, 20}, 3},
      {"runs at both edges", {41, 60}, {25, 10, 25}, 12},
      {"runs shorter than the window", {29, 70}, {3, 4, 2, 5, 56}, 12},
      {"every row the same", {23, 40}, {40}, 3},
      {"single rows between runs", {31, 64}, {30, 1, 1, 32}, 2.2},
  };
  quint32 seed = 3;
  for (const Case& c : cases) {
    QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    int y = 0, run = 0;
    for (int count : c.runs) {
      QList<QRgb> row;
      for (int x = 0; x < c.size.width(); ++x) {
        seed = seed * 1103515245u + 12345u;
        // Clear margins at the sides, as a shadow's shape leaves them.
        row.append(x < 4 || x >= c.size.width() - 4 ? 0 : qPremultiply(qRgba(int(seed >> 8) & 0xff, 90, 40, 1 + int(seed >> 24) % 255)));
      }
      for (int k = 0; k < count; ++k, ++y) {
        for (int x = 0; x < c.size.width(); ++x) image.setPixel(x, y, row[x]);
      }
      // Neighbouring runs alike but for one pixel.
      if (++run % 2 == 0 && y < c.size.height()) image.setPixel(c.size.width() / 2, y - 1, qPremultiply(qRgba(1, 2, 3, 4)));
    }
    const QImage fast = orvoBlurred(image, c.sigma);
    const QImage plain = referenceBlur(image, c.sigma, true);
    int differing = 0;
    for (int py = 0; py < plain.height(); ++py) {
      for (int px = 0; px < plain.width(); ++px) differing += fast.pixel(px, py) != plain.pixel(px, py);
    }
    EXPECT_EQ(differing, 0) << c.what;
  }
}

TEST(Blur, SpreadsAPointAndKeepsFlatAreas) {
  QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  image.setPixel(20, 20, qRgb(255, 255, 255));
  const QImage out = orvoBlurred(image, 3);
  EXPECT_LT(qRed(out.pixel(20, 20)), 60);
  EXPECT_GT(qRed(out.pixel(23, 20)), 0);
  EXPECT_EQ(qRed(out.pixel(0, 0)), 0);
}

struct OverlayFixture : ::testing::Test {
  OrvoMessenger messenger;
  OrvoNavigator* navigator = new OrvoNavigator;
  QLabel* page = new QLabel("page");
  void SetUp() override {
    messenger.setChild(navigator);
    messenger.resize(600, 400);
    navigator->push(new OrvoRoute(page, "home"));
    messenger.show();
  }
};

TEST_F(OverlayFixture, SnackBarsDefaultToFourSecondsAndQueue) {
  auto* first = orvoShowSnackBar(page, {.text = "<b>one</b>"});
  auto* second = orvoShowSnackBar(page, {.text = "two", .durationMs = 30});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->durationMs(), 4000);
  EXPECT_EQ(messenger.currentSnackBar(), first);
  EXPECT_EQ(first->findChild<QLabel*>()->text(), "<b>one</b>");
  EXPECT_EQ(first->findChild<QLabel*>()->textFormat(), Qt::PlainText);
  QPointer<OrvoSnackBar> watch = second;
  messenger.hideCurrentSnackBar();
  EXPECT_EQ(messenger.currentSnackBar(), second);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000));
  QLabel outside;
  EXPECT_EQ(orvoShowSnackBar(&outside, {.text = "x"}), nullptr);
}

TEST_F(OverlayFixture, WideActionMovesBelowTheMessage) {
  bool acted = false;
  auto* bar = orvoShowSnackBar(page, {.text = "Saved", .actionLabel = "A rather long action label here",
                                      .onAction = [&] { acted = true; }});
  auto* box = static_cast<QBoxLayout*>(bar->layout());
  EXPECT_EQ(box->direction(), QBoxLayout::TopToBottom);
  bar->resize(4000, bar->height());
  EXPECT_EQ(box->direction(), QBoxLayout::LeftToRight);
  QTest::mouseClick(bar->findChild<OrvoButton*>(), Qt::LeftButton);
  EXPECT_TRUE(acted);
}

TEST_F(OverlayFixture, DialogAndSheetAnswerThroughTheirRoute) {
  auto* box = new OrvoDialogBox("Title", "Message", {{"Cancel", false}, {"OK", true, true}});
  auto answer = orvoShowDialog(page, box, {.name = "confirm"});
  ASSERT_EQ(navigator->currentRoute()->kind(), OrvoRouteKind::dialog);
  EXPECT_EQ(navigator->currentRoute()->name(), "confirm");
  EXPECT_LE(box->width(), 560);
  QList<OrvoButton*> buttons = box->findChildren<OrvoButton*>();
  ASSERT_EQ(buttons.size(), 2);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  ASSERT_TRUE(answer.isFinished());
  EXPECT_EQ(answer.result(), QVariant(true));

  auto* content = new QLabel("sheet");
  auto sheet = orvoShowModalBottomSheet(page, content, {.showDragHandle = true});
  EXPECT_EQ(navigator->currentRoute()->kind(), OrvoRouteKind::sheet);
  const QRect g = navigator->currentRoute()->widget()->geometry();
  EXPECT_EQ(g.bottom(), navigator->height() - 1) << "sheets sit on the bottom edge";
  orvoCloseModal(content, "chosen");
  EXPECT_EQ(sheet.result(), QVariant("chosen"));
  EXPECT_EQ(navigator->routes().size(), 1);
}

// What a person named or pasted (a folder, a link) often stands in a dialog or a notice: a word
// longer than the line breaks there, so the panel keeps inside a phone's window and shows it all.
TEST(Overlays, ALongWordInADialogOrANoticeStaysInsideTheWindow) {
  const QString word = QString(150, u'w');
  const QString link = "https://example.org/" + QString(120, u'a') + "/index.html";
  struct Case {
    const char* name;
    QString title, message, notice;
  };
  const QList<Case> cases{
      {"the dialog's title", word, "Delete it?", {}},
      {"the dialog's message", "Open this link?", link, {}},
      {"a notice", {}, {}, "Could not open " + link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrvoMessenger messenger;
    auto* navigator = new OrvoNavigator;
    messenger.setChild(navigator);
    messenger.resize(420, 720);
    auto* page = new QLabel("page");
    navigator->push(new OrvoRoute(page, "home"));
    messenger.show();
    QWidget* panel = nullptr;
    if (c.notice.isEmpty()) {
      panel = new OrvoDialogBox(c.title, c.message, {{"Cancel", false}, {"OK", true, true}});
      orvoShowDialog(page, panel, {.name = "asked"});
    } else {
      panel = orvoShowSnackBar(page, {.text = c.notice});
    }
    ASSERT_TRUE(panel);
    const QString shown = c.notice.isEmpty() ? (c.message == link ? link : word) : c.notice;
    QLabel* label = nullptr;
    for (QLabel* l : panel->findChildren<QLabel*>()) {
      if (l->text() == shown) label = l;
    }
    ASSERT_TRUE(label);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return label->isVisible() && label->width() > 0; }));
    const QRect inWindow(panel->mapTo(&messenger, QPoint()), panel->size());
    EXPECT_TRUE(messenger.rect().contains(inWindow)) << inWindow.x() << "+" << inWindow.width();
    const QRect inPanel(label->mapTo(panel, QPoint()), label->size());
    EXPECT_TRUE(panel->rect().contains(inPanel)) << inPanel.width() << " wide in " << panel->width();
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << "a line runs past the text's box";
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing() - 2) << "the word shows on its lines";
  }
}

// A question without a message puts its answers right under the title: no empty message line
// and its spacing between them.
TEST(DialogBox, AnEmptyMessageTakesNoRoom) {
  const QList<OrvoDialogAction> answers{{"No", false}, {"Yes", true, true}};
  OrvoDialogBox bare("Use this four-digit code?", static_cast<QWidget*>(nullptr), answers);
  OrvoDialogBox asked("Use this four-digit code?", QString(), answers);
  OrvoDialogBox told("Use this four-digit code?", QStringLiteral("It opens your journal."), answers);
  for (OrvoDialogBox* box : {&bare, &asked, &told}) box->resize(360, box->sizeHint().height());
  EXPECT_EQ(asked.sizeHint().height(), bare.sizeHint().height());
  EXPECT_GT(told.sizeHint().height(), asked.sizeHint().height());
}

// An open dialog's title and message take the new look's colours, as its panel does: the same
// as those of a dialog opened in that look.
TEST(DialogBox, TextColoursFollowAThemeChangeWhileOpen) {
  auto light = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::light));
  auto dark = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
  OrvoThemeScope scope(light);
  scope.setAnimationDuration(0);
  auto* messenger = new OrvoMessenger;
  auto* navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  scope.setChild(messenger);
  scope.resize(600, 400);
  auto* page = new QLabel("page");
  navigator->push(new OrvoRoute(page, "home"));
  scope.show();
  const auto ink = [](OrvoDialogBox* box, const QString& text) {
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() == text) return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  auto* lived = new OrvoDialogBox("Title", "Message", {{"Close"}});
  orvoShowDialog(page, lived, {.name = "lived"});
  const QColor before = ink(lived, "Title");
  scope.setTheme(dark);
  auto* fresh = new OrvoDialogBox("Title", "Message", {{"Close"}});
  orvoShowDialog(page, fresh, {.name = "fresh"});
  ASSERT_NE(ink(fresh, "Title"), before) << "the two looks ink titles alike: the case shows nothing";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ink(lived, "Title") == ink(fresh, "Title"); }, 2000));
  EXPECT_EQ(ink(lived, "Message"), ink(fresh, "Message"));
}

// A dialog box inside content of the page's own (a form that wraps it) reads its look when the
// dialog opens, not the look of no scope it had when the form was built.
TEST(DialogBox, AWrappedBoxTakesTheLookItOpensIn) {
  auto dark = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
  OrvoThemeScope scope(dark);
  scope.setAnimationDuration(0);
  auto* messenger = new OrvoMessenger;
  auto* navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  scope.setChild(messenger);
  scope.resize(600, 400);
  auto* page = new QLabel("page");
  navigator->push(new OrvoRoute(page, "home"));
  scope.show();
  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  auto* box = new OrvoDialogBox("Title", "Message", {{"Close"}});
  column->addWidget(box);
  orvoShowDialog(page, form, {.name = "wrapped"});
  auto* plain = new OrvoDialogBox("Title", "Message", {{"Close"}});
  orvoShowDialog(page, plain, {.name = "plain"});
  QCoreApplication::processEvents();
  ASSERT_TRUE(box->isVisible());
  const auto ink = [](OrvoDialogBox* in, const QString& text) {
    for (QLabel* label : in->findChildren<QLabel*>()) {
      if (label->text() == text) return label->palette().color(QPalette::WindowText);
    }
    return QColor();
  };
  for (const char* text : {"Title", "Message"}) {
    EXPECT_TRUE(ink(plain, text).isValid()) << text;
    EXPECT_EQ(ink(box, text), ink(plain, text)) << text;
  }
  EXPECT_EQ(ink(plain, "Title"), dark->colorScheme.onSurface);
}

TEST_F(OverlayFixture, TooltipShowsAfterWaitAndHidesOnLeave) {
  auto* tooltip = OrvoTooltip::install(page, "Help");
  EXPECT_EQ(OrvoTooltip::of(page), tooltip);
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(page, &enter);
  EXPECT_FALSE(tooltip->isShowing());
  EXPECT_TRUE(QTest::qWaitFor([&] { return tooltip->isShowing(); }, 2000));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(page, &leave);
  EXPECT_FALSE(tooltip->isShowing());

  // Closing the window while the bubble shows: the window is then walking its children, so the
  // bubble (one of them) may only go once that walk is over.
  tooltip->showNow();
  ASSERT_TRUE(tooltip->isShowing());
  QPointer<QWidget> bubble;
  for (QWidget* child : messenger.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && child->metaObject()->className() != messenger.metaObject()->className() &&
        qobject_cast<QLabel*>(child)) {
      bubble = child;
    }
  }
  ASSERT_TRUE(bubble);
  bool hiding = true, goneWhileHiding = false;
  QObject::connect(bubble, &QObject::destroyed, [&] { goneWhileHiding = hiding; });
  messenger.hide();
  hiding = false;
  EXPECT_FALSE(goneWhileHiding);
  EXPECT_FALSE(tooltip->isShowing());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(bubble.isNull());
}

TEST(PlatformSettings, InjectedValuesNotifyOnce) {
  auto& settings = OrvoPlatformSettings::instance();
  int changes = 0;
  QObject guard;
  QObject::connect(&settings, &OrvoPlatformSettings::settingsChanged, &guard, [&] { ++changes; });
  settings.setDisableAnimations(true);
  settings.setDisableAnimations(true);
  EXPECT_TRUE(settings.disableAnimations());
  settings.setDisableAnimations(false);
  EXPECT_EQ(changes, 2);
  QList<OrvoLifecycleState> states;
  QObject::connect(&settings, &OrvoPlatformSettings::lifecycleStateChanged, &guard,
                   [&](OrvoLifecycleState s) { states << s; });
  settings.setLifecycleState(OrvoLifecycleState::paused);
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_EQ(states, (QList<OrvoLifecycleState>{OrvoLifecycleState::paused, OrvoLifecycleState::resumed}));
}

}  // namespace

namespace {

TEST(ButtonStyle, LayersResolvePerStateAndLeaveUnansweredStatesToTheLayerBelow) {
  const OrvoThemeData theme = OrvoThemeData::defaults();
  const OrvoButtonStyle defaults = orvoDefaultButtonStyle(OrvoButtonKind::filled, theme);
  const QColor brand(10, 60, 150), hover(200, 180, 120, 31);
  OrvoButtonStyle layer;
  layer.backgroundColor = orvoEnabledStates(brand);
  layer.overlayColor = orvoInteractionStates(hover);
  const OrvoButtonStyle merged = defaults.merged(layer);
  struct Row { OrvoStates states; bool brandBackground; bool hoverOverlay; };
  const Row rows[] = {
      {{}, true, false},
      {OrvoState::hovered, true, true},
      {OrvoState::pressed, true, true},
      {OrvoState::focused, true, true},
      {OrvoState::disabled, false, false},
      {OrvoState::disabled | OrvoState::hovered, false, false},
  };
  for (const auto& row : rows) {
    const QColor background = (*merged.backgroundColor)(row.states);
    const QColor overlay = (*merged.overlayColor)(row.states);
    EXPECT_EQ(background, row.brandBackground ? brand : (*defaults.backgroundColor)(row.states)) << int(row.states);
    EXPECT_EQ(overlay, row.hoverOverlay ? hover : (*defaults.overlayColor)(row.states)) << int(row.states);
    EXPECT_TRUE(background.isValid());
  }
  // A layer answering every state still replaces every state.
  OrvoButtonStyle all;
  all.backgroundColor = orvoAllStates(brand);
  EXPECT_EQ((*defaults.merged(all).backgroundColor)(OrvoState::disabled), brand);
}

TEST(Button, ForcedStatesAndThemeChangesReachThePaint) {
  auto light = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
  OrvoThemeScope scope(light);
  scope.setAnimationDuration(0);
  auto* button = new OrvoButton(OrvoButtonKind::filled, QString());
  scope.setChild(button);
  scope.resize(120, 48);
  const QPoint centre(60, 24);
  const QColor enabled = scope.grab().toImage().pixelColor(centre);
  button->setForcedStates(OrvoState::disabled);
  const QColor disabled = scope.grab().toImage().pixelColor(centre);
  EXPECT_NE(enabled, disabled);
  button->setForcedStates({});
  // Only the button's style changes: the palette stays the same, the paint must not.
  auto recoloured = std::make_shared<OrvoThemeData>(*light);
  recoloured->filledButton.backgroundColor = orvoAllStates(QColor(200, 20, 20));
  scope.setTheme(recoloured);
  EXPECT_EQ(scope.grab().toImage().pixelColor(centre), QColor(200, 20, 20));
}

}  // namespace

// A dialog keeps the theme's inset clear around it, and content given a width narrows with a
// narrow window instead of running past the dialog's edge, where its trailing controls were cut.
TEST(DialogBox, StaysInsideItsInsetAndNarrowsContentGivenAWidth) {
  struct Case {
    int windowWidth;
    std::optional<OrvoInsets> inset;
    int insetX, insetY;  // what the dialog keeps clear
  };
  const Case cases[] = {
      {1280, std::nullopt, 40, 24},
      {420, std::nullopt, 40, 24},
      {420, OrvoInsets::symmetric(16, 24), 16, 24},
      {300, OrvoInsets::symmetric(16, 24), 16, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowWidth);
    OrvoThemeData data = OrvoThemeData::defaults(OrvoBrightness::light);
    data.dialog.insetPadding = c.inset;
    OrvoThemeScope scope(std::make_shared<const OrvoThemeData>(data));
    auto* messenger = new OrvoMessenger;
    auto* navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    scope.setChild(messenger);
    scope.resize(c.windowWidth, 720);
    auto* page = new QLabel("page");
    navigator->push(new OrvoRoute(page, "home"));
    scope.show();

    auto* column = new OrvoDialogColumn(440);
    auto* row = new QHBoxLayout(column);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel("Favorite 1"));
    row->addStretch(1);
    auto* trailing = new QWidget;
    trailing->setFixedSize(24, 24);
    row->addWidget(trailing);
    auto* box = new OrvoDialogBox("Favorites", column, {{"Done"}});
    orvoShowDialog(page, box, {.name = "wide"});
    QApplication::processEvents();

    const QRect area = navigator->rect().adjusted(c.insetX, c.insetY, -c.insetX, -c.insetY);
    EXPECT_TRUE(area.contains(box->geometry())) << "box " << box->geometry().x() << "+" << box->width();
    const QRect inBox(trailing->mapTo(box, QPoint(0, 0)), trailing->size());
    EXPECT_TRUE(box->rect().contains(inBox)) << "trailing control at " << inBox.x() << " in " << box->width();
    EXPECT_EQ(column->width(), std::min(440, area.width() - 48));
  }
}
