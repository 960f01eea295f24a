// The root component: owns what belongs to the device rather than to one program — the look
// choices, the hardware and media keys, the power menu, the sleep overlay, the volume display,
// the lifecycle reactions and OS sounds, the activity reporting and the writing correction's
// account binding — and shows the tab host whose home is the home shell.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_environment.h"
#include "app/shell/pinephone_platform.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/sounds/orvo_os_sound_runtime.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/theme/tamberlo_presentation.h"

class OrvoAppearanceController;
class OrvoBoundedNavigationObserver;
class OrvoClock;
class OrvoDeviceController;
class OrvoMediaScope;
class OrvoMessenger;
class OrvoNavigator;
class OrvoOsSoundNavigatorObserver;
class OrvoOsSoundScope;
class OrvoPreferences;
class OrvoRingPressTabHost;
class OrvoSleepClock;
class OrvoSoundGlowController;
class OrvoSoundGlowControllerHolder;
class OrvoTextSizeController;
class OrvoThemeScope;
class QKeyEvent;
class QWindow;

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
}  // namespace orvo::engine

// What the home shell gets from the root each time the tab host builds it.
struct OrvoHomeShellInputs {
  PinephonePlatformInfo platform;
  bool shell = true;
  // Whether the efficiency profile (30 frames per second or less) is in force now.
  std::function<bool()> efficiencyMode;
  OrvoAuthController* authController = nullptr;
  // True selects the efficiency profile, false the balanced one.
  std::function<void(bool)> setEfficiencyMode;
  // Where the home hands its sound-glow controller (or null).
  std::function<void(OrvoSoundGlowController* controller)> soundGlowSink;
  std::function<void(const OrvoOsSoundRuntimeStartResult&)> onOsSoundRuntimeChanged;
  // Null when the rewards subsystem is absent.
  OrvoDailyActivityReporterPort* dailyActivity = nullptr;
};
using OrvoHomeBuilder = std::function<QWidget*(const OrvoHomeShellInputs&)>;

enum class OrvoPowerAction { powerOff, restart, sleep };

class VelmorOsPinephoneApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char kMediaKeysChannel[] = "orvo/media_keys";
  static constexpr const char kTempleCubeKey[] = "orvo.tamberlo.templeCubeEnabled";
  static constexpr int kLongPressMs = 500;

  // The inputs start-up gives, in order.
  struct Inputs {
    PinephonePlatformInfo platform;
    bool shell = true;
    OrvoAuthController* authController = nullptr;
    PinephonePerformanceProfile profile = PinephonePerformanceProfile::efficiency();
    const OrvoUnavailableCaffeinateController* caffeinateController = &OrvoUnavailableCaffeinateController::instance();
    OrvoTextSizeController* textSize = nullptr;
    OrvoAppearanceController* appearance = nullptr;
  };
  // What the run supplies around them; every field has a default for the real program.
  struct Services {
    OrvoRootNeighbours neighbours;
    OrvoHomeBuilder homeBuilder;                      // empty: the tab host's home stays empty
    OrvoDeviceController* device = nullptr;           // the unavailable controller
    orvo::engine::MessengerEnd* messenger = nullptr;  // null: no media-key channel
    OrvoClock* clock = nullptr;                       // the system clock
    std::function<QCoro::Task<OrvoPreferences*>()> openPreferences;  // the process-wide store
    std::function<OrvoEnvironmentMap()> environment;  // the process environment, desktop-adjusted
    OrvoPlatformSettings* platformSettings = nullptr;  // the toolkit's one source
  };

  VelmorOsPinephoneApp(Inputs inputs, Services services, QWidget* parent = nullptr);
  ~VelmorOsPinephoneApp() override;

  OrvoTamberloVisualStyle visualStyle() const { return visualStyle_; }
  bool night() const { return night_; }
  bool templeCube() const { return templeCube_; }
  int templeCubeGeneration() const { return templeCubeGeneration_; }
  const PinephonePerformanceProfile& profile() const { return profile_; }
  bool isSleeping() const { return sleeping_; }
  bool powerMenuOpen() const { return powerMenuOpen_; }
  bool deviceKeyBusy() const { return deviceKeyBusy_; }
  std::optional<int> volumeDisplay() const { return volumeDisplay_; }
  OrvoSoundGlowControllerHolder* soundGlow() const { return soundGlow_; }
  OrvoDailyActivityReporterPort* dailyActivity() const { return dailyActivity_.get(); }
  OrvoNavigator* navigator() const { return navigator_; }
  OrvoRingPressTabHost* tabHost() const { return tabHost_; }
  QWidget* liveSurface() const;
  QWidget* sleepOverlay() const;
  OrvoSleepClock* sleepClock() const;
  QWidget* volumeDisplayWidget() const { return volumePanel_; }

  void setVisualStyle(OrvoTamberloVisualStyle style);
  void setNight(bool night);
  void setTempleCube(bool enabled);
  void setEfficiencyMode(bool efficiency);
  void toggleSleep();
  // Runs the power menu unless it is open already; completes when it is over.
  QCoro::Task<void> showPowerMenu();
  void handleOsSoundRuntimeChanged(const OrvoOsSoundRuntimeStartResult& result);
  // The root's hardware-key handler; the answer says whether the key was handled.
  bool handleHardwareKey(const QKeyEvent& event);
  // Volume steps queued so far that have not finished.
  int pendingVolumeSteps() const { return int(volumeSteps_.size()) + (volumeRunning_ ? 1 : 0); }

 Q_SIGNALS:
  // A volume step ran to its end (also when it failed).
  void volumeStepFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class Stack;
  class SleepOverlay;

  OrvoHomeShellInputs homeInputs();
  void rebuild();
  void setSleeping(bool sleeping);
  void attachWindow();
  void emitOsSound(const char* wireName);
  void applyPlatformSettings();
  void lifecycleChanged(OrvoLifecycleState state);
  void handleRewardAuthentication();
  void bindWritingCorrection();
  void handleMediaKey(const QString& method, const std::optional<qint64>& volume);
  void observePointer(bool continuous);
  void queueHardwareVolume(int delta);
  QCoro::Task<void> runVolumeSteps();
  QCoro::Task<void> runHardwareVolume(int delta);
  QCoro::Task<void> runHardwareMute();
  QCoro::Task<bool> confirmPowerAction(OrvoPowerAction action);
  QCoro::Task<void> runPowerMenu();
  QCoro::Task<void> restoreTempleCube();
  QCoro::Task<void> runTempleCubeSaves();
  std::optional<QString> usageFileFor(const QString& uid) const;
  QCoro::Task<nlohmann::ordered_json> rewardCloudCall(QString name, nlohmann::ordered_json data);

  Inputs inputs_;
  Services services_;
  OrvoClock* clock_;
  OrvoDeviceController* device_;
  QPointer<OrvoPlatformSettings> settings_;

  OrvoTamberloVisualStyle visualStyle_ = OrvoTamberloVisualStyle::royalLinen;
  bool night_ = false;
  bool templeCube_ = false;
  int templeCubeGeneration_ = 0;
  QList<bool> templeCubeSaves_;
  bool templeCubeSaving_ = false;
  PinephonePerformanceProfile profile_;
  std::unique_ptr<OrvoDailyActivityReporterPort> dailyActivity_;
  std::unique_ptr<OrvoStartingProvisionPort> startingProvision_;
  bool deviceKeyBusy_ = false;
  bool powerMenuOpen_ = false;
  QList<int> volumeSteps_;
  bool volumeRunning_ = false;
  bool sleeping_ = false;
  std::optional<int> volumeDisplay_;
  OrvoSoundGlowControllerHolder* soundGlow_;
  std::unique_ptr<OrvoNavigatorObserver> vavuRuvezObserver_;
  std::unique_ptr<OrvoBoundedNavigationObserver> historyObserver_;
  std::unique_ptr<OrvoOsSoundNavigatorObserver> osSoundNavigatorObserver_;
  std::optional<OrvoOsSoundRuntimeStartResult> osSoundRuntime_;
  bool bootReadyEmitted_ = false;
  bool systemAsleep_ = false;
  bool shutdownEmitted_ = false;
  OrvoAuthStatus lastOsSoundAuthStatus_;
  std::optional<QString> lastJournalUid_;
  QMetaObject::Connection nativeActivity_;
  std::unique_ptr<orvo::engine::MethodChannel> mediaKeys_;
  QPointer<QWindow> window_;

  OrvoTamberloPresentation* presentation_ = nullptr;
  OrvoTamberloNightShortcuts* nightShortcuts_ = nullptr;
  OrvoThemeScope* appTheme_ = nullptr;
  OrvoVavuRuvezHostPort* vavuRuvezHost_ = nullptr;
  OrvoThemeScope* pageTheme_ = nullptr;
  OrvoMediaScope* mediaScope_ = nullptr;
  OrvoMessenger* messenger_ = nullptr;
  Stack* stack_ = nullptr;
  OrvoOsSoundScope* soundScope_ = nullptr;
  OrvoNavigator* navigator_ = nullptr;
  OrvoRingPressTabHost* tabHost_ = nullptr;
  QWidget* volumePanel_ = nullptr;
  SleepOverlay* sleepOverlay_ = nullptr;
};
