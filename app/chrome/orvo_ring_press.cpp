/*
 * Shows a home layer and a row of page tabs, one at a time, and keeps the hidden ones so that back
 * and forward can return to them. A page opened through the binding or a tab's navigator becomes a
 * new tab to the right of the active one, after the tabs already there are retired. Selecting a
 * tab gives the one left behind a retire timer. Route, scope and selection changes all end in
 * visibilityChanged(), which sets the covered flags and lays out the layers. Entry 0 of the tab
 * list stands for home and is not retired by the timer or the tab limit.
 */
#include "app/chrome/orvo_ring_press.h"

#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <cmath>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_navigation_policies.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_frame.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

// Tracks the routes currently in a tab's page stack.
class TabObserver : public OrvoNavigatorObserver {
 public:
  // The callback runs after the list has been updated, so it can count the routes already.
  explicit TabObserver(std::function<void()> changed) : changed_(std::move(changed)) {}
  void didPush(OrvoRoute* route, OrvoRoute*) override {
    routes.append(route);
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
  // A replacement keeps its place in the list, so the count stays the same. If the old route is
  // not in the list, the new one is not added, but the callback still runs.
  void didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) override {
    const int index = routes.indexOf(oldRoute);
    if (index >= 0) routes[index] = newRoute;
    changed_();
  }
  QList<OrvoRoute*> routes;

 private:
  std::function<void()> changed_;
};

// The edge button's panel: 52 x 76 in the surface colour at elevation 4, rounded only towards the
// screen centre, holding the arrow icon button.
class EdgePanel : public QWidget {
 public:
  EdgePanel(bool left, const QString& key, const QString& tooltip, QWidget* parent) : QWidget(parent), left_(left) {
    setFixedSize(52, 76);
    button_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
    button_->setObjectName(key);
    button_->setIconName(left ? QStringLiteral("arrow_back") : QStringLiteral("arrow_forward"));
    button_->setCursor(Qt::PointingHandCursor);
    OrvoTooltip::install(button_, tooltip);
    const QSize hint = button_->sizeHint();
    // No layout manages the panel, so the button is centred by hand at its size hint. For a 40 x
    // 40 hint this gives x = (52 - 40) / 2 = 6 and y = (76 - 40) / 2 = 18.
    button_->setGeometry((width() - hint.width()) / 2, (height() - hint.height()) / 2, hint.width(), hint.height());
  }
  OrvoButton* button() const { return button_; }

 protected:
  void showEvent(QShowEvent* event) override {
    // The shadow of the theme in force when the panel appears (the host may have moved since).
    QWidget::showEvent(event);
    orvoSetElevation(this, 4, orvoWithOpacity(OrvoThemeScope::of(this)->shadowColor, 0.35));
  }
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 16;
    const OrvoCornerRadii radii = left_ ? OrvoCornerRadii{0, r, r, 0} : OrvoCornerRadii{r, 0, 0, r};
    p.fillPath(radii.path(QRectF(rect())), theme->colorScheme.surface);
  }

 private:
  bool left_;
  OrvoButton* button_;
};

}  // namespace

// Setting the same value again emits nothing, so visibilityChanged() can write every flag on each
// pass without waking listeners.
void OrvoObservableBool::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  Q_EMIT changed(value);
}

// Drops the first ring with this id together with its stored offset and signals once. An unknown
// id changes nothing, emits nothing and returns false.
bool OrvoRingPressController::remove(const QString& ringId) {
  for (qsizetype i = 0; i < activeRings_.size(); ++i) {
    if (activeRings_[i].id == ringId) {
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

// Takes ownership of the page in either case: with no host it is deleted here, otherwise it goes
// into the route. The result of the page is not passed on; true only means that a host took it.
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
  // The flag is worked out on the next turn of the event loop, from the set as it is then. If
  // surface A goes inactive and B active in the same turn, both queued calls find B in the set, so
  // the flag stays true and no change is signalled.
  QTimer::singleShot(0, this, [this] { nativeSurfaceActive_.setValue(!activeSurfaces_.isEmpty()); });
}

void OrvoRingPressBinding::detachSavedPages(OrvoRingPressTabHost* host) {
  // Clears the link only if it still points to this host. A host that leaves after another one has
  // taken over the binding must not cut off the new one.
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
  // layoutLayers() calls this on each pass, so an unchanged set of values has to stay silent. When
  // something differs, all four fields are stored before the single signal, and listeners never
  // see a mix of old and new.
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
  // True from the opening of the tab until its page is pushed after the frame. The tab already
  // counts as showing a page, but its layer stays disabled.
  bool pending = false;
  // The page the tab was opened for, which lies above the empty root route. It stays null in the
  // home tab, so the special cases of WorkspaceNavigator do not apply there.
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
    // The home tab has no promise, and a page can be left more than once: back, forward, then back
    // again. Only the first answer counts. The flag is set before finishing, so a continuation
    // that leads back here finds the promise already answered.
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
  // Remembered before the account signal is connected, so identityChanged() has a value to compare
  // with and ignores changes that keep the same key.
  identityKey_ = inputs_.identityKey ? inputs_.identityKey() : std::nullopt;
  // Both fall back to the host's own objects first, because newTab() and the home scope below need
  // them. resolveScopes() at the end swaps in those of an enclosing scope, if there is one.
  binding_ = ownBinding_;
  controller_ = ownController_;
  // Exclusions in pages report the pointers that go down inside them before the host hears them.
  gestureHost_ = new OrvoShellGestureHost([this](int pointerId) { excludePointer(pointerId); }, this);
  surface_ = new QWidget;
  gestureHost_->setChild(surface_);
  active_ = newTab();
  homeScope_ = new OrvoRingPressScope(controller_, binding_, &homeCovered_, true, surface_);
  homeScope_->setObjectName(QStringLiteral("ring-press-home"));
  if (inputs_.homeBuilder) homeScope_->setChild(inputs_.homeBuilder());
  homeScope_->lower();

  auto* back = new EdgePanel(true, QStringLiteral("desktop-history-back"), QStringLiteral("Back to previous page"), this);
  connect(back->button(), &QAbstractButton::clicked, this, &OrvoRingPressTabHost::requestDesktopBack);
  auto* forward = new EdgePanel(false, QStringLiteral("desktop-history-forward"), QStringLiteral("Forward"), this);
  connect(forward->button(), &QAbstractButton::clicked, this, &OrvoRingPressTabHost::desktopForward);
  backPanel_ = back;
  forwardPanel_ = forward;
  backPanel_->hide();
  forwardPanel_->hide();

  if (inputs_.account) connect(inputs_.account, &OrvoAuthController::changed, this, [this] { identityChanged(); });
  // The edge band hears fingers and the mouse alike, whatever the pages below do with them.
  new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { onPointer(event); });
  resolveScopes();
}

OrvoRingPressTabHost::~OrvoRingPressTabHost() {
  // The binding can belong to an enclosing scope and outlive this host, so it must let go of the
  // host here.
  if (binding_) binding_->detachSavedPages(this);
  for (const auto& tab : QList(tabs_)) retire(tab);
  tabs_.clear();
}

QWidget* OrvoRingPressTabHost::homeLayer() const { return homeScope_; }

std::shared_ptr<OrvoRingPressTabHost::RetainedTab> OrvoRingPressTabHost::newTab() {
  auto tab = std::make_shared<RetainedTab>();
  // Ids are not reused, so a navigator whose tab is gone finds nothing under its id instead of a
  // newer tab.
  tab->id = nextTabId_++;
  tab->covered = new OrvoObservableBool(false, this);
  tab->routeTracker = std::make_unique<TabObserver>([this] { routeChanged(); });
  tab->layer = new OrvoRingPressScope(controller_, binding_, tab->covered, false, surface_);
  tab->layer->setObjectName(QStringLiteral("retained-tab-%1").arg(tab->id));
  tab->navigator = new WorkspaceNavigator(this, tab->id);
  // The observers are attached before the root route is pushed, so the tracker counts that route
  // too. This is why tabShowsPage() asks for at least two routes.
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
      // The tab takes ownership, so extraObservers must return newly allocated observers on each
      // call, not shared ones.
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
  // One route is just the empty root, two or more mean a real page. A pending tab counts as well,
  // so home does not reappear during the frame before the page is pushed.
  return tab.pending || tab.routeTracker->routes.size() >= 2;
}

bool OrvoRingPressTabHost::showsPage() const { return active_ && tabShowsPage(*active_); }

void OrvoRingPressTabHost::select(const std::shared_ptr<RetainedTab>& tab) {
  if (!tab || tab == active_) return;
  // Focus inside the host is given up before the layers change, so key presses do not go on to a
  // widget in the tab being left.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  std::shared_ptr<RetainedTab> previous = active_;
  active_ = tab;
  if (tab->retireTimer) {
    clock_->cancel(*tab->retireTimer);
    tab->retireTimer.reset();
  }
  // Index 0 is the home tab and -1 a tab already taken out of the list; neither gets a timer.
  if (previous && indexOf(previous.get()) > 0) {
    if (previous->retireTimer) clock_->cancel(*previous->retireTimer);
    std::weak_ptr<RetainedTab> weak = previous;
    QPointer<OrvoRingPressTabHost> self(this);
    // The timer holds the tab only weakly and checks again when it fires: the host may be gone, or
    // the tab active again or already removed. The tab leaves the list before it is retired, and
    // the new pass then hides a forward arrow that has nothing left to lead to.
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

void OrvoRingPressTabHost::retire(const std::shared_ptr<RetainedTab>& tab) {
  if (tab->retireTimer) {
    clock_->cancel(*tab->retireTimer);
    tab->retireTimer.reset();
  }
  // Whoever still waits for this page gets an empty answer instead of waiting for ever. If the
  // page was answered before, this does nothing.
  tab->completeResult(QVariant());
  if (tab->layer) {
    tab->layer->hide();
    // The layer and its notifier go after the frame, once nothing paints them any more.
    QPointer<OrvoRingPressScope> layer = tab->layer;
    QPointer<OrvoObservableBool> covered = tab->covered;
    // With the layer pointer cleared, layoutLayers() skips this tab and a second retire() does not
    // schedule the deletion again.
    tab->layer = nullptr;
    orvoAfterFrame(this, [layer, covered] {
      // The scope refers to the notifier, so it is deleted first. Both are held by QPointer
      // because their parents may have deleted them before this runs.
      delete layer.data();
      delete covered.data();
    });
  }
}

QFuture<QVariant> OrvoRingPressTabHost::openDesktopRoute(OrvoRoute* route, std::optional<int> ownerTabId) {
  // A tab may open pages only while it is the active one. A request from a background tab is
  // refused: the route is deleted and the caller gets an empty result at once.
  if (ownerTabId && (!active_ || active_->id != *ownerTabId)) {
    delete route;
    return QtFuture::makeReadyFuture(QVariant());
  }
  // Opening a page drops the forward tabs, as in a browser. With home, A, B, C and A active, i is
  // 1, so C and then B are retired and the new page D gives home, A, D.
  const int i = activeIndex();
  while (tabs_.size() > i + 1) retire(tabs_.takeLast());
  auto tab = newTab();
  tab->firstRoute = route;
  tab->pending = true;
  tab->result = std::make_shared<QPromise<QVariant>>();
  tab->result->start();
  QFuture<QVariant> answer = tab->result->future();
  // The new tab is last in the list and selected before the limit is applied. The limit then takes
  // tabs from index 1, the oldest page, and leaves home at index 0 alone.
  select(tab);
  while (tabs_.size() > kMaxPageTabs + 1) retire(tabs_.takeAt(1));
  std::weak_ptr<RetainedTab> weak = tab;
  QPointer<OrvoRoute> guardRoute(route);
  orvoAfterFrame(this, [this, weak, guardRoute] {
    auto live = weak.lock();
    // The tab may have been retired while the frame was drawn. The route was not pushed then and
    // has no navigator to own it, so it is deleted here.
    if (!live || indexOf(live.get()) < 0 || !guardRoute) {
      delete guardRoute.data();
      return;
    }
    live->navigator->pushDirect(guardRoute);
    live->pending = false;
    // The pass this schedules sees pending as false and enables the layer.
    routeChanged();
  });
  visibilityChanged();
  return answer;
}

void OrvoRingPressTabHost::showHome() {
  // Only selects the home tab; the page tabs stay in the list. Forward then leads to the first
  // page tab, whichever tab was left, until they are retired.
  if (!tabs_.isEmpty()) select(tabs_.first());
}

void OrvoRingPressTabHost::desktopBack(const QVariant& result) {
  const int i = activeIndex();
  if (i <= 0) return;
  std::shared_ptr<RetainedTab> left = active_;
  // The earlier tab is selected before the result is delivered, so the page that waits for the
  // answer is in front again when it arrives. The tab left behind stays in the list for forward.
  select(tabs_[i - 1]);
  left->completeResult(result);
}

void OrvoRingPressTabHost::requestDesktopBack() {
  // Goes through the navigator's maybePop(), since desktopBack() itself moves without asking the
  // page.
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
  // Route changes are reported in the middle of a navigation, so the layers are updated only after
  // the frame.
  orvoAfterFrame(this, [this] { visibilityChanged(); });
}

void OrvoRingPressTabHost::visibilityChanged() {
  const bool parent = parentCovered_ ? parentCovered_->value() : false;
  const bool pageShown = showsPage();
  // Home is covered by a shown page, or else by whatever covers the host. A tab is uncovered only
  // if it is active, its page has been pushed and nothing covers the host; a pending tab therefore
  // still counts as covered.
  homeCovered_.setValue(pageShown ? true : parent);
  for (const auto& tab : tabs_) {
    const bool activeWithPage = tab == active_ && tab->routeTracker->routes.size() >= 2;
    tab->covered->setValue(activeWithPage ? parent : true);
  }
  layoutLayers();
}

void OrvoRingPressTabHost::layoutLayers() {
  const bool pageShown = showsPage();
  gestureHost_->setGeometry(rect());
  homeScope_->setGeometry(rect());
  homeScope_->setVisible(!pageShown);
  // Hidden layers are kept but run with animations off. OrvoPhoneScaffold::pageWillPop() relies on
  // this: it calls the program's back handler only where animations are on.
  orvoSetAnimationsEnabled(homeScope_, !pageShown);
  homeScope_->update(controller_, binding_, &homeCovered_, !pageShown);
  for (const auto& tab : tabs_) {
    if (!tab->layer) continue;
    const bool shown = tab == active_ && tabShowsPage(*tab);
    tab->layer->setGeometry(rect());
    tab->layer->update(controller_, binding_, tab->covered, shown && !tab->pending);
    tab->layer->setVisible(shown);
    orvoSetAnimationsEnabled(tab->layer, shown);
    tab->layer->setEnabled(shown && !tab->pending);
    if (shown) tab->layer->raise();
  }
  updateEdgeControls();
}

void OrvoRingPressTabHost::updateEdgeControls() {
  const int i = activeIndex();
  // The back arrow needs a tab to the left of the active one, the forward arrow one to the right.
  // At home only forward can appear.
  const bool back = hoverEdge_ == -1 && i >= 1;
  const bool forward = hoverEdge_ == 1 && i >= 0 && i + 1 < tabs_.size();
  backPanel_->move(0, (height() - backPanel_->height()) / 2);
  forwardPanel_->move(width() - forwardPanel_->width(), (height() - forwardPanel_->height()) / 2);
  backPanel_->setVisible(back);
  forwardPanel_->setVisible(forward);
  if (back) backPanel_->raise();
  if (forward) forwardPanel_->raise();
}

void OrvoRingPressTabHost::identityChanged() {
  std::optional<QString> key = inputs_.identityKey ? inputs_.identityKey() : std::nullopt;
  if (key == identityKey_) return;
  identityKey_ = key;
  QList<std::shared_ptr<RetainedTab>> former = tabs_;
  tabs_.clear();
  // Assigned directly and not through select(), which would give the former tab a retire timer.
  // The list was emptied first, so the new tab takes index 0 and becomes the home tab. All former
  // tabs are retired and their open results answered empty.
  active_ = newTab();
  for (const auto& tab : former) retire(tab);
  visibilityChanged();
}

void OrvoRingPressTabHost::resolveScopes() {
  // The search starts at the parent, as the scopes inside this host are the ones it provides
  // itself.
  OrvoRingPressScope* scope = parentWidget() ? OrvoRingPressScope::maybeOf(parentWidget()) : nullptr;
  OrvoRingPressBinding* binding = scope && scope->binding() ? scope->binding() : ownBinding_;
  // Also true when the binding is the same but another host has registered with it since; this
  // host then takes it back.
  if (binding != binding_ || binding->host() != this) {
    if (binding_ && binding_ != binding) binding_->detachSavedPages(this);
    binding_ = binding;
    binding_->host_ = this;
  }
  controller_ = scope && scope->controller() ? scope->controller() : ownController_;
  OrvoObservableBool* parentCovered = scope ? scope->covered() : nullptr;
  if (parentCovered != parentCovered_) {
    // The old flag is disconnected first, otherwise a scope that no longer encloses the host would
    // go on triggering passes.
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
  // An edge is entered within 10 px but left only beyond 56 px, so the pointer can reach the 52 px
  // panel without it vanishing. At width 1000 the right arrow appears from x = 990 and stays down
  // to x = 944.
  if (x <= (hoverEdge_ == -1 ? 56 : 10)) {
    edge = -1;
  } else if (x >= w - (hoverEdge_ == 1 ? 56 : 10)) {
    edge = 1;
  }
  if (edge == hoverEdge_) return;
  hoverEdge_ = edge;
  updateEdgeControls();
}

void OrvoRingPressTabHost::excludePointer(int pointerId) {
  excludedPointers_.insert(pointerId);
  // The swipe is also dropped if this pointer had already started one, so the order of the two
  // reports does not matter.
  if (swipePointer_ == pointerId) swipePointer_.reset();
}

void OrvoRingPressTabHost::pointerDown(int id, const QPointF& position, qint64 micros) {
  // A second pointer going down ends the swipe and does not start one of its own, so a pinch near
  // the edge does not turn pages.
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
  // In a host so narrow that both edge zones overlap, the left one wins.
  swipeFromLeft_ = nearLeft;
}

void OrvoRingPressTabHost::pointerUp(int id, const QPointF& position, qint64 micros) {
  // Removed before any early return, because the system may give the same id to a later touch.
  excludedPointers_.remove(id);
  if (swipePointer_ != id) return;
  swipePointer_.reset();
  const QPointF travel = position - swipeStart_;
  const qint64 elapsed = micros - swipeStartTime_;
  if (elapsed < 0 || elapsed > kSwipeMaxMicros) return;
  // Travel towards the centre is positive from either edge: from the right, x = -120 gives 120.
  const double inward = swipeFromLeft_ ? travel.x() : -travel.x();
  if (inward < kSwipeMinTravel) return;
  // The swipe must be clearly sideways. With 120 px inward, 80 px up or down still passes, as 1.5
  // * 80 = 120; 81 px gives 121.5 and is refused.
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

void OrvoRingPressTabHost::onPointer(const OrvoPointerEvent& event) {
  const QPointF at = mapFromGlobal(event.globalPosition);
  switch (event.phase) {
    case OrvoPointerEvent::Phase::hover: hover(at.toPoint()); break;
    case OrvoPointerEvent::Phase::down: pointerDown(event.pointer, at, event.micros); break;
    case OrvoPointerEvent::Phase::up: pointerUp(event.pointer, at, event.micros); break;
    case OrvoPointerEvent::Phase::cancel: pointerCancel(event.pointer); break;
    case OrvoPointerEvent::Phase::move: break;
  }
}

WorkspaceNavigator::WorkspaceNavigator(OrvoRingPressTabHost* host, int tabId, QWidget* parent)
    : OrvoNavigator(parent), host_(host), tabId_(tabId) {}

OrvoRoute* WorkspaceNavigator::tabFirstRoute() const {
  auto tab = host_ ? host_->tabById(tabId_) : nullptr;
  return tab ? tab->firstRoute.data() : nullptr;
}

// A page opened from inside a tab does not go on this stack but into a new tab of its own, so the
// future returned is that tab's result.
QFuture<QVariant> WorkspaceNavigator::push(OrvoRoute* route) {
  if (!host_) {
    delete route;
    return QtFuture::makeReadyFuture(QVariant());
  }
  return host_->openDesktopRoute(route, tabId_);
}

// Bypasses the redirection in push(); the host uses it to fill a tab with its root route and its
// page.
void WorkspaceNavigator::pushDirect(OrvoRoute* route) { pushRoute(route); }

bool WorkspaceNavigator::pop(const QVariant& result) {
  OrvoRoute* first = tabFirstRoute();
  if (first && currentRoute() == first) {
    // Pop first: the page stays in its tab, the host goes back one tab with the result.
    if (!host_) return false;
    auto tab = host_->tabById(tabId_);
    // A background tab only delivers its result; the selection must not move for a page nobody
    // sees. True is returned in both cases, although the route stays on the stack. Routes above
    // the first page are popped normally below.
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
  // A predicate that rejects the tab's first page asks for something further down, which here
  // means home. The tab's stack is left as it is, and a background tab does nothing.
  if (first && routes().contains(first) && !predicate(first)) {
    if (host_ && host_->tabById(tabId_) == host_->active_) host_->showHome();
    return;
  }
  OrvoNavigator::popUntil(predicate);
}

void WorkspaceNavigator::removeRoute(OrvoRoute* route) {
  // The first page is not taken out of its tab, as the tab would be left with only the empty root.
  // The active tab shows home instead, and in a background tab the call has no effect.
  if (route && route == tabFirstRoute()) {
    if (host_ && host_->tabById(tabId_) == host_->active_) host_->showHome();
    return;
  }
  removeRouteFromStack(route);
}
