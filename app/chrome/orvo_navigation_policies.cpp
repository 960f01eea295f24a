/*
 * Bounds how many pages stay in navigation, and sets how scroll areas and buttons respond to
 * fingers. The observer mirrors page routes in history_ as the navigator reports them, and once
 * the list is too long it schedules one trim that removes the oldest pages after the first. The
 * scroll behaviour turns physics, which depend on the disable-animations setting, into QScroller
 * properties and applies them again when that setting changes.
 */
#include "app/chrome/orvo_navigation_policies.h"

#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScroller>
#include <algorithm>

#include "app/toolkit/orvo_frame.h"
#include "app/toolkit/orvo_platform_settings.h"

OrvoBoundedNavigationObserver::OrvoBoundedNavigationObserver(int limit)
    : limit_(limit), timerContext_(std::make_unique<QObject>()) {}

OrvoBoundedNavigationObserver::~OrvoBoundedNavigationObserver() = default;

QList<OrvoRoute*> OrvoBoundedNavigationObserver::history() const {
  QList<OrvoRoute*> out;
  for (const auto& route : history_)
    if (route) out << route.data();
  return out;
}

bool OrvoBoundedNavigationObserver::isHistoryPage(const OrvoRoute* route) {
  return route && route->isPageRoute() && route->name() != QLatin1String(kOrvoRingPressBackstopRoute);
}

void OrvoBoundedNavigationObserver::didPush(OrvoRoute* route, OrvoRoute*) {
  if (!isHistoryPage(route)) return;
  // A route is listed once; pushed again, it moves to the newest end.
  history_.removeAll(route);
  history_.append(route);
  scheduleTrim();
}

void OrvoBoundedNavigationObserver::didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) {
  const int index = history_.indexOf(oldRoute);
  if (index >= 0) history_.removeAt(index);
  if (!isHistoryPage(newRoute)) return;
  history_.removeAll(newRoute);
  // The new route takes the old one's place, or the front if the old one was not listed. The clamp
  // matters when the new route was listed too: replacing C by A in A, B, C gives index 2, but only
  // B is left, so A goes in at 1.
  history_.insert(std::clamp(index < 0 ? 0 : index, 0, int(history_.size())), newRoute);
  scheduleTrim();
}

void OrvoBoundedNavigationObserver::didPop(OrvoRoute* route, OrvoRoute*) { history_.removeAll(route); }

void OrvoBoundedNavigationObserver::didRemove(OrvoRoute* route, OrvoRoute*) { history_.removeAll(route); }

void OrvoBoundedNavigationObserver::scheduleTrim() {
  // With a limit of 3, four pages may stay and a fifth schedules a trim. Further pushes before it
  // runs share that trim.
  if (trimScheduled_ || history_.size() <= limit_ + 1) return;
  trimScheduled_ = true;
  orvoAfterFrame(timerContext_.get(), [this] { trim(); });
}

void OrvoBoundedNavigationObserver::trim() {
  // Cleared before the early return, so a trim that finds no navigator does not block later ones.
  trimScheduled_ = false;
  if (!navigator()) return;
  history_.removeAll(nullptr);
  while (history_.size() >= limit_ + 2) {
    // Index 1 spares the first page: with a limit of 3, A, B, C, D, E loses B. The entry leaves
    // the list before the route is removed, so a didRemove() for it finds nothing more to do.
    QPointer<OrvoRoute> route = history_.takeAt(1);
    // A route that already left its stack is only forgotten; a retained tab's stack may turn the
    // removal of its first route into closing the tab's page.
    if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
    history_.removeAll(nullptr);
  }
}

double OrvoScrollPhysics::ballisticVelocity(double dragVelocity) const {
  if (reduceMotion_) return 0.0;
  return std::clamp(dragVelocity, -kMaxFlingVelocity, kMaxFlingVelocity);
}

OrvoScrollPhysics OrvoScrollPhysics::applyTo(std::shared_ptr<const OrvoScrollPhysics> ancestor) const {
  std::shared_ptr<const OrvoScrollPhysics> combined = ancestor;
  // Walks to the end of this chain and hangs the ancestor there: A with parent B, applied to C,
  // gives A, B, C. The result is a new chain, and each link keeps its own reduced-motion flag.
  if (parent_) combined = std::make_shared<const OrvoScrollPhysics>(parent_->applyTo(std::move(ancestor)));
  return OrvoScrollPhysics(reduceMotion_, std::move(combined));
}

OrvoScrollPhysics OrvoScrollBehavior::physicsFor(const QWidget* context) {
  // The parent keeps the scroll position in range when the content changes size.
  static const auto rangeMaintaining = std::make_shared<const OrvoScrollPhysics>();
  return OrvoScrollPhysics(OrvoMediaScope::disableAnimationsOf(context), rangeMaintaining);
}

namespace {

void configureScroller(QAbstractScrollArea* area) {
  const OrvoScrollPhysics physics = OrvoScrollBehavior::physicsFor(area);
  QScroller* scroller = QScroller::scroller(area->viewport());
  QScrollerProperties p = scroller->scrollerProperties();
  const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
  p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
  p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
  // QScroller measures speed in metres per second.
  const double dpi = area->screen() ? area->screen()->physicalDotsPerInch() : 96.0;
  // An inch is 0.0254 metres, so at 96 dots per inch 1000 pixels a second become about 0.26 metres
  // a second. The lower bound of 1 avoids dividing by zero if a screen reports no density.
  const double metresPerPixel = 0.0254 / std::max(1.0, dpi);
  p.setScrollMetric(QScrollerProperties::MaximumVelocity, physics.maxFlingVelocity() * metresPerPixel);
  // With reduced motion no lift is fast enough to fling: the content stops where the finger lifted.
  p.setScrollMetric(QScrollerProperties::MinimumVelocity,
                    physics.reduceMotion() ? 1000.0
                                           : QScrollerProperties().scrollMetric(QScrollerProperties::MinimumVelocity));
  scroller->setScrollerProperties(p);
}

}  // namespace

void OrvoScrollBehavior::apply(QAbstractScrollArea* area) {
  // Fingers drag lists; the mouse scrolls them with its wheel and selects with its button.
  QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
  configureScroller(area);
  // The physics follow the disable-animations setting as it changes (one connection per area).
  auto* media = OrvoMediaScope::maybeOf(area);
  // The mark is set only once a media scope is found, so an area set up before it had one can
  // still be connected by a later call.
  if (media && !area->property("orvoScrollFollowsMedia").toBool()) {
    area->setProperty("orvoScrollFollowsMedia", true);
    QObject::connect(media, &OrvoScopeWidget::changed, area, [area] { configureScroller(area); });
  }
}

OrvoTheme orvoFingerTheme(const OrvoTheme& theme) {
  // Changes go into a copy, so widgets sharing the given theme keep their sizes.
  auto out = std::make_shared<OrvoThemeData>(*theme);
  OrvoButtonStyle finger;
  finger.padding = OrvoInsets::symmetric(12, 8);
  finger.minimumSize = QSizeF(48, 48);
  finger.iconSize = 24;
  for (OrvoButtonStyle* style : {&out->iconButton, &out->textButton, &out->filledButton, &out->elevatedButton,
                                 &out->outlinedButton})
    *style = style->merged(finger);
  out->appBar.toolbarHeight = 56;
  out->chip.padding = OrvoInsets::symmetric(10, 6);
  return out;
}
