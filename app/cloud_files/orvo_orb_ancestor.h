// The client's record of one sphere on a target's chain, for its own sources only.
#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"

struct OrvoOrbAncestor {
  QString id;
  OrvoJson document;
};
