// The Diagnostics & Settings hub: LUX Diagnostics, Temple Settings, System Sounds, System Settings
// and Zuror Izezadiz. Its settings start from fixed defaults at every opening and last while the
// hub is open; no device storage is connected, and every page says so.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/ports/orvo_native_programs.h"

class OrvoPageRegistry;

struct OrvoCanonicalSettingsSnapshot {
  bool notification3d = true;
  bool templeBells = true;
  bool templeSfxEnabled = true;
  double fraction = 0.55;

  struct Changes {
    std::optional<bool> notification3d;
    std::optional<bool> templeBells;
    std::optional<bool> templeSfxEnabled;
  };
  // The fraction always stays 0.55.
  OrvoCanonicalSettingsSnapshot copyWith(const Changes& changes) const;
};

enum class OrvoCanonicalSettingKey { notification3d, templeBells, templeSfxEnabled };
QString orvoCanonicalSettingStorageName(OrvoCanonicalSettingKey key);

// The hub; `pages` makes the Zuror Izezadiz page (without an account) when the record has no
// builder of its own.
QWidget* orvoCanonicalDiagnosticsSettings(std::function<void()> onBack, std::function<void()> onHome,
                                          OrvoCanonicalProfileAdapters adapters, const OrvoPageRegistry* pages);
