#include "app/toolkit/orvo_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QResizeEvent>

namespace {

// A child whose size hint changed (its text grew, its fonts came with the theme) asks the scope
// to lay it out again; the scope passes that on, so the slot its own parent gave it follows.
class HintRelay : public QObject {
 public:
  explicit HintRelay(QWidget* scope) : QObject(scope), scope_(scope) { scope->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == scope_ && event->type() == QEvent::LayoutRequest) scope_->updateGeometry();
    return false;
  }

 private:
  QWidget* scope_;
};

}  // namespace

OrvoScopeWidget::OrvoScopeWidget(QWidget* parent) : QWidget(parent) { new HintRelay(this); }

void OrvoScopeWidget::setChild(QWidget* child) {
  if (child == child_) return;
  delete child_;
  child_ = child;
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    child_->show();
  }
  updateGeometry();
}

QSize OrvoScopeWidget::sizeHint() const { return child_ ? child_->sizeHint() : QWidget::sizeHint(); }

QSize OrvoScopeWidget::minimumSizeHint() const {
  return child_ ? child_->minimumSizeHint() : QWidget::minimumSizeHint();
}

void OrvoScopeWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(rect());
}

void OrvoScopeWidget::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->removed() && event->child() == child_) {
    child_ = nullptr;
    updateGeometry();
  }
}
