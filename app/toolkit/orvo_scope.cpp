#include "app/toolkit/orvo_scope.h"

#include <QtCore/QEvent>
#include <QtCore/QSet>
#include <algorithm>
#include <QtGui/QResizeEvent>

// A child whose size hint changed (its text grew, its fonts came with the theme) asks the scope
// to lay it out again; the scope passes that on, so the slot its own parent gave it follows. A scope
// joining a window puts the child it took from that window back in its place in the focus chain.
class OrvoScopeWatch : public QObject {
 public:
  explicit OrvoScopeWatch(OrvoScopeWidget* scope) : QObject(scope), scope_(scope) { scope->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != scope_) return false;
    if (event->type() == QEvent::LayoutRequest) {
      scope_->followChildHeightForWidth();
      scope_->updateGeometry();
    }
    // Checked again on show: the scope may join the window inside a holder made apart too.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && scope_->focusAnchor_ &&
        scope_->focusAnchor_->window() == scope_->window()) {
      QWidget* anchor = scope_->focusAnchor_;
      scope_->focusAnchor_ = nullptr;
      orvoPlaceInFocusChainAfter(anchor, scope_);
    }
    return false;
  }

 private:
  OrvoScopeWidget* scope_;
};

namespace {

bool within(const QWidget* outer, const QWidget* w) { return w == outer || outer->isAncestorOf(w); }

// Moves the subtree's run to right after `after`.
void placeRunAfter(QWidget* after, QWidget* subtree) {
  // Already there (a chrome wrapping content that joined nothing yet): nothing to move.
  if (after->nextInFocusChain() == subtree) return;
  // Joined last, the subtree lies in one run from its root.
  QList<QWidget*> run;
  for (QWidget* w = subtree; within(subtree, w); w = w->nextInFocusChain()) run << w;
  // QWidget::setTabOrder is the one public way to move a widget in the chain, and it refuses
  // widgets that take no focus: each one takes the Tab focus while it moves. A policy set on a
  // widget passes to its focus proxy, so the proxies' own are kept too and given back last.
  QList<std::pair<QWidget*, Qt::FocusPolicy>> saved;
  QSet<QWidget*> kept;
  const auto keep = [&](QWidget* w) {
    for (; w && !kept.contains(w); w = w->focusProxy()) {
      kept.insert(w);
      saved << std::pair{w, w->focusPolicy()};
    }
  };
  keep(after);
  for (QWidget* w : run) keep(w);
  for (QWidget* w : QList<QWidget*>{after} + run) {
    if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::TabFocus);
  }
  // In chain order: a widget already right after the last one placed came along with it.
  QWidget* placed = after;
  for (QWidget* w : run) {
    if (placed->nextInFocusChain() != w) QWidget::setTabOrder(placed, w);
    placed = w;
  }
  std::stable_partition(saved.begin(), saved.end(), [](const auto& entry) { return entry.first->focusProxy(); });
  for (const auto& [w, policy] : saved) {
    if (w->focusPolicy() != policy) w->setFocusPolicy(policy);
  }
}

bool placeable(const QWidget* other, const QWidget* subtree) {
  return other && subtree && subtree->window() != subtree && other->window() == subtree->window() &&
         !within(subtree, other);
}

}  // namespace

void orvoPlaceInFocusChainAfter(QWidget* anchor, QWidget* subtree) {
  if (!placeable(anchor, subtree)) return;
  // After the anchor and what follows it of its own.
  QWidget* after = anchor;
  while (anchor->isAncestorOf(after->nextInFocusChain()) && !within(subtree, after->nextInFocusChain()))
    after = after->nextInFocusChain();
  placeRunAfter(after, subtree);
}

void orvoPlaceFirstInFocusChain(QWidget* subtree) {
  QWidget* parent = subtree ? subtree->parentWidget() : nullptr;
  if (placeable(parent, subtree)) placeRunAfter(parent, subtree);
}

OrvoScopeWidget::OrvoScopeWidget(QWidget* parent) : QWidget(parent) { new OrvoScopeWatch(this); }

void OrvoScopeWidget::setChild(QWidget* child) {
  if (child == child_) return;
  delete child_;
  child_ = child;
  focusAnchor_ = nullptr;
  // Taken from a window this scope is not in yet: where it stood in that window's focus chain.
  if (child_ && child_->window() != child_ && child_->window() != window())
    focusAnchor_ = child_->previousInFocusChain();
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(contentsRect());
    child_->show();
  }
  followChildHeightForWidth();
  updateGeometry();
}

namespace {

QSize marginsSize(const QMargins& m) { return QSize(m.left() + m.right(), m.top() + m.bottom()); }

}  // namespace

QSize orvoHintWithin(const QWidget* holder, QSize inner) {
  return inner.isValid() ? inner + marginsSize(holder->contentsMargins()) : inner;
}

int orvoHeightForWidthWithin(const QWidget* holder, const QWidget* inner, int width) {
  if (!inner || !inner->hasHeightForWidth()) return -1;
  const QSize margins = marginsSize(holder->contentsMargins());
  const int height = inner->heightForWidth(std::max(0, width - margins.width()));
  return height < 0 ? -1 : height + margins.height();
}

void orvoFollowHeightForWidth(QWidget* holder, const QWidget* inner) {
  const bool follows = inner && inner->hasHeightForWidth();
  QSizePolicy policy = holder->sizePolicy();
  if (policy.hasHeightForWidth() == follows) return;
  policy.setHeightForWidth(follows);
  holder->setSizePolicy(policy);
}

QSize OrvoScopeWidget::sizeHint() const { return child_ ? orvoHintWithin(this, child_->sizeHint()) : QWidget::sizeHint(); }

QSize OrvoScopeWidget::minimumSizeHint() const {
  return child_ ? orvoHintWithin(this, child_->minimumSizeHint()) : QWidget::minimumSizeHint();
}

bool OrvoScopeWidget::hasHeightForWidth() const { return child_ && child_->hasHeightForWidth(); }

int OrvoScopeWidget::heightForWidth(int width) const {
  return hasHeightForWidth() ? orvoHeightForWidthWithin(this, child_, width) : QWidget::heightForWidth(width);
}

void OrvoScopeWidget::followChildHeightForWidth() { orvoFollowHeightForWidth(this, child_); }

void OrvoScopeWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(contentsRect());
}

void OrvoScopeWidget::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->removed() && event->child() == child_) {
    child_ = nullptr;
    followChildHeightForWidth();
    updateGeometry();
  }
}
