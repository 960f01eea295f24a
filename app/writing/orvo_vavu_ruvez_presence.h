// Where writing currently happens: the account that owns it and a presence generation that moves
// whenever the place of writing may have changed (another account, a page popped). Work that waits
// for the correction engine drops its result when the generation moved meanwhile.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <optional>

#include "app/toolkit/orvo_navigator.h"

class OrvoVavuRuvezPresence : public QObject {
  Q_OBJECT
 public:
  explicit OrvoVavuRuvezPresence(QObject* parent = nullptr);

  // The application's one presence, created on first use.
  static OrvoVavuRuvezPresence& shared();

  // The root calls it at start and on every account notice, right after the engine's own
  // bindOwner with the same uid (none when signed out). Binding the bound owner again does nothing.
  void bindOwner(std::optional<QString> uid);
  // The settle step, once per binding: after the event loop has run, the generation moves again.
  void initialize();
  // Called on navigation.
  void invalidateSurface();

  bool ownerBound() const { return ownerBound_; }
  const std::optional<QString>& owner() const { return owner_; }
  qint64 presenceGeneration() const { return presenceGeneration_; }
  qint64 ownerGeneration() const { return ownerGeneration_; }
  bool settleStarted() const { return settleStarted_; }

 Q_SIGNALS:
  void changed();

 private:
  bool settleStarted_ = false;
  bool ownerBound_ = false;
  std::optional<QString> owner_;
  qint64 presenceGeneration_ = 0;
  qint64 ownerGeneration_ = 0;
};

// Invalidates the presence whenever its navigator pops or removes a route. One per navigator: the
// root adds one to the app navigator, and the tab host's observer factory makes one per tab.
class OrvoVavuRuvezNavigationObserver : public OrvoNavigatorObserver {
 public:
  explicit OrvoVavuRuvezNavigationObserver(OrvoVavuRuvezPresence& presence = OrvoVavuRuvezPresence::shared());

  void didPop(OrvoRoute* route, OrvoRoute* previousRoute) override;
  void didRemove(OrvoRoute* route, OrvoRoute* previousRoute) override;

 private:
  QPointer<OrvoVavuRuvezPresence> presence_;
};
