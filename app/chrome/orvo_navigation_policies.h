// App-wide policies: the bounded page history, scrolling without overscroll, and finger-sized controls.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>

#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_theme_data.h"

class QAbstractScrollArea;
class QObject;

inline constexpr const char kOrvoRingPressBackstopRoute[] = "ring-press-backstop";

// Keeps a page stack's first page and its 10 newest pages; older ones are removed after the frame
// that made the list too long. Dialogs, sheets, pop-ups and the ring-press backstop are not counted.
class OrvoBoundedNavigationObserver : public OrvoNavigatorObserver {
 public:
  explicit OrvoBoundedNavigationObserver(int limit = 10);
  ~OrvoBoundedNavigationObserver() override;

  int limit() const { return limit_; }
  QList<OrvoRoute*> history() const;
  bool trimScheduled() const { return trimScheduled_; }

  static bool isHistoryPage(const OrvoRoute* route);

  void didPush(OrvoRoute* route, OrvoRoute* previousRoute) override;
  void didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) override;
  void didPop(OrvoRoute* route, OrvoRoute* previousRoute) override;
  void didRemove(OrvoRoute* route, OrvoRoute* previousRoute) override;

 private:
  void scheduleTrim();
  void trim();
  int limit_;
  QList<QPointer<OrvoRoute>> history_;
  bool trimScheduled_ = false;
  std::unique_ptr<QObject> timerContext_;
};

// Clamping scroll physics: no overscroll, flings capped at 2400 px/s, and none at all with reduce motion.
class OrvoScrollPhysics {
 public:
  static constexpr double kMaxFlingVelocity = 2400.0;
  explicit OrvoScrollPhysics(bool reduceMotion = false, std::shared_ptr<const OrvoScrollPhysics> parent = nullptr)
      : reduceMotion_(reduceMotion), parent_(std::move(parent)) {}

  bool reduceMotion() const { return reduceMotion_; }
  const std::shared_ptr<const OrvoScrollPhysics>& parent() const { return parent_; }
  double maxFlingVelocity() const { return kMaxFlingVelocity; }
  // The speed the movement after a drag starts with (px/s, signed).
  double ballisticVelocity(double dragVelocity) const;
  // A new physics with the same flag over this one's parent combined with `ancestor`.
  OrvoScrollPhysics applyTo(std::shared_ptr<const OrvoScrollPhysics> ancestor) const;

 private:
  bool reduceMotion_;
  std::shared_ptr<const OrvoScrollPhysics> parent_;
};

// The app's scroll behaviour: physics for a widget from the disable-animations setting in force there.
class OrvoScrollBehavior {
 public:
  static OrvoScrollPhysics physicsFor(const QWidget* context);
  // Sets up touch scrolling of `area` with these physics, following the scope's changes.
  static void apply(QAbstractScrollArea* area);
};

// A copy of the theme with touch-sized buttons, app bar and chips.
OrvoTheme orvoFingerTheme(const OrvoTheme& theme);
