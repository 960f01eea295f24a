// The branded pop-up menu: a surface of items that opens below its anchor (above when there is
// no room), painted from the theme's menu values. A list taller than the window scrolls (wheel,
// drag, and the keys keep the highlighted item in view). Arrow keys, Home and End move, typed
// letters find an item, Enter or Space chooses, Escape or a click outside closes.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_control.h"

struct OrvoMenuItem {
  QString label;     // plain text
  QString iconName;  // optional, from the icon font
  bool enabled = true;
  bool checked = false;  // drawn with a check mark
  bool divider = false;  // a thin line between groups, 16 high, never chosen
};

// Finds an item by the letters typed in quick succession, as lists do: "ps" reaches Psalm, and
// one letter pressed again steps on to the next item it begins. A pause longer than the
// platform's keyboard input interval starts a new search.
class OrvoTypeAhead {
 public:
  // The item to move to after `typed` (the key's text), looking from `current` on and around;
  // -1 when none matches. `labelOf` gives an empty text for an item that cannot be reached.
  int find(const QString& typed, int current, int count, const std::function<QString(int)>& labelOf);
  void reset() { text_.clear(); }
  // A key's text that searches: printable, without a command modifier.
  static bool searches(const QKeyEvent* event);

 private:
  QString text_;
  QElapsedTimer last_;
};

class OrvoPopupMenu : public OrvoControl {
  Q_OBJECT
 public:
  // The menu lies over the window the anchor is in when it opens, and takes its theme from the
  // anchor; it goes with the anchor.
  explicit OrvoPopupMenu(QWidget* anchor);
  // Items given while the menu is open keep the highlighted index where it can still be chosen.
  void setItems(const QList<OrvoMenuItem>& items);
  const QList<OrvoMenuItem>& items() const { return items_; }
  // The menu is at least this wide (drop-downs pass their own width).
  void setMinimumMenuWidth(int width) { minimumWidth_ = width; }

  // Opens with `highlighted` highlighted (the first enabled item when -1).
  void open(int highlighted = -1);
  void close();
  bool isOpen() const { return isVisible(); }
  int highlightedIndex() const { return highlighted_; }
  // Where the menu surface is, in the menu's own coordinates.
  QRect panelRect() const { return panel_; }
  // Where item `index` is now (scrolled), in the menu's own coordinates.
  QRect itemRect(int index) const;
  // Where the label of item `index` is drawn, after its icon column.
  QRectF labelRect(int index) const;
  // How far the items are scrolled up, and the most they can be.
  int scrollOffset() const { return scroll_; }
  int maximumScrollOffset() const;
  void scrollToItem(int index);

  QAccessible::Role accessibleRole() const override { return QAccessible::PopupMenu; }
  QString accessibleValue() const override;

 Q_SIGNALS:
  void triggered(int index);
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void themeChanged() override;

 private:
  double itemHeight() const;
  // An enabled item that is not a divider: what highlighting and choosing may land on.
  bool choosable(int index) const;
  double heightOf(int index) const;
  // The items' top edge from the first item's, unscrolled; index == size gives their whole height.
  double offsetOf(int index) const;
  int itemAt(const QPoint& pos) const;
  void move(int delta);
  void choose(int index);
  void place();
  void setScroll(double offset);
  OrvoInsets padding() const;
  bool hasIconColumn() const;

  QPointer<QWidget> anchor_;
  QList<OrvoMenuItem> items_;
  QRect panel_;
  int scroll_ = 0;
  // A press inside the panel that moved far enough scrolls instead of choosing.
  std::optional<QPoint> pressAt_;
  int pressScroll_ = 0;
  bool dragging_ = false;
  int highlighted_ = -1;
  int minimumWidth_ = 112;
  OrvoTypeAhead typeAhead_;
};
