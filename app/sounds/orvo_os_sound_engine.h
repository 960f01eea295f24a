// The one OS-wide sound engine of a session: admission, cooldowns, a prioritised queue of at most
// 16 cues, one cue playing at a time, variation order, diagnostics and playback receipts.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/sounds/orvo_os_sound_diagnostics.h"
#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "app/sounds/orvo_os_sound_preferences.h"

class OrvoClock;
class OrvoOsSoundSerialGate;
class OrvoOsSoundCueCompletion;

struct OrvoOsSoundPlaybackReceipt {
  QString path;
  double gain = 0.0;
  qint64 startedAtMicros = 0;
};

// Observers are compared by identity: adding the same pointer twice keeps one.
using OrvoOsSoundPlaybackObserver = std::shared_ptr<const std::function<void(const OrvoOsSoundPlaybackReceipt&)>>;

class OrvoOsSoundEngine : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaximumQueued = 16;

  struct Inputs {
    OrvoOsSoundSettingsState settings;
    std::shared_ptr<const OrvoOsSoundLibrary> library;
    qint64 packagedBytes = 0;
    QString initialFailureCode;
    std::function<bool()> isCallBusy;
    std::function<QCoro::Task<void>(OrvoOsSoundSettingsState)> persistSettings;
    // Plays one file at a gain 0..1; completes when the backend has dealt with it, fails if it could not.
    std::function<QCoro::Task<void>(QString, double)> playback;
    std::function<QString(QString)> resolveAsset;
    std::function<bool()> playbackBackendReady;
    std::function<bool()> verifiedFilteredSink;
    // Time for timestamps and (monotonic) cooldowns; the system clock when null.
    OrvoClock* clock = nullptr;
    // A uniform integer 0..bound-1; a generator made with the engine when empty.
    std::function<int(int bound)> random;
  };

  // Argument errors for "volume" and "packagedBytes".
  explicit OrvoOsSoundEngine(Inputs inputs, QObject* parent = nullptr);
  ~OrvoOsSoundEngine() override;

  // Never fails, never waits; ignored after dispose.
  void emit(OrvoOsSoundEvent event);

  int acceptedCueCount() const { return acceptedCueCount_; }
  const std::shared_ptr<const OrvoOsSoundLibrary>& library() const { return library_; }
  const OrvoOsSoundSettingsState& settings() const { return settings_; }
  bool isDisposed() const { return disposed_; }

  OrvoOsSoundDiagnosticsSnapshot snapshot() const;

  // Stores the settings through persistSettings first; they take effect only once stored.
  QCoro::Task<void> applySettings(OrvoOsSoundSettingsState settings);
  QCoro::Task<void> previewTheme(OrvoOsSoundTheme theme);
  // True when the chosen recording played; an index outside the list is an index error.
  QCoro::Task<bool> previewAsset(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int variationIndex);
  QCoro::Task<void> runEssentialTest();
  QCoro::Task<void> stopEssentialTest();

  void addPlaybackObserver(const OrvoOsSoundPlaybackObserver& observer);
  void removePlaybackObserver(const OrvoOsSoundPlaybackObserver& observer);
  // Completes when the pump stops (the queue played out, or the engine disposed); at once while no
  // pump runs. A cue queued later starts a new pump with a new completion.
  QCoro::Task<void> whenIdle();

  QCoro::Task<void> dispose();

 private:
  struct PendingCue {
    OrvoOsSoundEvent event;
    std::optional<OrvoOsSoundAsset> explicitAsset;
    std::optional<OrvoOsSoundTheme> themeOverride;
    std::optional<int> essentialGeneration;
    std::shared_ptr<OrvoOsSoundCueCompletion> completion;
  };
  struct ScheduleOptions {
    bool bypassCooldown = false;
    std::shared_ptr<OrvoOsSoundCueCompletion> completion;
    std::optional<int> essentialGeneration;
    std::optional<OrvoOsSoundAsset> explicitAsset;
    std::optional<OrvoOsSoundTheme> themeOverride;
  };

  void schedule(OrvoOsSoundEvent event, ScheduleOptions options);
  bool enqueue(PendingCue cue);
  void startPump();
  QCoro::Task<void> runPump();
  QCoro::Task<bool> playCue(PendingCue cue);
  int nextVariation(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int rotationCount);
  bool allowed(OrvoOsSoundEvent event);
  bool categoryEnabled(OrvoOsSoundCategory category) const;
  bool readHealthFlag(const std::function<bool()>& flag, bool fallback = false) const;
  static void validateSettings(const OrvoOsSoundSettingsState& settings);
  // Schedules past the cooldown and completes with whether the cue played.
  QCoro::Task<bool> scheduleForResult(OrvoOsSoundEvent event, std::optional<OrvoOsSoundTheme> themeOverride,
                                      std::optional<int> essentialGeneration,
                                      std::optional<OrvoOsSoundAsset> explicitAsset = std::nullopt);
  QCoro::Task<void> runDispose();
  QCoro::Task<void> waitUntilIdle();
  static void complete(const PendingCue& cue, bool result);
  qint64 now() const;
  qint64 monotonicNow() const;

  OrvoOsSoundSettingsState settings_;
  std::shared_ptr<const OrvoOsSoundLibrary> library_;
  qint64 packagedBytes_ = 0;
  int assetCount_ = 0;
  std::function<bool()> isCallBusy_;
  std::function<QCoro::Task<void>(OrvoOsSoundSettingsState)> persistSettings_;
  std::function<QCoro::Task<void>(QString, double)> playback_;
  std::function<QString(QString)> resolveAsset_;
  std::function<bool()> playbackBackendReady_;
  std::function<bool()> verifiedFilteredSink_;
  OrvoClock* clock_;
  std::function<int(int)> random_;

  QList<PendingCue> queue_;
  QHash<int, qint64> lastAccepted_;  // event index -> monotonic micros
  QHash<QString, QList<int>> variationBags_;
  QHash<QString, int> lastVariation_;
  QList<OrvoOsSoundPlaybackObserver> observers_;
  int acceptedCueCount_ = 0;
  std::optional<OrvoOsSoundEvent> playingEvent_;
  bool pumping_ = false;
  std::shared_ptr<OrvoOsSoundSerialGate> idle_;
  bool disposed_ = false;
  std::shared_ptr<OrvoOsSoundSerialGate> disposal_;
  int essentialGeneration_ = 0;
  bool essentialRunning_ = false;
  std::optional<QString> essentialResult_;
  OrvoOsSoundDiagnostics diagnostics_;
};
