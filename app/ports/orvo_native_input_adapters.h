// The host operations the four native input programs (Boost, Ministry, Missionaries, Vedodivo) do
// all their outside work through, the result every operation answers, and the records that pass
// between those pages and the home. None of these hold state; the home makes a new record for
// every page it builds.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

// The chat backend's tool endpoints (app/chat/orvo_render_chat_client.h).
enum class OrvoBoostEndpoint;

enum class OrvoNativeAdapterState { success, failed };

// One sentence always; a value only where the operation hands one back, read only on success.
template <typename T>
struct OrvoNativeAdapterResult {
  OrvoNativeAdapterState state = OrvoNativeAdapterState::failed;
  QString message;
  std::optional<T> value;

  static OrvoNativeAdapterResult success(QString message, std::optional<T> value = std::nullopt) {
    return {OrvoNativeAdapterState::success, std::move(message), std::move(value)};
  }
  static OrvoNativeAdapterResult failed(QString message) {
    return {OrvoNativeAdapterState::failed, std::move(message), std::nullopt};
  }
  bool succeeded() const { return state == OrvoNativeAdapterState::success; }
};

// For operations with nothing to hand back.
struct OrvoNativeNoValue {
  bool operator==(const OrvoNativeNoValue&) const = default;
};

struct OrvoNativeGpsFix {
  double latitude = 0;
  double longitude = 0;
  double accuracyMeters = 0;  // 0 for a position taken from the home ZIP code
  // Microseconds since the epoch, UTC; none for a position taken from the home ZIP code.
  std::optional<qint64> observedAt;
  bool operator==(const OrvoNativeGpsFix&) const = default;
};

struct OrvoNativeMissionPlace {
  QString id;  // also the reward request's placeId
  QString name;
  QString address;  // or "Street address not listed — use the map pin"
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> rating;
  bool operator==(const OrvoNativeMissionPlace&) const = default;
};

struct OrvoNativeMissionPlacesRequest {
  OrvoNativeGpsFix origin;
  QString placeType;
  std::optional<QString> searchQuery;
  int maxResults = 0;
  double radiusMeters = 0;
};

struct OrvoNativeArrivalRequest {
  OrvoNativeGpsFix fix;
  OrvoNativeMissionPlace place;
  double radiusMeters = 0;
  QString missionId;
};

struct OrvoNativeRewardRequest {
  QString missionId;
  QString placeId;
};

struct OrvoNativeReportRequest {
  QString program;         // "boost-3d", "app-3d" or "ministry"
  QString request;         // as the user wrote it
  QStringList phaseIds;    // nine distinct ids, in phase order
  // Each awaited before the next phase; either may be empty.
  std::function<QCoro::Task<void>(QString phaseId, QString report)> onPhase;
  std::function<QCoro::Task<void>(QString master)> onMaster;
};

struct OrvoNativeReportOutput {
  QString master;
  QList<std::pair<QString, QString>> phases;  // phase id and report, in phase order
};

// Carries one call of a report pipeline (a phase or the master) to the chat backend and gives the
// reply text.
using OrvoBoostPhaseCall = std::function<QCoro::Task<QString>(OrvoBoostEndpoint endpoint, QString provider, QString prompt)>;
// Runs a whole report request over a phase call (the Boost program's pipeline).
using OrvoBoostPipelineRun = std::function<QCoro::Task<OrvoNativeReportOutput>(OrvoBoostPhaseCall call, OrvoNativeReportRequest request)>;

// Every slot may be empty: a page checks it before each use and shows its not-connected sentence
// instead of imitating the operation. The slots stand in the order the pages know them.
struct OrvoNativeBoostMissionInputAdapters {
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeReportOutput>>(OrvoNativeReportRequest)> runReportPipeline;
  // Success only for a reading of the satellite receiver.
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>>()> readGpsFix;
  // The saved home ZIP code's position.
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>>()> readSearchOrigin;
  // The saved ZIP code, or empty; never fails.
  std::function<QCoro::Task<QString>()> loadHomeZip;
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>>(QString zip)> saveHomeZip;
  std::function<QCoro::Task<OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>>(OrvoNativeMissionPlacesRequest)>
      findPlaces;
  std::function<QCoro::Task<OrvoNativeAdapterResult<bool>>(OrvoNativeArrivalRequest)> checkArrival;
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>>(OrvoNativeRewardRequest)> claimMissionReward;
  // A Boost route's id ("stress-management", "vaderez") and the request as its page prepared it;
  // the value is the reply to show.
  std::function<QCoro::Task<OrvoNativeAdapterResult<QString>>(QString routeId, QString request)> runBoostTool;
};
