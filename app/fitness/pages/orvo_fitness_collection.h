// The Fitness page's lazily built list: a header, `count` items and an optional footer, scrolled
// as one. Only the items within a view's height of the visible area exist as widgets; the header
// and footer are kept and follow their own size. Items have heights of their own, given by the
// owner so the scroll range is known before anything is built.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>

class OrvoFitnessCollection : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;
  // Brings a built item up to date; false when it must be built anew.
  using Rebinder = std::function<bool(QWidget* item, int index)>;
  using Height = std::function<int(int index, int width)>;

  // Takes ownership of `header`.
  OrvoFitnessCollection(QWidget* header, QMargins margins, QWidget* parent = nullptr);

  void setItems(int count, Height height, Builder build, Rebinder rebind = {});
  // As setItems, but the built items stay where `rebind` brings them up to date for the item now at
  // their index (a list narrowed by a search reuses its rows).
  void replaceItems(int count, Height height, Builder build, Rebinder rebind);
  // Takes ownership; null removes the footer.
  void setFooter(QWidget* footer);
  // The data behind the items changed (same count): built items are rebound or rebuilt.
  void refresh();
  void scrollToTop();

  QWidget* header() const { return header_; }
  QWidget* footer() const { return footer_; }
  int count() const { return count_; }
  QWidget* itemWidget(int index) const { return built_.value(index); }
  int builtCount() const { return int(built_.size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void measure();
  void place();
  int contentWidth() const;

  QPointer<QWidget> header_;
  QPointer<QWidget> footer_;
  QMargins margins_;
  Height height_;
  Builder build_;
  Rebinder rebind_;
  int count_ = 0;
  QList<int> tops_;  // each item's top, and one past the last item's bottom
  int headerHeight_ = 0, footerHeight_ = 0;
  QHash<int, QWidget*> built_;
  bool placing_ = false;
};
