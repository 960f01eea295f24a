// The fonts the app ships (Noto Sans, Libre Caslon Text standing in for "Libre Caslon Display") and
// the Material icon font, loaded from the app's resources at start.
#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QFont;
class QPixmap;

inline constexpr const char kOrvoBodyFamily[] = "Noto Sans";
inline constexpr const char kOrvoDisplayFamily[] = "Libre Caslon Display";
inline constexpr const char kOrvoIconFamily[] = "Material Icons";

// Registers the bundled fonts once; false when a file could not be loaded. Safe to call again.
bool orvoLoadFonts();

// The icon font at `pixelSize`; icons are drawn from their ligature names ("home", "arrow_back").
QFont orvoIconFont(double pixelSize);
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
