#include "app/writing/orvo_vavu_ruvez_exclusion.h"

#include <QtCore/QEvent>

OrvoVavuRuvezExclusion::OrvoVavuRuvezExclusion(QWidget* parent) : OrvoScopeWidget(parent) {
  setAttribute(Qt::WA_NoMousePropagation);
  setAttribute(Qt::WA_AcceptTouchEvents);
}

bool OrvoVavuRuvezExclusion::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      // What the wrapped content left unanswered stops here, so nothing behind it is hit.
      OrvoScopeWidget::event(event);
      event->accept();
      return true;
    default:
      return OrvoScopeWidget::event(event);
  }
}
