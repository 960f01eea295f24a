#include "app/toolkit/orvo_fonts.h"

#include <QtCore/QResource>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextLayout>
#include <memory>
#include <unordered_map>

#include "app/toolkit/orvo_theme_scope.h"

namespace {

bool addBundledFont(const char* file) {
  const QString path = QStringLiteral(":/assets/fonts/") + QLatin1String(file);
  // The font bundle is mapped and stays registered: the faces are read where they lie, where a
  // resource path is copied whole at registration and again for each face opened from it.
  const QResource resource(path);
  if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
    return QFontDatabase::addApplicationFontFromData(data) >= 0;
  }
  return QFontDatabase::addApplicationFont(path) >= 0;
}

// The icon variants no screen of the home's first frame uses: registered when first drawn.
void ensureIconVariant(const QString& family) {
  if (family == QLatin1String(kOrvoIconOutlinedFamily)) {
    static const bool outlined = addBundledFont("MaterialIconsOutlined-Regular.ttf");
    Q_UNUSED(outlined);
  } else if (family == QLatin1String(kOrvoIconRoundFamily)) {
    static const bool round = addBundledFont("MaterialIconsRound-Regular.ttf");
    Q_UNUSED(round);
  }
}

// Where the application's generic family resolves to the theme's body face, the application's font
// names that face. A text measured before it joins a themed scope takes that font, and under the
// generic name every size of it was a font engine (a fontconfig match, a face) of its own beside
// the theme's engine for the same face.
void nameDefaultFace() {
  QFont font = QGuiApplication::font();
  const QString face = QFontInfo(font).family();
  if (face != QLatin1String(kOrvoBodyFamily) || font.families().value(0) == face) return;
  font.setFamilies({face});
  QGuiApplication::setFont(font);
}

}  // namespace

bool orvoLoadFonts() {
  static const bool loaded = [] {
    // The system's fonts are read first: a face registered after them is the one drawn for its
    // family and style, so where the system has the same faces (Noto Sans, Material Icons, the
    // latter as WOFF2) the shipped files draw, read where they lie, and no system copy is opened
    // and decompressed at start. Reading the system's fonts here costs nothing extra: the first
    // font asked for would read them.
    (void)QFontDatabase::families();
    bool ok = true;
    // The faces the home's first frame is set in; each registration parses its file.
    for (const char* file : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "LibreCaslonText-400.ttf",
                             "LibreCaslonText-700.ttf", "MaterialIcons-Regular.ttf"}) {
      if (!addBundledFont(file)) ok = false;
    }
    QFont::insertSubstitution(kOrvoDisplayFamily, "Libre Caslon Text");
    nameDefaultFace();
    return ok;
  }();
  return loaded;
}

OrvoIconGlyph orvoIconGlyph(const QString& name) {
  static const QLatin1String outlined("_outlined");
  static const QLatin1String rounded("_rounded");
  if (name.size() > outlined.size() && name.endsWith(outlined)) {
    return {QString::fromLatin1(kOrvoIconOutlinedFamily), name.chopped(outlined.size())};
  }
  if (name.size() > rounded.size() && name.endsWith(rounded)) {
    return {QString::fromLatin1(kOrvoIconRoundFamily), name.chopped(rounded.size())};
  }
  return {QString::fromLatin1(kOrvoIconFamily), name};
}

QFont orvoIconFont(double pixelSize, const QString& family) {
  ensureIconVariant(family);
  QFont font(family);
  font.setPixelSize(std::max(1, int(pixelSize + 0.5)));
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

namespace {

// An icon's ligature laid out on one line as QPainter::drawText lays out a line, kept shaped.
struct LaidIcon {
  QTextLayout layout;
  double advance = 0, width = 0, height = 0;
  LaidIcon(const QString& text, const QFont& font, Qt::LayoutDirection direction) : layout(text, font) {
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
      line.setLineWidth(0x01000000);
      line.setPosition(QPointF(0, 0));
      advance = line.horizontalAdvance();
      width = line.naturalTextWidth();
      height = line.ascent() + line.descent();
    }
    layout.endLayout();
  }
};

}  // namespace

void orvoDrawIcon(QPainter& painter, const QRectF& area, const QString& name, double pixelSize) {
  const OrvoIconGlyph glyph = orvoIconGlyph(name);
  painter.setFont(orvoIconFont(pixelSize, glyph.family));
  if (glyph.ligature.isEmpty() || painter.pen().style() == Qt::NoPen) return;
  // Finding a ligature in the icon font's tables is most of drawing an icon, and a page draws the
  // same few icons on every frame: each is shaped once per name, font and direction.
  struct Key {
    QString text;
    QFont font;
    Qt::LayoutDirection direction;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.text, key.font, int(key.direction)); }
  };
  thread_local std::unordered_map<Key, std::unique_ptr<LaidIcon>, KeyHash> laid;
  Key key{glyph.ligature, painter.font(), painter.layoutDirection()};
  auto found = laid.find(key);
  if (found == laid.end()) {
    if (laid.size() >= 1024) laid.clear();
    auto icon = std::make_unique<LaidIcon>(key.text, key.font, key.direction);
    found = laid.emplace(std::move(key), std::move(icon)).first;
  }
  const LaidIcon& icon = *found->second;
  if (icon.layout.lineCount() == 0) return;
  // Centred in `area`, and clipped to it only when it does not fit, as drawText does.
  const double x = area.x() + (area.width() - icon.advance) / 2;
  const double y = area.y() + (area.height() - icon.height) / 2;
  const bool clip = icon.width > area.width() || icon.height > area.height();
  if (clip) {
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
  }
  icon.layout.lineAt(0).draw(&painter, QPointF(x, y));
  if (clip) painter.restore();
}

QPixmap orvoIconPixmap(const QString& name, double pixelSize, const QColor& color, qreal devicePixelRatio) {
  const int side = std::max(1, int(pixelSize * devicePixelRatio + 0.5));
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(color);
  orvoDrawIcon(painter, QRectF(0, 0, pixelSize, pixelSize), name, pixelSize);
  return pixmap;
}

OrvoIcon::OrvoIcon(QString name, double size, QWidget* parent) : QWidget(parent), name_(std::move(name)), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void OrvoIcon::setName(const QString& name) {
  name_ = name;
  update();
}

void OrvoIcon::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize OrvoIcon::sizeHint() const { return QSize(int(size_ + 0.5), int(size_ + 0.5)); }

void OrvoIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QColor color = color_;
  if (!color.isValid()) {
    const auto theme = OrvoThemeScope::of(this);
    color = theme->icon.color.value_or(theme->colorScheme.onSurfaceVariant);
  }
  painter.setPen(color);
  orvoDrawIcon(painter, rect(), name_, std::min<double>(size_, std::min(width(), height())));
}
