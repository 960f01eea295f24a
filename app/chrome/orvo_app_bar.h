// The one app bar of the system's screens: every icon control in a 48 x 48 square, icons moved
// under the toolbar when the bar is too narrow for them, wider actions on rows of their own.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/toolkit/orvo_theme_data.h"

class OrvoButton;

// Holds one icon-sized control in a size x size square (48 everywhere in the system).
class OrvoCornerControl : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoCornerControl(QWidget* child, int size = 48, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  QSize sizeHint() const override { return {size_, size_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
  int size_;
};

// Icon buttons (the toolkit's, tool buttons, pop-up menu buttons) and corner controls.
bool orvoIsIconControl(const QWidget* widget);

struct OrvoAppBarConfig {
  // Unset: the bar follows OrvoAppBar::usableWidthOf itself, as the window changes.
  std::optional<double> width;
  QWidget* leading = nullptr;
  QWidget* title = nullptr;
  bool automaticallyImplyLeading = true;
  QList<QWidget*> controls;
  QList<QWidget*> actions;
  QWidget* bottom = nullptr;  // its sizeHint().height() is its preferred height
  std::optional<double> elevation;
  std::optional<double> titleSpacing;
  std::optional<double> toolbarHeight;
  std::optional<double> leadingWidth;
  std::optional<QColor> surfaceTintColor;
  std::optional<QColor> backgroundColor;
  std::optional<QColor> foregroundColor;
  std::optional<OrvoTextStyle> titleTextStyle;
};

class OrvoAppBar : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of every widget in the config.
  explicit OrvoAppBar(OrvoAppBarConfig config, QWidget* parent = nullptr);

  // The window's width less its side insets, never below 0.
  static double usableWidthOf(const QWidget* context);

  // The layout rules, exposed for callers that size things around the bar.
  static bool iconsBelow(int iconCount, double width);
  static int iconsHeight(int iconCount, double width);
  static int toolbarHeightFor(std::optional<double> wanted);
  static int leadingWidthFor(std::optional<double> wanted, bool leadingIsIcon);

  int preferredHeight() const;
  // The wanted height, or the title's where a larger text size makes it taller.
  int toolbarHeight() const;
  int actionsHeight() const;
  int leadingSlotWidth() const { return leadingWidth_; }
  bool iconsAreBelow() const { return iconsBelow_; }
  QWidget* leadingControl() const { return leading_; }
  // The width the bar lays out for: the given one, or the usable width it last saw.
  double barWidth() const { return config_.width.value_or(usableWidth_); }

  // What the bar wears under the theme in force: the given values, else the theme's app bar,
  // else the toolkit's defaults.
  QColor backgroundColor() const;
  QColor foregroundColor() const;
  double elevation() const;
  OrvoTextStyle titleTextStyle() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void build();
  void implyLeading();
  void layoutChildren();
  // Takes the usable width again; a change can move icons and change the bar's height.
  void followWidth();
  void updateHeight();
  // Applies the title style and the elevation of the theme in force.
  void applyTheme();

  OrvoAppBarConfig config_;
  double usableWidth_ = 0;
  QList<QPointer<OrvoButton>> barInked_;
  bool titleHasOwnFont_ = false;
  QWidget* leading_ = nullptr;
  int leadingWidth_ = 48;
  QList<OrvoCornerControl*> iconSquares_;
  QList<QWidget*> natural_;
  bool iconsBelow_ = false;
  bool leadingImplied_ = false;
};

// A header row for screens without an app bar: the first expanding child (QSizePolicy::Expanding
// horizontally) splits it into a row and a right-aligned wrap of the children after it.
class OrvoCornerHeader : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoCornerHeader(QList<QWidget*> children, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int layoutItems(int width, bool apply) const;
  QList<QWidget*> row_;   // children up to the expanding one
  QList<QWidget*> wrap_;  // squared children wrapped against the right edge
};
