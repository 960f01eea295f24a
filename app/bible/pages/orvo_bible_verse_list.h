// A vertical list of cards of differing heights, built only near the view: cards within a cache
// band around the visible area are built and laid out, the others are estimated at the average
// height of the measured ones. A card may ask to be kept when it leaves the band; it then stays
// built but hidden, and counts as not laid out. Offsets are pixels from the list's top; when a
// card above the view turns out taller or shorter than estimated, the offset moves with it so
// the view stays where it was.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QVector>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>

class OrvoBibleVerseList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;
  // True while the card must be kept built out of view.
  using KeepAlive = std::function<bool(const QWidget* card)>;

  static constexpr double kCacheExtent = 250;
  static constexpr double kDefaultExtent = 120;

  explicit OrvoBibleVerseList(QWidget* parent = nullptr);
  ~OrvoBibleVerseList() override;

  // Drops every card and starts over with `count` cards from `build`.
  void reset(int count, Builder build, KeepAlive keepAlive = {});
  int count() const { return count_; }

  // The card at index when it is built and laid out in the band, else null.
  QWidget* laidOutCard(int index) const;
  // The card at index when it is built at all (kept-alive ones included), else null.
  QWidget* builtCard(int index) const { return built_.value(index); }
  // Top of the card relative to the visible area's top, and its height.
  double cardTop(int index) const;
  double cardHeight(int index) const;

  double offset() const { return offset_; }
  double maxOffset() const;
  double viewportExtent() const;
  // Moves to the offset, held to 0 .. maxOffset(), and lays the band out at once.
  void jumpTo(double offset);
  // Measures the built cards again (a card changed its height).
  void relayout();

 Q_SIGNALS:
  // A mouse button or a touch went down anywhere on the list.
  void pointerDown();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  double extentAt(int index) const;
  double estimate() const;
  double positionOf(int index) const;
  void layoutBand();
  void syncScrollBar();

  Builder build_;
  KeepAlive keepAlive_;
  int count_ = 0;
  double offset_ = 0;
  int measuredWidth_ = -1;
  QVector<double> extents_;    // measured height, or -1
  QVector<double> positions_;  // top of each card, from the extents and the estimate
  QHash<int, QWidget*> built_;
  QHash<int, bool> inBand_;
  bool layingOut_ = false;
};
