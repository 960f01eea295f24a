// Pickers as branded dialogs: a month calendar for dates and a hue, saturation and brightness
// picker with a hex field for colours. The show functions return the chosen value, or an empty
// QVariant when the dialog is cancelled or dismissed.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QFuture>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include "app/toolkit/orvo_control.h"

class OrvoButton;
class OrvoSlider;
class OrvoTextField;

// A month of days. Arrows move a day or a week, Page Up and Page Down a month, Home and End to
// the month's ends, Enter chooses; days outside [minimum, maximum] cannot be chosen.
class OrvoDatePicker : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoDatePicker(QDate date = QDate::currentDate(), QWidget* parent = nullptr);
  QDate date() const { return date_; }
  // Clamped to the range; the shown month follows.
  void setDate(QDate date);
  void setRange(QDate minimum, QDate maximum);
  QDate minimum() const { return min_; }
  QDate maximum() const { return max_; }
  // The month shown (its first day).
  QDate shownMonth() const { return month_; }
  void showMonth(QDate month);
  QRectF dayRect(QDate day) const;

  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Table; }
  QString accessibleValue() const override;

 Q_SIGNALS:
  void dateChanged(QDate date);
  void activated(QDate date);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QDate gridStart() const;
  QDate dayAt(const QPointF& pos) const;
  QDate date_, month_, min_, max_;
  OrvoButton* previous_;
  OrvoButton* next_;
};

// A colour from a saturation-brightness square, a hue slider and a "#RRGGBB" field.
class OrvoColorPicker : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoColorPicker(const QColor& color = QColor(0x1F, 0x58, 0x98), QWidget* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  OrvoControl* area() const { return area_; }
  OrvoSlider* hueSlider() const { return hue_; }
  OrvoTextField* hexField() const { return hex_; }

 Q_SIGNALS:
  void colorChanged(const QColor& color);

 private:
  void sync(const QColor& color, QObject* source);
  QColor color_;
  OrvoControl* area_;
  OrvoSlider* hue_;
  OrvoTextField* hex_;
  bool syncing_ = false;
};

// Opens a date picker dialog over `context`; the future gets the chosen QDate.
QFuture<QVariant> orvoShowDatePicker(const QWidget* context, QDate initial, QDate minimum, QDate maximum,
                                     const QString& title = QStringLiteral("Select date"));
// Opens a colour picker dialog over `context`; the future gets the chosen QColor.
QFuture<QVariant> orvoShowColorPicker(const QWidget* context, const QColor& initial,
                                      const QString& title = QStringLiteral("Select colour"));
