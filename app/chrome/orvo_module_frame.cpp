/*
 * Keeps one content widget alive while the widgets around it change, in two forms. The module
 * frame compares its look and width in relayout() and moves the content between a direct child of
 * the frame and a card nested in backdrop, placer and surface. The responsive chrome lets a
 * caller's builder wrap the content and rebuilds when the tablet decision changes. In both, the
 * content must be taken out before the old surroundings are deleted, since a parent deletes its
 * children. Focus is noted before such a move and given back after it.
 */
#include "app/chrome/orvo_module_frame.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_scope.h"
#include "app/theme/tamberlo_material.h"

namespace {

// Qt drops the focus of a widget hidden on its way to a new parent; this gives it back once the
// content is in place.
class FocusKeeper {
 public:
  explicit FocusKeeper(QWidget* content) {
    QWidget* focus = QApplication::focusWidget();
    // Focus elsewhere in the application is not recorded, so a change of layout does not pull it
    // into the content.
    if (content && focus && (focus == content || content->isAncestorOf(focus))) focus_ = focus;
  }
  ~FocusKeeper() {
    // The pointer is null if the focused widget was deleted in between. The visibility test covers
    // content that ended up hidden, for example when a builder left it out.
    if (focus_ && focus_->isVisible()) focus_->setFocus(Qt::OtherFocusReason);
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  QPointer<QWidget> focus_;
};

bool contains(const QWidget* outer, const QWidget* w) { return outer && (outer == w || outer->isAncestorOf(w)); }

// Inside a horizontally scrolling area a widget's width has no bound of its own.
bool inHorizontalScroller(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    auto* area = qobject_cast<const QScrollArea*>(p);
    // Only an area whose scrolled widget holds `w` counts; the nearest such area decides, and
    // those further out are not asked.
    if (!area || !contains(area->widget(), w)) continue;
    if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) return false;
    // With the horizontal bar allowed, an area that does not resize its content counts as
    // horizontal, and so does one whose vertical bar is always off. A resizable area with a
    // vertical bar allowed does not.
    return !area->widgetResizable() || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
  }
  return false;
}

}  // namespace

// Places the card inside the padding: at most maxWidth wide, by the frame's alignment. The card takes
// the whole height unless its content cannot grow.
class OrvoTamberloModuleFrame::CardPlacer : public QWidget {
 public:
  CardPlacer(OrvoTamberloModuleFrame* frame) : frame_(frame) { setAttribute(Qt::WA_NoSystemBackground); }
  void setCard(QWidget* card) { card_ = card; }

  void place() {
    if (!card_) return;
    const auto& o = frame_->options_;
    const QRect area = QRectF(rect()).adjusted(o.padding.left, o.padding.top, -o.padding.right, -o.padding.bottom)
                           .toRect();
    // With the default options a frame 1400 wide leaves 1352 inside the padding, so the card is
    // 1240 wide and centred with 56 spare on each side. At 760 wide the card takes all 712. The
    // outer max keeps the width from going negative when the padding exceeds the frame.
    const int w = std::max(0, std::min(area.width(), int(std::floor(o.maxWidth))));
    int h = area.height();
    QWidget* content = frame_->child_;
    // A vertical policy without the grow flag, such as Fixed or Maximum, makes the card take its
    // hinted height, cut to the space inside the padding. The height is asked for the width just
    // chosen, because wrapped content gets taller as it narrows.
    if (content && !(content->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag)) {
      const int hint = card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
      h = std::clamp(hint, 0, std::max(0, area.height()));
    }
    card_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, o.alignment, QSize(w, std::max(0, h)), area));
  }

  QSize sizeHint() const override {
    const auto& o = frame_->options_;
    const QSize inner = card_ ? card_->sizeHint() : QSize();
    return inner + QSize(int(std::ceil(o.padding.left + o.padding.right)), int(std::ceil(o.padding.top + o.padding.bottom)));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  OrvoTamberloModuleFrame* frame_;
  QPointer<QWidget> card_;
};

OrvoTamberloModuleFrame::OrvoTamberloModuleFrame(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), child_(child), options_(std::move(options)) {
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    child_->show();
  }
  orvoWatchTamberloLook(this, [this] { relayout(); });
  relayout();
}

OrvoTamberloModuleFrame::~OrvoTamberloModuleFrame() = default;

void OrvoTamberloModuleFrame::setOptions(const Options& options) {
  options_ = options;
  // In the plain layout the options are only stored; showWide() reads them when the card is next
  // built.
  if (wide_) {
    clearBackground(options_.clearChildBackground);
    placer_->place();
  }
  updateGeometry();
}

bool OrvoTamberloModuleFrame::usesWideLayout(bool branded, double width) {
  // 760 is wide and 759 is not. The infinite width that availableWidth() reports inside a
  // horizontal scroller fails the finite test, so such a frame stays plain.
  return branded && std::isfinite(width) && width >= kWideWidth;
}

bool OrvoTamberloModuleFrame::branded() const { return orvoBrandedLookAt(this).has_value(); }

double OrvoTamberloModuleFrame::availableWidth() const {
  if (inHorizontalScroller(this)) return std::numeric_limits<double>::infinity();
  return width();
}

QSize OrvoTamberloModuleFrame::sizeHint() const {
  if (wide_ && placer_) return placer_->sizeHint();
  return child_ ? child_->sizeHint() : QWidget::sizeHint();
}

QSize OrvoTamberloModuleFrame::minimumSizeHint() const {
  return child_ ? child_->minimumSizeHint() : QWidget::minimumSizeHint();
}

bool OrvoTamberloModuleFrame::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A parent change is seen by the look watcher; a frame resized while hidden first learns its size here.
  if (event->type() == QEvent::Show) relayout();
  return handled;
}

void OrvoTamberloModuleFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void OrvoTamberloModuleFrame::relayout() {
  // Moving, showing and resizing the content can lead back here through events while the layout is
  // half changed; the flag turns such nested calls away.
  if (relayingOut_) return;
  relayingOut_ = true;
  const bool wide = usesWideLayout(branded(), availableWidth());
  if (wide != wide_) {
    FocusKeeper keep(child_);
    if (wide) showWide();
    else showPlain();
    // Set before updateGeometry() because sizeHint() chooses between the card's hint and the
    // content's by this flag.
    wide_ = wide;
    updateGeometry();
  }
  if (wide_) {
    backdrop_->setGeometry(rect());
  } else if (child_ && child_->parentWidget() == this) {
    child_->setGeometry(rect());
  }
  relayingOut_ = false;
}

void OrvoTamberloModuleFrame::showWide() {
  backdrop_ = new OrvoTamberloBackdrop(nullptr, this);
  placer_ = new CardPlacer(this);
  surface_ = new OrvoTamberloSurface(nullptr, placer_);
  surface_->setBorderRadius(OrvoCornerRadii::all(24));
  surface_->setFrost(true);
  placer_->setCard(surface_);
  backdrop_->setChild(placer_);
  if (child_) surface_->setChild(child_);
  clearBackground(options_.clearChildBackground);
  backdrop_->setGeometry(rect());
  // Otherwise the placer places the card only when it is resized, so this call also covers a
  // placer whose size did not change.
  placer_->place();
  backdrop_->show();
}

void OrvoTamberloModuleFrame::showPlain() {
  // Gives the content its own background back before it stands without the card.
  clearBackground(false);
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    child_->show();
  }
  // The content has already moved back to the frame, so it survives this. The placer and surface
  // sit below the backdrop and go with it, which is why their pointers are only cleared.
  delete backdrop_;
  backdrop_ = nullptr;
  placer_ = nullptr;
  surface_ = nullptr;
}

void OrvoTamberloModuleFrame::clearBackground(bool clear) {
  if (!child_) return;
  if (auto* box = qobject_cast<OrvoColoredBox*>(child_)) {
    box->setCleared(clear);
  } else if (auto* decorated = qobject_cast<OrvoDecoratedBox*>(child_)) {
    // The flag is saved only on the first clearing. setOptions() may ask for clearing again while
    // the fill is already off, and saving then would lose the original value. Content that never
    // filled its background saves nothing, so restoring leaves it alone.
    decorated->setCleared(clear);
  } else if (clear && !savedAutoFill_ && child_->autoFillBackground()) {
    savedAutoFill_ = true;
    child_->setAutoFillBackground(false);
  } else if (!clear && savedAutoFill_) {
    child_->setAutoFillBackground(*savedAutoFill_);
    savedAutoFill_.reset();
  }
}

// Responsive chrome.

OrvoTamberloResponsiveChrome::OrvoTamberloResponsiveChrome(bool tablet, QWidget* child, Builder tabletBuilder,
                                                           Builder phoneBuilder, QWidget* parent)
    : QWidget(parent),
      tablet_(tablet),
      child_(child),
      tabletBuilder_(std::move(tabletBuilder)),
      phoneBuilder_(std::move(phoneBuilder)) {
  if (child_) child_->setParent(this);
  rebuild();
}

OrvoTamberloResponsiveChrome::~OrvoTamberloResponsiveChrome() = default;

void OrvoTamberloResponsiveChrome::setTablet(bool tablet) {
  if (tablet == tablet_) return;
  tablet_ = tablet;
  rebuild();
}

QWidget* OrvoTamberloResponsiveChrome::shown() const { return arrangement_ ? arrangement_.data() : child_.data(); }

QSize OrvoTamberloResponsiveChrome::sizeHint() const {
  auto* w = shown();
  return w ? orvoHintWithin(this, w->sizeHint()) : QWidget::sizeHint();
}

QSize OrvoTamberloResponsiveChrome::minimumSizeHint() const {
  auto* w = shown();
  return w ? orvoHintWithin(this, w->minimumSizeHint()) : QWidget::minimumSizeHint();
}

bool OrvoTamberloResponsiveChrome::hasHeightForWidth() const {
  auto* w = shown();
  return w && w->hasHeightForWidth();
}

int OrvoTamberloResponsiveChrome::heightForWidth(int width) const {
  return hasHeightForWidth() ? orvoHeightForWidthWithin(this, shown(), width) : QWidget::heightForWidth(width);
}

void OrvoTamberloResponsiveChrome::followShownHeightForWidth() { orvoFollowHeightForWidth(this, shown()); }

bool OrvoTamberloResponsiveChrome::event(QEvent* event) {
  // What is shown changed its hint: the chrome's own follows, so the page lays it out again.
  if (event->type() == QEvent::LayoutRequest) {
    followShownHeightForWidth();
    updateGeometry();
  }
  return QWidget::event(event);
}

void OrvoTamberloResponsiveChrome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With no layout object here, the shown widget gets its size only from this call and from
  // rebuild().
  if (auto* w = shown()) w->setGeometry(contentsRect());
}

void OrvoTamberloResponsiveChrome::rebuild() {
  FocusKeeper keep(child_);
  // Take the content out before the old arrangement goes, so it is not deleted with it.
  if (child_ && child_->parentWidget() != this) child_->setParent(this);
  delete arrangement_;
  // A builder wraps the content in a holder made apart; where the content stood in the focus chain.
  QPointer<QWidget> focusAnchor = child_ ? child_->previousInFocusChain() : nullptr;
  const Builder& builder = tablet_ ? tabletBuilder_ : phoneBuilder_;
  QWidget* built = builder && child_ ? builder(child_) : nullptr;
  // A builder that hands back the content itself counts as having built nothing. Kept as the
  // arrangement, the content would be deleted by the next rebuild.
  if (built == child_) built = nullptr;
  arrangement_ = built;
  if (arrangement_) {
    arrangement_->setParent(this);
    orvoPlaceInFocusChainAfter(focusAnchor, arrangement_);
    arrangement_->setGeometry(contentsRect());
    arrangement_->show();
    // A builder that left the content out keeps it here, alive but not shown.
    if (child_) child_->setVisible(contains(arrangement_, child_));
  } else if (child_) {
    child_->setParent(this);
    child_->setGeometry(contentsRect());
    child_->show();
  }
  followShownHeightForWidth();
  updateGeometry();
}
