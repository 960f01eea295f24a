// The Doda screen's one way to the account's Cloud Orbits. The cloud files program implements all
// four interfaces in one object made per signed-in uid (OrvoFileOrbNeighbours::makeCloudGateway);
// the screen disposes it when the uid changes or the screen goes away. Every operation fails with
// the state error "Quorrel account changed" once the gateway's account is no longer the signed-in
// one or the gateway was disposed.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_orb_store.h"

class QWidget;

class OrvoCloudOrbitGateway {
 public:
  virtual ~OrvoCloudOrbitGateway();
  // The top-level Cloud Orbits (records of location cloud, empty paths).
  virtual QCoro::Task<QList<OrvoOrbitRecord>> listOrbits() = 0;
  // Opens one Cloud Orbit over the context; completes when what it opened is closed.
  virtual QCoro::Task<void> openOrbit(QWidget* context, OrvoOrbitRecord orbit) = 0;
  virtual QCoro::Task<OrvoOrbitRecord> createOrbit(QString name) = 0;
};

// Every Cloud Orbit, nested ones included (the shelf's list mode).
class OrvoFlatCloudOrbitGateway {
 public:
  virtual ~OrvoFlatCloudOrbitGateway();
  virtual QCoro::Task<QList<OrvoOrbitRecord>> listAllOrbits() = 0;
};

class OrvoMutableCloudOrbitGateway {
 public:
  virtual ~OrvoMutableCloudOrbitGateway();
  // Nests orbit inside parent.
  virtual QCoro::Task<void> initiateOrbit(OrvoOrbitRecord orbit, OrvoOrbitRecord parent) = 0;
  // Moves orbit's contents into target.
  virtual QCoro::Task<void> mergeOrbits(OrvoOrbitRecord orbit, OrvoOrbitRecord target) = 0;
};

class OrvoDisposableCloudOrbitGateway {
 public:
  virtual ~OrvoDisposableCloudOrbitGateway();
  // Closes the gateway's client; work in flight fails at its next account check.
  virtual void dispose() = 0;
};
