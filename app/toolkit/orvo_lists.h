// Branded lists and containers: list row, card, expandable row, scroll view, scroll bar and the
// lazily built list, whose rows are made only as they scroll into view. Scroll views take the
// app's scrolling policy from the nearest OrvoScrollConfiguration.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <functional>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_scope.h"

class OrvoIcon;
class QTimer;

// Holds the scrolling policy (drag devices, overscroll, fling physics) for the scroll views below.
class OrvoScrollConfiguration : public OrvoScopeWidget {
  Q_OBJECT
 public:
  using Behavior = std::function<void(QAbstractScrollArea*)>;
  explicit OrvoScrollConfiguration(Behavior behavior, QWidget* parent = nullptr);
  // Applies the nearest configuration's behaviour to `area`; nothing happens without one.
  static void applyTo(QAbstractScrollArea* area);

 private:
  Behavior behavior_;
};

// A thin rounded scroll bar thumb in the theme's ink.
class OrvoScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit OrvoScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

// A scroll area for page content with branded scroll bars; the content widget is resized to fit.
class OrvoScrollView : public QScrollArea {
  Q_OBJECT
 public:
  explicit OrvoScrollView(QWidget* content = nullptr, QWidget* parent = nullptr);
  // The content's present hint (the base class keeps the first one it read), within the same
  // bounds as the base class.
  QSize sizeHint() const override;
  // The view takes the height its content needs at the width it is given, up to `most`, and
  // scrolls past it: for a dialog's body, whose width and text size are known only once it is
  // placed. Off (0) by default.
  void setFitsContent(int most);
  bool hasHeightForWidth() const override { return (fitsContent_ > 0 && widget() && widgetResizable()) || barBelow(); }
  // A strip that scrolls only sideways, with its bar as needed, is as tall as its content and, where
  // the content is wider than the strip, its bar below it: the bar never covers the content's foot.
  int heightForWidth(int width) const override;
  // As the base class's; chips inside are measured again, as a strip that scrolls sideways gives
  // them their whole labels.
  void setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy);
  void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);

 protected:
  bool event(QEvent* event) override;
  // Content whose size hint changes asks the view's own parent to lay it out again, so a dialog
  // or a column that holds the view can grow with it.
  bool viewportEvent(QEvent* event) override;
  // A strip that scrolls only sideways (its own up-and-down bar off, or nothing to scroll that
  // way) moves sideways under the wheel either way it turns and under a touchpad's pixels, as
  // desktop lists do; at its end the wheel goes on to what holds it.
  void wheelEvent(QWheelEvent* event) override;
  // Tab brings the next control into view, as the base class does; a focused control that hides or
  // goes (a press that rebuilds the content) hands its focus on without scrolling the page to it.
  bool focusNextPrevChild(bool next) override;

 private:
  bool barBelow() const;
  QSize contentHint_;
  int fitsContent_ = 0;
};

// Scrolls the nearest scroll area around `widget` so the widget shows with `margin` pixels above
// and below, once the layouts its showing asked for have run: for a sentence or a result that
// appears in answer to a press, which the user would otherwise not see below the fold.
void orvoScrollIntoView(QWidget* widget, int margin = 50);

// One row of a list: leading icon or widget, title, subtitle, trailing text, icon or widget.
// Click, Space or Enter emit clicked(); a selected row takes the theme's selected fill and colour.
// While something listens to longPressed(), a press held for half a second emits it instead of
// clicked().
class OrvoListRow : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoListRow(const QString& title = QString(), const QString& subtitle = QString(), QWidget* parent = nullptr);
  void setTitle(const QString& title);
  QString title() const { return title_; }
  void setSubtitle(const QString& subtitle);
  QString subtitle() const { return subtitle_; }
  void setLeadingIcon(const QString& name);
  // Takes ownership; replaces the leading icon.
  void setLeadingWidget(QWidget* widget);
  void setTrailingText(const QString& text);
  void setTrailingIcon(const QString& name);
  // Takes ownership (a switch, a check box, a button); replaces the trailing text and icon.
  // It goes under the texts where, wider than the room it leaves them, it would cut the title, or
  // where beside it a wrapping subtitle would need more lines than it may take.
  void setTrailingWidget(QWidget* widget);
  QWidget* trailingWidget() const { return trailingWidget_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // Dense rows are shorter.
  void setDense(bool dense);
  // Without its own shape (rows inside a card or an expandable row).
  void setPlain(bool plain);
  void setContentPadding(const OrvoInsets& padding);
  // The subtitle wraps at the row's width and at its own line breaks to at most `lines` lines,
  // the last cut with an ellipsis, and the row's height follows its width. 1 (the default) keeps the subtitle to its
  // own line breaks, each line cut to the width.
  void setSubtitleMaxLines(int lines);
  // The subtitle's lines as painted at the row's present width.
  QStringList subtitleLines() const;
  // The title wraps at the row's width to at most `lines` lines, the last cut with an ellipsis,
  // and the row's height follows its width. 1 (the default) keeps it to one line.
  void setTitleMaxLines(int lines);
  // The title's lines as painted at the row's present width.
  QStringList titleLines() const;
  // The colour of the title and icons when not given by the theme (expandable rows).
  void setColorOverride(const QColor& text, const QColor& icon);

  void activate() override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // A row whose subtitle wraps, or whose trailing widget may go under its texts, is as tall as its
  // width makes it.
  bool hasHeightForWidth() const override { return subtitleMaxLines_ > 1 || titleMaxLines_ > 1 || trailingWidget_; }
  int heightForWidth(int width) const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
  static constexpr int kLongPressMs = 500;
  QString accessibleLabel() const override;
  void addAccessibleState(QAccessible::State& state) const override;

 Q_SIGNALS:
  void clicked();
  void longPressed();

 protected:
  bool isSelectedState() const override { return selected_; }
  bool enterActivates() const override { return true; }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void themeChanged() override;

 private:
  struct Geometry;
  // The title's and one subtitle line's heights depend only on the theme, the text scale and
  // density; measuring a font is costly and sizes are asked for on every layout pass.
  struct LineHeights {
    OrvoTheme theme;  // held, so a new theme never passes for the old one
    double scale = 0;
    bool dense = false;
    double title = 0, subtitle = 0;
  };
  const LineHeights& lineHeights(const OrvoTheme& theme) const;
  Geometry geometry() const;
  Geometry geometryAt(double width) const;
  QStringList subtitleLinesAt(double textWidth) const;
  QStringList titleLinesAt(double textWidth) const;
  OrvoTextStyle titleStyle() const;
  OrvoTextStyle subtitleStyle() const;
  OrvoTextStyle sideStyle() const;
  QColor iconColor() const;
  void placeChildren(bool hintChanged = true);

  QString title_, subtitle_, leadingIcon_, trailingText_, trailingIcon_;
  QTimer* hold_ = nullptr;  // made at the first press that someone may take as a long press
  QPointF pressedAt_;
  QWidget* leadingWidget_ = nullptr;
  QWidget* trailingWidget_ = nullptr;
  std::optional<OrvoInsets> padding_;
  QColor textOverride_, iconOverride_;
  bool selected_ = false, dense_ = false, plain_ = false;
  int subtitleMaxLines_ = 1;
  int titleMaxLines_ = 1;
  int wrappedLines_ = 1;  // at the last resize, for rows whose subtitle wraps
  int titleLines_ = 1;    // at the last resize, for rows whose title wraps
  bool stacked_ = false;  // at the last resize: the trailing widget under the texts
  mutable std::optional<LineHeights> lineHeights_;
  // The wrapped lines last laid out: a row asks for them on every paint and measure.
  struct Wrapped {
    QString text;
    QFont font;
    double width = -1;
    int maxLines = 0;
    QStringList lines;
  };
  mutable Wrapped wrappedSubtitle_, wrappedTitle_;
};

// A card: the theme's card fill, shape, shadow and margin around content laid out inside it.
class OrvoCard : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoCard(QWidget* parent = nullptr);
  // Space between the card's edge and its content (16 unless set).
  void setPadding(const OrvoInsets& padding);
  // The card's surface, inside its margin.
  QRectF cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyMargins();
  OrvoInsets padding_ = OrvoInsets::all(16);
};

// A row that opens to show its children below it. Click, Space or Enter on the row toggle it.
class OrvoExpandableRow : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoExpandableRow(const QString& title, const QString& subtitle = QString(), QWidget* parent = nullptr);
  OrvoListRow* header() const { return header_; }
  // The children's area: give it a layout and widgets; it shows only while expanded.
  QWidget* body() const { return body_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void restyle();
  OrvoListRow* header_;
  QWidget* body_;
  bool expanded_ = false;
};

// A vertical list of `count` rows of one height, built on demand: only the rows in view (and one
// beyond each edge) exist as widgets. With a rebind function rows leaving the view are reused
// for rows entering it; without one they are deleted and new ones built. Up, Down, Page Up,
// Page Down, Home and End move the current row, building it when needed.
class OrvoLazyList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;
  using Rebinder = std::function<void(QWidget* row, int index)>;

  explicit OrvoLazyList(QWidget* parent = nullptr);
  void setBuilder(Builder build, Rebinder rebind = {});
  void setRowHeight(int height);
  int rowHeight() const { return rowHeight_; }
  void setCount(int count);
  int count() const { return count_; }
  // The data behind the rows changed: rows in view are rebound (or rebuilt).
  void refresh();
  QWidget* rowWidget(int index) const { return built_.value(index); }
  int builtRowCount() const { return int(built_.size()); }
  int firstVisibleIndex() const;
  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);
  void scrollToIndex(int index);

 Q_SIGNALS:
  void currentIndexChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateRange();
  void layoutRows();
  void release(int index);

  Builder build_;
  Rebinder rebind_;
  QHash<int, QWidget*> built_;
  QList<QWidget*> spare_;
  int count_ = 0, rowHeight_ = 60, current_ = -1;
  bool configured_ = false;
};
