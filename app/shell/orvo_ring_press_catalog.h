// The launcher catalog: everything the home can offer as a destination, in its fixed order, each
// named by the route id the home's route layer opens. Built once on first use, then immutable.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "app/ports/orvo_ring_press_destination.h"

class OrvoRingPressCatalog {
 public:
  // All 106 destinations (14 disabled group headers among them), in order.
  static const QList<OrvoRingPressDestination>& destinations();
  // The destination with this exact id, or null.
  static const OrvoRingPressDestination* find(const QString& id);
  // The display title formed from an enumeration value name ("problemSolving" → "Problem Solving").
  static QString title(const QString& valueName);
};
