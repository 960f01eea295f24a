// The lazily built list in its anchored form: items of their own heights around an anchor item.
// The items from the anchor onwards run downwards from the top of the view; the items before it
// run upwards above it in reverse order, so the list opens at the anchor and scrolls back into
// what comes before it without the content jumping as those items are made. Items are made as
// they come within one view's height of the visible area, and kept.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>

class OrvoAnchoredLazyList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;

  explicit OrvoAnchoredLazyList(QWidget* parent = nullptr);
  // Starts again from scratch: `count` items, `anchor` at the top of the view.
  void setItems(int count, int anchor, Builder build);
  int count() const { return count_; }
  int anchor() const { return anchor_; }
  // The item's widget, or null while it is not made.
  QWidget* itemWidget(int index) const;
  // The made items: [firstBuilt(), lastBuilt()].
  int firstBuilt() const { return anchor_ - int(above_.size()); }
  int lastBuilt() const { return anchor_ + int(below_.size()) - 1; }
  // The scroll offset: 0 with the anchor at the top, negative above it.
  int offset() const;
  void setOffset(int offset);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Item {
    QWidget* widget;
    int height;
  };
  int heightOf(QWidget* widget) const;
  void clear();
  // Makes items until the view and one view's height beyond each edge are covered.
  void fill();
  void updateRange();
  void place();

  Builder build_;
  QList<Item> above_;  // anchor - 1, anchor - 2, ...
  QList<Item> below_;  // anchor, anchor + 1, ...
  int extentAbove_ = 0, extentBelow_ = 0;
  int count_ = 0, anchor_ = 0;
  bool filling_ = false;
};
