// Small controls the workspace's pieces share.
#pragma once

#include <QtGui/QColor>

#include "app/toolkit/orvo_button.h"

class OrvoIcon;
class OrvoText;

// A button with an icon above a one-line word (the Temple and Faves buttons). The button paints its
// own fill and ink; the icon and word lie on it and never take a press.
class OrvoTamberloStackedButton : public OrvoButton {
  Q_OBJECT
 public:
  OrvoTamberloStackedButton(const QString& icon, const QString& word, double iconSize, double textSize,
                            QWidget* parent = nullptr);
  // The icon and word colour (dimmed while disabled).
  void setInk(const QColor& ink);
  QString word() const;
  // Room for the icon and the word as the text size sets them, at least the button's own.
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  OrvoIcon* icon_;
  OrvoText* word_;
  OrvoTextStyle wordStyle_;
  QColor ink_;
};

// A line 1 high in one colour (the panels' dividers).
class OrvoTamberloDivider : public QWidget {
  Q_OBJECT
 public:
  OrvoTamberloDivider();
  QColor color;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The one text style of the branded look: `family` when given, the size, weight and colour.
OrvoTextStyle orvoTamberloText(double size, const QColor& color, int weight = 400, const QString& family = {});
