// One destination of the launcher catalog, as the home's favourites and the route layer read it.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/chrome/orvo_ring_press.h"

struct OrvoRingPressDestination {
  QString id;          // the route id, unique in the catalog
  QString title;
  QString groupLabel;  // "Group" for the group headers themselves
  OrvoRingTone tone = OrvoRingTone::redGold;
  QString icon;        // a glyph name of the icon font
  std::optional<QString> groupId;
  QString blurb;
  QStringList keywords;
  bool enabled = true;  // false only for group headers
};
