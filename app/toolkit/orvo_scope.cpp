#include "app/toolkit/orvo_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QResizeEvent>

OrvoScopeWidget::OrvoScopeWidget(QWidget* parent) : QWidget(parent) {}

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
