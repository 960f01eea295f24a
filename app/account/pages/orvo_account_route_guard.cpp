/*
 * Acts on an account change only when the uid differs from the last one seen, not on each signal
 * of the controller. A difference first runs the callback and then, after the frame, pops the
 * nearest page stack. The constructor takes the starting uid before it connects, so the account
 * present at creation is not reported as a change.
 */
#include "app/account/pages/orvo_account_route_guard.h"

#include "app/account/orvo_auth_controller.h"
#include "app/toolkit/orvo_frame.h"
#include "app/toolkit/orvo_navigator.h"

OrvoAccountRouteGuard::OrvoAccountRouteGuard(OrvoAuthController* controller, UidSource uid,
                                             std::function<void()> onChange, QWidget* child, QWidget* parent)
    : OrvoScopeWidget(parent), uid_(std::move(uid)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("orvo-account-route-guard"));
  lastUid_ = uid_ ? uid_() : std::nullopt;
  listen(controller);
  setChild(child);
}

void OrvoAccountRouteGuard::listen(OrvoAuthController* controller) {
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  controller_ = controller;
  if (controller_) connect(controller_, &OrvoAuthController::changed, this, &OrvoAccountRouteGuard::accountChanged);
}

void OrvoAccountRouteGuard::setController(OrvoAuthController* controller) {
  if (controller == controller_) return;
  listen(controller);
  accountChanged();
}

void OrvoAccountRouteGuard::accountChanged() {
  const std::optional<QString> uid = uid_ ? uid_() : std::nullopt;
  if (uid == lastUid_) return;
  // Stored before the callback runs, so a signal raised from inside it finds no difference and
  // does not start a second round.
  lastUid_ = uid;
  if (onChange_) onChange_();
  // After this frame, back to the first page of the nearest page stack (nothing once the guard is gone).
  orvoAfterFrame(this, [this] {
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    if (!navigator || navigator->routes().isEmpty()) return;
    OrvoRoute* first = navigator->routes().first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
  });
}
