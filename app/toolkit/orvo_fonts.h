// The fonts the app ships (Noto Sans, Libre Caslon Text standing in for "Libre Caslon Display") and
// the Material icon font, loaded from the app's resources at start.
#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QFont;
class QPainter;
class QPixmap;
class QRectF;

inline constexpr const char kOrvoBodyFamily[] = "Noto Sans";
inline constexpr const char kOrvoDisplayFamily[] = "Libre Caslon Display";
inline constexpr const char kOrvoIconFamily[] = "Material Icons";
inline constexpr const char kOrvoIconOutlinedFamily[] = "Material Icons Outlined";
inline constexpr const char kOrvoIconRoundFamily[] = "Material Icons Round";

// Registers the bundled fonts once; false when a file could not be loaded. Safe to call again.
bool orvoLoadFonts();

// An icon name is a ligature of the icon font ("home", "arrow_back"); with the suffix "_outlined"
// or "_rounded" ("home_outlined", "mail_outline_rounded") the ligature before it is drawn from the
// outlined or round variant.
struct OrvoIconGlyph {
  QString family;
  QString ligature;
};
OrvoIconGlyph orvoIconGlyph(const QString& name);

// The icon font at `pixelSize` (the filled variant unless a family is given).
QFont orvoIconFont(double pixelSize, const QString& family = QString::fromLatin1(kOrvoIconFamily));
// Draws the icon `name` centred in `area` with the painter's pen (it sets the painter's font).
void orvoDrawIcon(QPainter& painter, const QRectF& area, const QString& name, double pixelSize);
QPixmap orvoIconPixmap(const QString& name, double pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);

// A square icon from the icon font.
class OrvoIcon : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoIcon(QString name, double size = 24, QWidget* parent = nullptr);
  void setName(const QString& name);
  QString name() const { return name_; }
  // Unset: the icon colour of the theme in force.
  void setColor(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  double size_;
  QColor color_;
};
