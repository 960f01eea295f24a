// The desktop tab host: the home plus up to ten retained page tabs with back and forward by edge
// buttons and edge swipes, and the binding and scope through which pages reach it.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_scope.h"

class OrvoAuthController;
class OrvoButton;
class OrvoRingPressTabHost;
class OrvoShellGestureHost;
struct OrvoPointerEvent;

// A boolean others can watch; changed() fires only on real changes.
class OrvoObservableBool : public QObject {
  Q_OBJECT
 public:
  explicit OrvoObservableBool(bool value = false, QObject* parent = nullptr) : QObject(parent), value_(value) {}
  bool value() const { return value_; }
  void setValue(bool value);

 Q_SIGNALS:
  void changed(bool value);

 private:
  bool value_;
};

enum class OrvoRingTone { redGold, blueGold, greenGold, purpleGold, ivoryGold };

struct OrvoActiveRing {
  QString id;
};

// The launcher's active rings and their offsets (nothing in the system adds any yet).
class OrvoRingPressController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const QList<OrvoActiveRing>& activeRings() const { return activeRings_; }
  const QHash<QString, QPointF>& ringOffsets() const { return ringOffsets_; }
  bool remove(const QString& ringId);

 Q_SIGNALS:
  void changed();

 private:
  QList<OrvoActiveRing> activeRings_;
  QHash<QString, QPointF> ringOffsets_;
};

class OrvoRingPressBinding : public QObject {
  Q_OBJECT
 public:
  explicit OrvoRingPressBinding(QObject* parent = nullptr);

  const QSet<const void*>& activeSurfaces() const { return activeSurfaces_; }
  OrvoObservableBool* nativeSurfaceActive() { return &nativeSurfaceActive_; }
  OrvoRingPressTabHost* host() const { return host_; }

  void showHome();
  // Opens `page` in a new tab through the system's page transition; false without a host.
  bool openPage(QWidget* page, const QVariant& routeSettings = {});
  // A polite pop of the shown page; false without a host or page, or when the page refuses.
  QCoro::Task<bool> popPage();
  // After the current task, nativeSurfaceActive follows whether any surface is shown.
  void setNativeSurfaceActive(const void* surface, bool active);
  void detachSavedPages(OrvoRingPressTabHost* host);

 private:
  friend class OrvoRingPressTabHost;
  QSet<const void*> activeSurfaces_;
  OrvoObservableBool nativeSurfaceActive_;
  QPointer<OrvoRingPressTabHost> host_;
};

// Hands pages the controller, the binding, whether they are covered and whether they are visible.
class OrvoRingPressScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  OrvoRingPressScope(OrvoRingPressController* controller, OrvoRingPressBinding* binding,
                     OrvoObservableBool* covered, bool visible, QWidget* parent = nullptr);

  // The nearest scope above `widget`, or null (a page without one counts as visible and uncovered).
  static OrvoRingPressScope* maybeOf(const QWidget* widget);

  OrvoRingPressController* controller() const { return controller_; }
  OrvoRingPressBinding* binding() const { return binding_; }
  OrvoObservableBool* covered() const { return covered_; }
  bool visible() const { return visible_; }
  // Notifies dependents (changed()) only when something differs.
  void update(OrvoRingPressController* controller, OrvoRingPressBinding* binding, OrvoObservableBool* covered,
              bool visible);

 private:
  QPointer<OrvoRingPressController> controller_;
  QPointer<OrvoRingPressBinding> binding_;
  QPointer<OrvoObservableBool> covered_;
  bool visible_;
};

class OrvoRingPressTabHost : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::function<QWidget*()> homeBuilder;
    // The signed-in uid, or none.
    std::function<std::optional<QString>()> identityKey;
    // Its changes may change the identity key.
    OrvoAuthController* account = nullptr;
    // Fresh observers for each new tab (the host owns them).
    std::function<QList<OrvoNavigatorObserver*>()> extraObservers;
    OrvoClock* clock = nullptr;  // the system clock when null
  };

  static constexpr int kMaxPageTabs = 10;
  static constexpr qint64 kRetireMicros = 600'000'000;
  static constexpr qint64 kSwipeMaxMicros = 900'000;
  static constexpr int kSwipeEdge = 28;
  static constexpr int kSwipeMinTravel = 72;

  explicit OrvoRingPressTabHost(Inputs inputs, QWidget* parent = nullptr);
  ~OrvoRingPressTabHost() override;

  // Opens a route in a new tab after the active one (dropping the forward tabs). With an owner tab
  // id that is not the active tab the route is refused and the answer is none at once.
  QFuture<QVariant> openDesktopRoute(OrvoRoute* route, std::optional<int> ownerTabId = std::nullopt);
  void showHome();
  void desktopBack(const QVariant& result = {});
  void requestDesktopBack();
  void desktopForward();
  bool popPage();
  bool showsPage() const;

  OrvoRingPressBinding* binding() const { return binding_; }
  OrvoRingPressController* controller() const { return controller_; }
  OrvoObservableBool* homeCovered() { return &homeCovered_; }
  QWidget* homeLayer() const;

  // For the tests and the hub: the tabs' ids in order (index 0 is home) and the active index.
  QList<int> tabIds() const;
  int activeIndex() const;
  int hoverEdge() const { return hoverEdge_; }
  // The tab's page stack, or null.
  class WorkspaceNavigator* navigatorOf(int tabId) const;
  // Forgets the tracked swipe when it is this pointer; remembers it until it lifts.
  void excludePointer(int pointerId);
  // Around every layer: exclusions inside report their pointers here.
  OrvoShellGestureHost* gestureHost() const { return gestureHost_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct RetainedTab;
  friend class WorkspaceNavigator;

  std::shared_ptr<RetainedTab> newTab();
  void select(const std::shared_ptr<RetainedTab>& tab);
  void retire(const std::shared_ptr<RetainedTab>& tab);
  void routeChanged();
  void visibilityChanged();
  void identityChanged();
  void resolveScopes();
  void layoutLayers();
  void updateEdgeControls();
  void hover(const QPoint& position);
  // Every pointer over the host, as the window's input router reports it.
  void onPointer(const OrvoPointerEvent& event);
  void pointerDown(int id, const QPointF& position, qint64 micros);
  void pointerUp(int id, const QPointF& position, qint64 micros);
  void pointerCancel(int id);
  bool tabShowsPage(const RetainedTab& tab) const;
  int indexOf(const RetainedTab* tab) const;
  std::shared_ptr<RetainedTab> tabById(int id) const;

  Inputs inputs_;
  OrvoClock* clock_;
  QList<std::shared_ptr<RetainedTab>> tabs_;
  OrvoRingPressController* ownController_;
  OrvoRingPressBinding* ownBinding_;
  std::optional<int> swipePointer_;
  QPointF swipeStart_;
  qint64 swipeStartTime_ = 0;
  bool swipeFromLeft_ = false;
  int hoverEdge_ = 0;
  OrvoObservableBool homeCovered_;
  OrvoRingPressBinding* binding_ = nullptr;
  OrvoRingPressController* controller_ = nullptr;
  QPointer<OrvoObservableBool> parentCovered_;
  std::shared_ptr<RetainedTab> active_;
  std::optional<QString> identityKey_;
  int nextTabId_ = 0;
  OrvoShellGestureHost* gestureHost_ = nullptr;
  QWidget* surface_ = nullptr;  // holds the layers, inside the gesture host
  OrvoRingPressScope* homeScope_ = nullptr;
  QWidget* backPanel_ = nullptr;
  QWidget* forwardPanel_ = nullptr;
  QSet<int> excludedPointers_;
};

// The page stack of one retained tab: a push opens a new tab, and the tab's first page is never
// popped locally (popping it goes back one tab).
class WorkspaceNavigator : public OrvoNavigator {
  Q_OBJECT
 public:
  WorkspaceNavigator(OrvoRingPressTabHost* host, int tabId, QWidget* parent = nullptr);

  int tabId() const { return tabId_; }
  QFuture<QVariant> push(OrvoRoute* route) override;
  bool pop(const QVariant& result = {}) override;
  void popUntil(const std::function<bool(OrvoRoute*)>& predicate) override;
  void removeRoute(OrvoRoute* route) override;
  // Puts the tab's first page onto the stack without opening a tab.
  void pushDirect(OrvoRoute* route);

 private:
  OrvoRoute* tabFirstRoute() const;
  QPointer<OrvoRingPressTabHost> host_;
  int tabId_;
};
