#include "app/toolkit/orvo_unclaimed_keys.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_ticker.h"

OrvoUnclaimedKeys::OrvoUnclaimedKeys(QWidget* page, Handler handler)
    : QObject(page), page_(page), handler_(std::move(handler)) {
  // Seen at the application, so the page's window is the one it is in at the time of the key,
  // however often the page or the frames around it move.
  QCoreApplication::instance()->installEventFilter(this);
}

OrvoUnclaimedKeys::~OrvoUnclaimedKeys() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool OrvoUnclaimedKeys::isOnTop(const QWidget* page) {
  if (!orvoAnimationsEnabledAt(page)) return false;
  for (OrvoNavigator* n = OrvoNavigator::maybeOf(page); n; n = OrvoNavigator::maybeOf(n->parentWidget())) {
    const OrvoRoute* top = n->currentRoute();
    const QWidget* shown = top ? top->widget() : nullptr;
    if (!shown || (shown != page && !shown->isAncestorOf(page))) return false;
  }
  return true;
}

bool OrvoUnclaimedKeys::eventFilter(QObject* watched, QEvent* event) {
  // A key reaches the window itself only once nothing below it took the key, whatever holds the
  // focus (or when nothing does).
  if (event->type() != QEvent::KeyPress || watched != page_->window()) return false;
  if (!isOnTop(page_)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!handler_(key)) return false;
  key->accept();
  return true;
}
