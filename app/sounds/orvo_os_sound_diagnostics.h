// The sound engine's memory of what went wrong and what last worked. Only safe codes, wire names,
// counts and flags enter it, so no free text, path or message can leak through the snapshot.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_preferences.h"

// ^[a-z][a-z0-9_]{0,63}$
bool orvoOsSoundSafeCode(const QString& code);

struct OrvoOsSoundFailure {
  // Fails with an argument error for "code" ("Unsafe diagnostic code") when the code is not safe.
  OrvoOsSoundFailure(QString code, std::optional<OrvoOsSoundEvent> event, qint64 timestampMicros);

  QString code;
  std::optional<OrvoOsSoundEvent> event;
  qint64 timestampMicros;

  nlohmann::ordered_json toJson() const;
};

struct OrvoOsSoundSuccess {
  OrvoOsSoundEvent event;
  qint64 timestampMicros;

  nlohmann::ordered_json toJson() const;
};

struct OrvoOsSoundDiagnosticsSnapshot {
  OrvoOsSoundTheme activeTheme = OrvoOsSoundTheme::awake;
  OrvoOsSoundSettingsState settings;
  int manifestVersion = 1;
  int themeCount = 5;
  int eventCount = 90;
  int assetCount = 0;
  qint64 packagedBytes = 0;
  qint64 maximumBytes = 200000000;
  bool resolverReady = true;
  bool playbackBackendReady = false;
  bool verifiedFilteredSink = false;
  bool callSuppressed = false;
  std::optional<OrvoOsSoundSuccess> lastSuccess;
  QList<OrvoOsSoundFailure> failures;
  int pendingCount = 0;
  bool essentialTestRunning = false;
  std::optional<QString> essentialTestResult;
  bool disposed = false;

  nlohmann::ordered_json toJson() const;
};

class OrvoOsSoundDiagnostics {
 public:
  static constexpr int kMaximumFailures = 20;

  // The engine's current values that go into a snapshot beside the diagnostics' own.
  struct EngineValues {
    OrvoOsSoundTheme theme;
    OrvoOsSoundSettingsState settings;
    int manifestVersion;
    int themeCount;
    int eventCount;
    int assetCount;
    qint64 packagedBytes;
    bool playbackBackendReady;
    bool callSuppressed;
    int pendingCount;
    bool essentialTestRunning;
    std::optional<QString> essentialTestResult;
    bool disposed;
  };

  // Keeps the newest 20; an unsafe code fails and adds nothing.
  void recordFailure(const QString& code, qint64 timestampMicros, std::optional<OrvoOsSoundEvent> event = {});
  void recordSuccess(OrvoOsSoundEvent event, qint64 timestampMicros);

  const std::optional<OrvoOsSoundSuccess>& lastSuccess() const { return lastSuccess_; }
  const QList<OrvoOsSoundFailure>& failures() const { return failures_; }

  OrvoOsSoundDiagnosticsSnapshot snapshot(const EngineValues& values) const;

 private:
  std::optional<OrvoOsSoundSuccess> lastSuccess_;
  QList<OrvoOsSoundFailure> failures_;
};
