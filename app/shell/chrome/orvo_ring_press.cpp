/*
 * Keeps page tabs in a back and forward history over a home layer. A route pushed from a tab's
 * navigator goes to the host, which opens it in a new tab after the active one; popping that tab's
 * first route moves the host back one tab and completes the opener's future with the result. The
 * tab at index 0 starts with a blank root, so selecting it brings home into view. Selection and
 * route changes end in visibilityChanged(), which derives the covered flags and then lays out the
 * layers. Edge buttons and edge swipes drive the same back and forward steps.
 */
#include "app/shell/chrome/orvo_ring_press.h"

#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPointingDevice>
#include <QtGui/QScreen>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QToolButton>
#include <cmath>

#include "app/shell/chrome/orvo_design.h"
#include "app/shell/chrome/orvo_navigation_policies.h"
#include "app/toolkit/orvo_frame.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

// Tracks the routes currently in a tab's page stack.
class TabObserver : public OrvoNavigatorObserver {
 public:
  explicit TabObserver(std::function<void()> changed) : changed_(std::move(changed)) {}
  void didPush(OrvoRoute* route, OrvoRoute*) override {
    routes.append(route);
    // The list changes before the callback runs, so whatever the callback triggers already counts
    // the new route.
    changed_();
  }
  void didPop(OrvoRoute* route, OrvoRoute*) override {
    routes.removeAll(route);
    changed_();
  }
  void didRemove(OrvoRoute* route, OrvoRoute*) override {
    routes.removeAll(route);
    changed_();
  }
  void didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) override {
    const int index = routes.indexOf(oldRoute);
    // An untracked old route leaves the list as it is, though the callback still runs.
    if (index >= 0) routes[index] = newRoute;
    changed_();
  }
  QList<OrvoRoute*> routes;

 private:
  std::function<void()> changed_;
};

// The edge button's panel: surface coloured, rounded towards the screen centre.
class EdgePanel : public QToolButton {
 public:
  EdgePanel(bool left, QWidget* parent) : QToolButton(parent), left_(left) {
    setFixedSize(52, 76);
    setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = 16;
    QPainterPath path;
    // Round only the two corners that face the centre of the screen.
    if (left_) {
      // In the 52 by 76 rect with radius 16, the top edge runs straight to x = 36 and then curves
      // down to (52, 16).
      path.moveTo(r.topLeft());
      path.lineTo(r.right() - radius, r.top());
      path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
      path.lineTo(r.right(), r.bottom() - radius);
      path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
      path.lineTo(r.bottomLeft());
    } else {
      path.moveTo(r.topRight());
      path.lineTo(r.left() + radius, r.top());
      path.quadTo(r.topLeft(), QPointF(r.left(), r.top() + radius));
      path.lineTo(r.left(), r.bottom() - radius);
      path.quadTo(r.bottomLeft(), QPointF(r.left() + radius, r.bottom()));
      path.lineTo(r.bottomRight());
    }
    path.closeSubpath();
    p.fillPath(path, palette().color(QPalette::Window));
    if (underMouse()) p.fillPath(path, QColor(255, 255, 255, 20));
    // The arrow.
    QPen pen(palette().color(QPalette::WindowText), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = r.center();
    // Mirrors the arrow: its tip lies at c.x() - 7 * d, so the left panel points left and the
    // right panel points right.
    const qreal d = left_ ? 1 : -1;
    p.drawLine(QPointF(c.x() + 7 * d, c.y()), QPointF(c.x() - 7 * d, c.y()));
    p.drawLine(QPointF(c.x() - 7 * d, c.y()), QPointF(c.x() - 1 * d, c.y() - 6));
    p.drawLine(QPointF(c.x() - 7 * d, c.y()), QPointF(c.x() - 1 * d, c.y() + 6));
  }

 private:
  bool left_;
};

}  // namespace

void OrvoObservableBool::setValue(bool value) {
  // Setting an equal value emits nothing, so visibilityChanged() can write the flags on each pass
  // without waking listeners.
  if (value == value_) return;
  value_ = value;
  Q_EMIT changed(value);
}

bool OrvoRingPressController::remove(const QString& ringId) {
  for (qsizetype i = 0; i < activeRings_.size(); ++i) {
    if (activeRings_[i].id == ringId) {
      // Returns right after the removal, since the later indexes have shifted; a second ring with
      // the same id would stay.
      activeRings_.removeAt(i);
      ringOffsets_.remove(ringId);
      Q_EMIT changed();
      return true;
    }
  }
  return false;
}

OrvoRingPressBinding::OrvoRingPressBinding(QObject* parent) : QObject(parent) {}

void OrvoRingPressBinding::showHome() {
  if (host_) host_->showHome();
}

// Takes ownership of page either way: it is deleted when there is no host, and otherwise goes into
// the route. A true result means the host got the request, as the page itself is pushed after a
// frame.
bool OrvoRingPressBinding::openPage(QWidget* page, const QVariant& routeSettings) {
  if (!host_) {
    delete page;
    return false;
  }
  host_->openDesktopRoute(orvoSpiritRoute(page, routeSettings));
  return true;
}

QCoro::Task<bool> OrvoRingPressBinding::popPage() {
  QPointer<OrvoRingPressTabHost> host = host_;
  co_return host ? host->popPage() : false;
}

void OrvoRingPressBinding::setNativeSurfaceActive(const void* surface, bool active) {
  if (active) {
    activeSurfaces_.insert(surface);
  } else {
    activeSurfaces_.remove(surface);
  }
  // The flag is computed on a later turn of the event loop from the set as it stands then. If one
  // surface goes inactive and another active in the same turn, the flag stays true without a
  // flicker.
  QTimer::singleShot(0, this, [this] { nativeSurfaceActive_.setValue(!activeSurfaces_.isEmpty()); });
}

void OrvoRingPressBinding::detachSavedPages(OrvoRingPressTabHost* host) {
  // Another host may have taken over this binding since, and a late detach by the former host must
  // not clear the new one.
  if (host_ == host) host_ = nullptr;
}

OrvoRingPressScope::OrvoRingPressScope(OrvoRingPressController* controller, OrvoRingPressBinding* binding,
                                       OrvoObservableBool* covered, bool visible, QWidget* parent)
    : OrvoScopeWidget(parent), controller_(controller), binding_(binding), covered_(covered), visible_(visible) {}

OrvoRingPressScope* OrvoRingPressScope::maybeOf(const QWidget* widget) {
  return widget ? orvoFindAncestor<OrvoRingPressScope>(widget) : nullptr;
}

void OrvoRingPressScope::update(OrvoRingPressController* controller, OrvoRingPressBinding* binding,
                                OrvoObservableBool* covered, bool visible) {
  // layoutLayers() calls this on each pass, resizes included, so unchanged inputs must not emit.
  if (controller_ == controller && binding_ == binding && covered_ == covered && visible_ == visible) return;
  controller_ = controller;
  binding_ = binding;
  covered_ = covered;
  visible_ = visible;
  Q_EMIT changed();
}

struct OrvoRingPressTabHost::RetainedTab {
  int id = 0;
  std::optional<OrvoClock::TimerId> retireTimer;
  // True from openDesktopRoute() until the first route is pushed after a frame.
  bool pending = false;
  // The page the tab was opened for; null in a tab that comes from newTab() alone.
  QPointer<OrvoRoute> firstRoute;
  std::shared_ptr<QPromise<QVariant>> result;
  bool resultCompleted = false;
  OrvoObservableBool* covered = nullptr;
  std::unique_ptr<TabObserver> routeTracker;
  std::unique_ptr<OrvoBoundedNavigationObserver> bounded;
  std::vector<std::unique_ptr<OrvoNavigatorObserver>> extras;
  QList<OrvoNavigatorObserver*> observers;
  OrvoRingPressScope* layer = nullptr;
  WorkspaceNavigator* navigator = nullptr;

  void completeResult(const QVariant& value) {
    // A result can be offered twice, for example by desktopBack() and later by retire(). The first
    // one wins, because a finished promise takes no further result.
    if (!result || resultCompleted) return;
    resultCompleted = true;
    result->addResult(value);
    result->finish();
  }
};

OrvoRingPressTabHost::OrvoRingPressTabHost(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      clock_(inputs_.clock ? inputs_.clock : &OrvoClock::system()),
      ownController_(new OrvoRingPressController(this)),
      ownBinding_(new OrvoRingPressBinding(this)) {
  identityKey_ = inputs_.identityKey ? inputs_.identityKey() : std::nullopt;
  // The host's own binding and controller come first because newTab() and the home scope need
  // them; resolveScopes() at the end switches to those of an enclosing scope.
  binding_ = ownBinding_;
  controller_ = ownController_;
  // This tab stays at index 0 until the identity changes: select() gives it no retire timer, and
  // the cap in openDesktopRoute() removes from index 1.
  active_ = newTab();
  homeScope_ = new OrvoRingPressScope(controller_, binding_, &homeCovered_, true, this);
  homeScope_->setObjectName(QStringLiteral("ring-press-home"));
  if (inputs_.homeBuilder) homeScope_->setChild(inputs_.homeBuilder());
  homeScope_->lower();

  backButton_ = new EdgePanel(true, this);
  backButton_->setObjectName(QStringLiteral("desktop-history-back"));
  backButton_->setToolTip(QStringLiteral("Back to previous page"));
  connect(backButton_, &QToolButton::clicked, this, &OrvoRingPressTabHost::requestDesktopBack);
  forwardButton_ = new EdgePanel(false, this);
  forwardButton_->setObjectName(QStringLiteral("desktop-history-forward"));
  forwardButton_->setToolTip(QStringLiteral("Forward"));
  connect(forwardButton_, &QToolButton::clicked, this, &OrvoRingPressTabHost::desktopForward);
  backButton_->hide();
  forwardButton_->hide();

  if (inputs_.accountNotifier) {
    // Found by name, so any change-notifying account controller fits.
    connect(inputs_.accountNotifier, SIGNAL(changed()), this, SLOT(onAccountChanged()));
  }
  setMouseTracking(true);
  qApp->installEventFilter(this);
  resolveScopes();
}

OrvoRingPressTabHost::~OrvoRingPressTabHost() {
  qApp->removeEventFilter(this);
  if (binding_) binding_->detachSavedPages(this);
  // Retiring completes the open results with a null value, so no opener is left waiting on a
  // future that would not finish.
  for (const auto& tab : QList(tabs_)) retire(tab);
  tabs_.clear();
}

void OrvoRingPressTabHost::onAccountChanged() { identityChanged(); }

QWidget* OrvoRingPressTabHost::homeLayer() const { return homeScope_; }

std::shared_ptr<OrvoRingPressTabHost::RetainedTab> OrvoRingPressTabHost::newTab() {
  auto tab = std::make_shared<RetainedTab>();
  tab->id = nextTabId_++;
  tab->covered = new OrvoObservableBool(false, this);
  tab->routeTracker = std::make_unique<TabObserver>([this] { routeChanged(); });
  tab->layer = new OrvoRingPressScope(controller_, binding_, tab->covered, false, this);
  tab->layer->setObjectName(QStringLiteral("retained-tab-%1").arg(tab->id));
  tab->navigator = new WorkspaceNavigator(this, tab->id);
  // Attached before the root route is pushed, so the root is in the tracker's list, which
  // tabShowsPage() counts on.
  tab->navigator->addObserver(tab->routeTracker.get());
  tab->observers.append(tab->routeTracker.get());
  // Each tab keeps its own stack short too.
  tab->bounded = std::make_unique<OrvoBoundedNavigationObserver>(10);
  tab->navigator->addObserver(tab->bounded.get());
  tab->observers.append(tab->bounded.get());
  if (inputs_.extraObservers) {
    for (auto* observer : inputs_.extraObservers()) {
      tab->navigator->addObserver(observer);
      tab->observers.append(observer);
      // The tab takes ownership, so extraObservers() must hand out new objects on each call.
      tab->extras.emplace_back(observer);
    }
  }
  tab->layer->setChild(tab->navigator);
  // The stack's initial route shows nothing.
  tab->navigator->pushDirect(new OrvoRoute(new QWidget, QStringLiteral("retained-workspace-root")));
  tab->layer->setGeometry(rect());
  tab->layer->hide();
  tabs_.append(tab);
  return tab;
}

int OrvoRingPressTabHost::indexOf(const RetainedTab* tab) const {
  for (qsizetype i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].get() == tab) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<OrvoRingPressTabHost::RetainedTab> OrvoRingPressTabHost::tabById(int id) const {
  for (const auto& tab : tabs_) {
    if (tab->id == id) return tab;
  }
  return nullptr;
}

QList<int> OrvoRingPressTabHost::tabIds() const {
  QList<int> ids;
  for (const auto& tab : tabs_) ids.append(tab->id);
  return ids;
}

int OrvoRingPressTabHost::activeIndex() const { return indexOf(active_.get()); }

WorkspaceNavigator* OrvoRingPressTabHost::navigatorOf(int tabId) const {
  auto tab = tabById(tabId);
  return tab ? tab->navigator : nullptr;
}

bool OrvoRingPressTabHost::tabShowsPage(const RetainedTab& tab) const {
  // The blank root is one route, so it takes two for a page to show. A pending tab counts too, so
  // home gives way at once instead of after the push.
  return tab.pending || tab.routeTracker->routes.size() >= 2;
}

bool OrvoRingPressTabHost::showsPage() const { return active_ && tabShowsPage(*active_); }

void OrvoRingPressTabHost::select(const std::shared_ptr<RetainedTab>& tab) {
  if (!tab || tab == active_) return;
  // Keeps the keyboard from staying with a widget on a layer that is about to be hidden.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  std::shared_ptr<RetainedTab> previous = active_;
  active_ = tab;
  if (tab->retireTimer) {
    clock_->cancel(*tab->retireTimer);
    tab->retireTimer.reset();
  }
  // Index 0 gets no timer. Other tabs can be returned to for kRetireMicros after they are left,
  // and leaving one again starts the wait anew.
  if (previous && indexOf(previous.get()) > 0) {
    if (previous->retireTimer) clock_->cancel(*previous->retireTimer);
    // Weak references, because the timer must not keep a tab alive and the host may be gone when
    // it fires.
    std::weak_ptr<RetainedTab> weak = previous;
    QPointer<OrvoRingPressTabHost> self(this);
    previous->retireTimer = clock_->schedule(kRetireMicros, [self, weak] {
      auto stale = weak.lock();
      if (!self || !stale) return;
      stale->retireTimer.reset();
      if (stale == self->active_ || self->indexOf(stale.get()) < 0) return;
      self->tabs_.removeAt(self->indexOf(stale.get()));
      self->retire(stale);
      self->visibilityChanged();
    });
  }
  visibilityChanged();
}

// Ends a tab: cancels its timer, completes its result with null if still open, and schedules its
// layer for deletion. Taking the tab out of tabs_ is the caller's job. A second call does nothing
// more, as the timer, result and layer are each checked first.
void OrvoRingPressTabHost::retire(const std::shared_ptr<RetainedTab>& tab) {
  if (tab->retireTimer) {
    clock_->cancel(*tab->retireTimer);
    tab->retireTimer.reset();
  }
  tab->completeResult(QVariant());
  if (tab->layer) {
    tab->layer->hide();
    // The layer and its notifier go after the frame, once nothing paints them any more.
    QPointer<OrvoRingPressScope> layer = tab->layer;
    QPointer<OrvoObservableBool> covered = tab->covered;
    tab->layer = nullptr;
    orvoAfterFrame(this, [layer, covered] {
      delete layer.data();
      delete covered.data();
    });
  }
}

QFuture<QVariant> OrvoRingPressTabHost::openDesktopRoute(OrvoRoute* route, std::optional<int> ownerTabId) {
  // A request from a tab that is no longer active is dropped, so a page left behind cannot open
  // something over the current one. The route is owned by this call, hence the delete, and the
  // caller gets a finished future holding null.
  if (ownerTabId && (!active_ || active_->id != *ownerTabId)) {
    delete route;
    return QtFuture::makeReadyFuture(QVariant());
  }
  // Opening a page cuts off the forward tabs. With tabs at 0 to 3 and index 1 active, those at 3
  // and 2 are retired and the new tab lands at index 2.
  const int i = activeIndex();
  while (tabs_.size() > i + 1) retire(tabs_.takeLast());
  auto tab = newTab();
  tab->firstRoute = route;
  tab->pending = true;
  tab->result = std::make_shared<QPromise<QVariant>>();
  tab->result->start();
  QFuture<QVariant> answer = tab->result->future();
  // The new tab becomes active before the trim below, which drops the oldest page at index 1 and
  // spares index 0. retire() also cancels a timer that select() has just set.
  select(tab);
  while (tabs_.size() > kMaxPageTabs + 1) retire(tabs_.takeAt(1));
  std::weak_ptr<RetainedTab> weak = tab;
  QPointer<OrvoRoute> guardRoute(route);
  orvoAfterFrame(this, [this, weak, guardRoute] {
    auto live = weak.lock();
    // By now the tab may have been retired or the route destroyed. A route that was not pushed
    // belongs to no navigator yet, so it is deleted here.
    if (!live || indexOf(live.get()) < 0 || !guardRoute) {
      delete guardRoute.data();
      return;
    }
    live->navigator->pushDirect(guardRoute);
    // Cleared after the push, so tabShowsPage() stays true throughout and home does not appear in
    // between.
    live->pending = false;
    routeChanged();
  });
  visibilityChanged();
  return answer;
}

void OrvoRingPressTabHost::showHome() {
  // The page tabs stay in the list and can be reached by going forward until their timers retire
  // them.
  if (!tabs_.isEmpty()) select(tabs_.first());
}

void OrvoRingPressTabHost::desktopBack(const QVariant& result) {
  const int i = activeIndex();
  if (i <= 0) return;
  std::shared_ptr<RetainedTab> left = active_;
  select(tabs_[i - 1]);
  // Completed after the switch, so a continuation that runs at once finds the previous tab already
  // active.
  left->completeResult(result);
}

void OrvoRingPressTabHost::requestDesktopBack() {
  // Goes through the navigator, whose pop() turns into desktopBack() when the tab's first route is
  // on top.
  if (activeIndex() >= 1) active_->navigator->maybePop();
}

void OrvoRingPressTabHost::desktopForward() {
  const int i = activeIndex();
  if (i >= 0 && i + 1 < tabs_.size()) select(tabs_[i + 1]);
}

bool OrvoRingPressTabHost::popPage() {
  if (!showsPage()) return false;
  return active_->navigator->maybePop();
}

void OrvoRingPressTabHost::routeChanged() {
  // Observers call this in the middle of a navigator's stack change, so the layers are shown and
  // hidden after the frame instead.
  orvoAfterFrame(this, [this] { visibilityChanged(); });
}

void OrvoRingPressTabHost::visibilityChanged() {
  const bool parent = parentCovered_ ? parentCovered_->value() : false;
  const bool pageShown = showsPage();
  homeCovered_.setValue(pageShown ? true : parent);
  for (const auto& tab : tabs_) {
    // Unlike tabShowsPage(), this ignores pending: until its page is pushed, a tab counts as
    // covered although its layer is on screen.
    const bool activeWithPage = tab == active_ && tab->routeTracker->routes.size() >= 2;
    tab->covered->setValue(activeWithPage ? parent : true);
  }
  layoutLayers();
}

void OrvoRingPressTabHost::layoutLayers() {
  const bool pageShown = showsPage();
  homeScope_->setGeometry(rect());
  homeScope_->setVisible(!pageShown);
  orvoSetAnimationsEnabled(homeScope_, !pageShown);
  homeScope_->update(controller_, binding_, &homeCovered_, !pageShown);
  for (const auto& tab : tabs_) {
    if (!tab->layer) continue;
    const bool shown = tab == active_ && tabShowsPage(*tab);
    tab->layer->setGeometry(rect());
    tab->layer->update(controller_, binding_, tab->covered, shown && !tab->pending);
    tab->layer->setVisible(shown);
    orvoSetAnimationsEnabled(tab->layer, shown);
    // A pending layer is visible but takes no input until its page is there.
    tab->layer->setEnabled(shown && !tab->pending);
    if (shown) tab->layer->raise();
  }
  // Must come last: raising a layer puts it above the edge buttons, which are raised again here.
  updateEdgeControls();
}

void OrvoRingPressTabHost::updateEdgeControls() {
  const int i = activeIndex();
  const bool back = hoverEdge_ == -1 && i >= 1;
  const bool forward = hoverEdge_ == 1 && i >= 0 && i + 1 < tabs_.size();
  backButton_->move(0, (height() - backButton_->height()) / 2);
  forwardButton_->move(width() - forwardButton_->width(), (height() - forwardButton_->height()) / 2);
  backButton_->setVisible(back);
  forwardButton_->setVisible(forward);
  if (back) backButton_->raise();
  if (forward) forwardButton_->raise();
}

void OrvoRingPressTabHost::identityChanged() {
  std::optional<QString> key = inputs_.identityKey ? inputs_.identityKey() : std::nullopt;
  // The notifier can also fire for changes that keep the same identity, and those leave the open
  // pages alone.
  if (key == identityKey_) return;
  identityKey_ = key;
  QList<std::shared_ptr<RetainedTab>> former = tabs_;
  tabs_.clear();
  // The new first tab is in place before the former ones retire, so code that reacts to their
  // results finds a valid active tab.
  active_ = newTab();
  for (const auto& tab : former) retire(tab);
  visibilityChanged();
}

void OrvoRingPressTabHost::resolveScopes() {
  OrvoRingPressScope* scope = parentWidget() ? OrvoRingPressScope::maybeOf(parentWidget()) : nullptr;
  OrvoRingPressBinding* binding = scope && scope->binding() ? scope->binding() : ownBinding_;
  // The second test covers a binding that is already chosen but does not point here yet, as with
  // the host's own binding on the first call.
  if (binding != binding_ || binding->host() != this) {
    if (binding_ && binding_ != binding) binding_->detachSavedPages(this);
    binding_ = binding;
    binding_->host_ = this;
  }
  controller_ = scope && scope->controller() ? scope->controller() : ownController_;
  OrvoObservableBool* parentCovered = scope ? scope->covered() : nullptr;
  if (parentCovered != parentCovered_) {
    // Without this the former parent's flag would go on triggering updates here.
    if (parentCovered_) disconnect(parentCovered_, nullptr, this, nullptr);
    parentCovered_ = parentCovered;
    if (parentCovered_) connect(parentCovered_, &OrvoObservableBool::changed, this, [this] { visibilityChanged(); });
  }
  visibilityChanged();
}

void OrvoRingPressTabHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void OrvoRingPressTabHost::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (hoverEdge_ != 0) {
    hoverEdge_ = 0;
    updateEdgeControls();
  }
}

void OrvoRingPressTabHost::hover(const QPoint& position) {
  int w = width();
  if (w <= 0 && QGuiApplication::primaryScreen()) w = QGuiApplication::primaryScreen()->size().width();
  const int x = position.x();
  int edge = 0;
  // The zone widens once a button is out, so it stays while the pointer is over the 52 px panel.
  // At a width of 1000, the forward button appears from x = 990 and stays down to x = 944.
  if (x <= (hoverEdge_ == -1 ? 56 : 10)) {
    edge = -1;
  } else if (x >= w - (hoverEdge_ == 1 ? 56 : 10)) {
    edge = 1;
  }
  if (edge == hoverEdge_) return;
  hoverEdge_ = edge;
  updateEdgeControls();
}

// Works in either order: a pointer excluded before pointerDown() starts no swipe, and one excluded
// afterwards loses the swipe it began.
void OrvoRingPressTabHost::excludePointer(int pointerId) {
  excludedPointers_.insert(pointerId);
  if (swipePointer_ == pointerId) swipePointer_.reset();
}

void OrvoRingPressTabHost::pointerDown(int id, const QPointF& position, qint64 micros) {
  // A second pointer going down cancels the swipe and starts none of its own, so multi-finger
  // gestures do not navigate.
  if (swipePointer_) {
    swipePointer_.reset();
    return;
  }
  if (excludedPointers_.contains(id)) return;
  const bool nearLeft = position.x() <= kSwipeEdge;
  const bool nearRight = position.x() >= width() - kSwipeEdge;
  if (!nearLeft && !nearRight) return;
  swipePointer_ = id;
  swipeStart_ = position;
  swipeStartTime_ = micros;
  // If the widget is so narrow that both edges match, the left one wins.
  swipeFromLeft_ = nearLeft;
}

void OrvoRingPressTabHost::pointerUp(int id, const QPointF& position, qint64 micros) {
  // Pointer ids are reused, so an exclusion ends with its press, whether or not a swipe was
  // running.
  excludedPointers_.remove(id);
  if (swipePointer_ != id) return;
  swipePointer_.reset();
  const QPointF travel = position - swipeStart_;
  const qint64 elapsed = micros - swipeStartTime_;
  if (elapsed < 0 || elapsed > kSwipeMaxMicros) return;
  const double inward = swipeFromLeft_ ? travel.x() : -travel.x();
  if (inward < kSwipeMinTravel) return;
  // The travel must be mostly horizontal: 90 px inward passes with 50 px of vertical drift (75)
  // but not with 70 px (105).
  if (inward < 1.5 * std::abs(travel.y())) return;
  if (swipeFromLeft_) {
    requestDesktopBack();
  } else {
    desktopForward();
  }
}

void OrvoRingPressTabHost::pointerCancel(int id) {
  excludedPointers_.remove(id);
  if (swipePointer_ == id) swipePointer_.reset();
}

bool OrvoRingPressTabHost::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  const bool pointerEvent = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                            type == QEvent::MouseMove || type == QEvent::TouchBegin || type == QEvent::TouchUpdate ||
                            type == QEvent::TouchEnd || type == QEvent::TouchCancel;
  // Each path returns false, so the filter watches events without taking them from their widgets.
  if (!pointerEvent) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != this && !isAncestorOf(widget))) return false;
  auto* pointer = static_cast<QPointerEvent*>(event);
  // Events that propagate to parents pass here again; take each once.
  const qint64 stamp = static_cast<qint64>(pointer->timestamp()) * 16 + static_cast<int>(type);
  // Moves are exempt, so hover() still follows several moves that carry one timestamp.
  if (stamp == lastPointerStamp_ && type != QEvent::MouseMove) return false;
  lastPointerStamp_ = stamp;
  // Event timestamps are in milliseconds and the swipe times in microseconds, so 250 becomes
  // 250000.
  const qint64 micros = static_cast<qint64>(pointer->timestamp()) * 1000;
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
  if (mouse) {
    // Mouse events made from touches are already handled as touches.
    if (pointer->pointingDevice() && pointer->pointingDevice()->type() != QInputDevice::DeviceType::Mouse) return false;
    const QPointF at = mapFromGlobal(pointer->point(0).globalPosition());
    const int id = pointer->point(0).id();
    if (type == QEvent::MouseMove) {
      hover(at.toPoint());
    } else if (type == QEvent::MouseButtonPress) {
      pointerDown(id, at, micros);
    } else {
      pointerUp(id, at, micros);
    }
    return false;
  }
  // One touch event can carry several points in different states. Points that merely moved are
  // passed over, as a swipe is judged from its press and release alone.
  for (const auto& point : pointer->points()) {
    const QPointF at = mapFromGlobal(point.globalPosition());
    if (type == QEvent::TouchCancel) {
      pointerCancel(point.id());
    } else if (point.state() == QEventPoint::Pressed) {
      pointerDown(point.id(), at, micros);
    } else if (point.state() == QEventPoint::Released) {
      pointerUp(point.id(), at, micros);
    }
  }
  return false;
}

WorkspaceNavigator::WorkspaceNavigator(OrvoRingPressTabHost* host, int tabId, QWidget* parent)
    : OrvoNavigator(parent), host_(host), tabId_(tabId) {}

OrvoRoute* WorkspaceNavigator::tabFirstRoute() const {
  // Looked up by id on each call, because the navigator can outlive its tab's place in the list
  // until the layer is deleted.
  auto tab = host_ ? host_->tabById(tabId_) : nullptr;
  return tab ? tab->firstRoute.data() : nullptr;
}

QFuture<QVariant> WorkspaceNavigator::push(OrvoRoute* route) {
  if (!host_) {
    delete route;
    return QtFuture::makeReadyFuture(QVariant());
  }
  // Passing the tab id lets the host refuse a push from a tab that is no longer active.
  return host_->openDesktopRoute(route, tabId_);
}

// Puts the route on this tab's own stack, where push() would open a new tab.
void WorkspaceNavigator::pushDirect(OrvoRoute* route) { pushRoute(route); }

bool WorkspaceNavigator::pop(const QVariant& result) {
  OrvoRoute* first = tabFirstRoute();
  if (first && currentRoute() == first) {
    // Pop first: the page stays in its tab, the host goes back one tab with the result.
    if (!host_) return false;
    auto tab = host_->tabById(tabId_);
    // Only the active tab moves the host back. A tab in the background just completes its result,
    // so the page now on screen stays.
    if (tab == host_->active_) {
      host_->desktopBack(result);
    } else if (tab) {
      tab->completeResult(result);
    }
    return true;
  }
  return popRoute(result);
}

void WorkspaceNavigator::popUntil(const std::function<bool(OrvoRoute*)>& predicate) {
  OrvoRoute* first = tabFirstRoute();
  // Unwinding past the first route would empty the tab, so the host goes home and the stack stays
  // as it is. A predicate that accepts the first route takes the normal path.
  if (first && routes().contains(first) && !predicate(first)) {
    if (host_ && host_->tabById(tabId_) == host_->active_) host_->showHome();
    return;
  }
  OrvoNavigator::popUntil(predicate);
}

void WorkspaceNavigator::removeRoute(OrvoRoute* route) {
  // The first route is not removed here either; the active tab gives way to home instead.
  if (route && route == tabFirstRoute()) {
    if (host_ && host_->tabById(tabId_) == host_->active_) host_->showHome();
    return;
  }
  removeRouteFromStack(route);
}
