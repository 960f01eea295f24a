// The Missionaries program: a mission from the thirteen templates, real nearby places of its kind
// around the home ZIP code, and the mission's Rings once the GPS has confirmed the visit and the
// backend the reward. Every outside step goes through the host's adapter record; a missing
// operation shows its sentence instead. Answers that belong to a screen or choice the user has
// left (the generation changed) or that arrive after closing are dropped.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/ports/orvo_native_input_adapters.h"

class MissionariesMap;
class NativeTextField;
class OrvoExpandableRow;
class OrvoPhoneScaffold;

enum class OrvoNativeMissionDifficulty { easy, medium, hard, legendary };

struct OrvoNativeMissionTemplate {
  QString id;
  QString title;
  QString summary;
  QString instructions;
  QString placeType;
  OrvoNativeMissionDifficulty difficulty = OrvoNativeMissionDifficulty::easy;
  qint64 rings = 0;
  int xp = 0;
  int crowns = 0;
  double arrivalRadiusMeters = 120;
  bool operator==(const OrvoNativeMissionTemplate&) const = default;
};

// The thirteen missions in their order.
const QList<OrvoNativeMissionTemplate>& orvoNativeMissionTemplates();
// "Pilgrim" below 25 missions, then "Traveler", "Messenger", "Ambassador", "Kingdom Builder" and
// "Master Varurizoru" from 25, 100, 250, 500 and 1000.
QString orvoNativeVarurizoruLevel(int missionsDone);

enum class OrvoVarurizoruScreen { missions, places, active, info };

class OrvoNativeVarurizoru : public QWidget {
  Q_OBJECT
 public:
  // `clock` runs the 1 s arrival watch and makes the local drafts' ids (the system clock when null).
  OrvoNativeVarurizoru(std::function<void()> onLeave, std::function<void()> onHome,
                       OrvoNativeBoostMissionInputAdapters adapters, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoNativeVarurizoru() override;

  OrvoVarurizoruScreen screen() const { return screen_; }
  const std::optional<QString>& status() const { return status_; }
  const std::optional<OrvoNativeMissionTemplate>& mission() const { return mission_; }
  const std::optional<OrvoNativeMissionPlace>& place() const { return place_; }
  const QList<OrvoNativeMissionPlace>& places() const { return places_; }
  const std::optional<OrvoNativeGpsFix>& lastGpsFix() const { return lastFix_; }
  const std::optional<QString>& zipMessage() const { return zipMessage_; }
  bool isBusy() const { return busy_; }
  bool isSaving() const { return saving_; }
  bool hasArrived() const { return arrived_; }
  bool isCompleted() const { return completed_; }
  bool watchRunning() const { return watch_.has_value(); }
  int missionsDone() const { return missionsDone_; }
  int placesVisited() const { return placesVisited_; }
  qint64 rings() const { return rings_; }
  QString zipText() const;
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }
  // The card on the places and active screens, or null while it is not shown.
  MissionariesMap* map() const { return map_; }

  // What the controls do.
  void selectMission(const OrvoNativeMissionTemplate& mission);
  QCoro::Task<void> findPlaces();
  void choosePlace(const OrvoNativeMissionPlace& place);
  void useLocalPlace();
  void startMission();
  QCoro::Task<void> checkArrival(bool confirming);
  void cancelMission();
  void openInfo();
  QCoro::Task<void> saveZip();
  void back();

 Q_SIGNALS:
  void stateChanged();

 private:
  void stopWatch();
  void scheduleWatch();
  void refresh();
  QList<QWidget*> buildMissions();
  QList<QWidget*> buildPlaces();
  QList<QWidget*> buildActive();
  QList<QWidget*> buildInfo();
  void addMap(QList<QWidget*>& children);
  QWidget* statusLine();
  QCoro::Task<void> loadZip();
  bool current(const QPointer<OrvoNativeVarurizoru>& self, int generation) const;

  std::function<void()> onLeave_;
  OrvoNativeBoostMissionInputAdapters adapters_;
  OrvoClock* clock_;

  OrvoVarurizoruScreen screen_ = OrvoVarurizoruScreen::missions;
  OrvoVarurizoruScreen returnScreen_ = OrvoVarurizoruScreen::missions;
  bool saving_ = false;
  std::optional<QString> zipMessage_;
  std::optional<OrvoClock::TimerId> watch_;
  bool arrived_ = false;
  std::optional<OrvoNativeGpsFix> lastFix_;
  int generation_ = 0;
  std::optional<OrvoNativeMissionTemplate> mission_;
  std::optional<OrvoNativeMissionPlace> place_;
  QList<OrvoNativeMissionPlace> places_;
  bool busy_ = false;
  bool completed_ = false;
  int missionsDone_ = 0;
  int placesVisited_ = 0;
  qint64 rings_ = 0;
  std::optional<QString> status_;
  bool manualOpen_ = false;

  // Kept across redraws: the three fields and the map card of the screen on show.
  NativeTextField* zipField_;
  NativeTextField* placeName_;
  NativeTextField* placeNote_;
  MissionariesMap* map_ = nullptr;
  OrvoVarurizoruScreen mapScreen_ = OrvoVarurizoruScreen::missions;
  OrvoPhoneScaffold* scaffold_;
  QWidget* body_;
  QPointer<QWidget> page_;
};
