// The missions' service side: GPS reads of the phone's reader program, the location service's
// hardware reader (GPS first, then the cell tower), the home ZIP code and its area file, the
// nearby-places search, the arrival check and the reward claim. Every function answers a result
// with one fixed sentence; none throws to its caller.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_native_input_adapters.h"

class OrvoClock;

// What a run of the GPS reader program gave; a program that cannot be run, or does not end in
// time, throws instead.
struct OrvoMissionProcessOutput {
  int exitCode = -1;
  QString standardOutput;
};
using OrvoMissionProcessRunner =
    std::function<QCoro::Task<OrvoMissionProcessOutput>(QString program, QStringList arguments)>;

inline constexpr char kOrvoGpsReaderProgram[] = "/usr/local/libexec/orvo-gps-fix";

// Runs a program directly with the cleaned environment, stopped after 15 s, 64 KiB of output kept.
// A path that is not an executable regular file is refused without starting anything.
QCoro::Task<OrvoMissionProcessOutput> orvoRunMissionProcess(QString program, QStringList arguments);

// A fix of the GPS reader program with HDOP at most 2 and a time within 10 whole seconds of now;
// the accuracy is max(15 x HDOP, 25) metres.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesGps(OrvoMissionProcessRunner processRunner = {},
                                                                           OrvoClock* clock = nullptr);

using OrvoMissionGpsReader = std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>>()>;
using OrvoMissionCellReader = std::function<QCoro::Task<OrvoLocationResult>()>;

// The location service's hardware reader: a timed GPS fix, else a ready cell-tower answer, else
// "Location unavailable. …". The defaults are readMissionariesGps and the process's one
// cell-tower reader (made at first use).
QCoro::Task<OrvoLocationResult> readOrvoLocationHardware(OrvoMissionGpsReader gpsReader = {},
                                                         OrvoMissionCellReader cellReader = {});

// A GPS fix for the missions through the service under "missionaries"; cell-tower positions are
// never handed on (they cannot prove an arrival). The service must outlive the read.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesGpsFromService(OrvoLocationServicePort* service);

// Where the postal-code lookup and the area file are: the build's lookup address and the
// process environment unless a test says otherwise.
struct OrvoMissionAreaOptions {
  std::optional<QUrl> lookupBase;  // none: the build's; an empty one sends no request
  std::optional<QSslConfiguration> ssl;
  bool allowLoopbackHttp = false;
  std::optional<OrvoEnvironmentMap> environment;  // none: the process environment
};

// The area file, "orvo/missionaries-area.json" in the configuration folder; none without an
// absolute home.
std::optional<QString> orvoMissionAreaFile(const OrvoEnvironmentMap& environment);

QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>> saveMissionariesZip(QString zip, OrvoMissionAreaOptions options = {});
QCoro::Task<QString> loadMissionariesZip(OrvoMissionAreaOptions options = {});
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesSearchOrigin(OrvoMissionAreaOptions options = {});

QCoro::Task<OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>> findMissionariesPlacesFromCallable(
    OrvoNativeMissionPlacesRequest request, OrvoCloudCall call);

// Arrived exactly when the great-circle distance plus the fix's accuracy is within the radius.
QCoro::Task<OrvoNativeAdapterResult<bool>> verifyMissionariesArrival(OrvoNativeArrivalRequest request);
// The same, then the backend's word on an arrival the device accepted.
QCoro::Task<OrvoNativeAdapterResult<bool>> recordMissionariesArrival(OrvoNativeArrivalRequest request, OrvoCloudCall call);
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>> completeMissionariesMission(OrvoNativeRewardRequest request,
                                                                                    OrvoCloudCall call);

// The haversine distance in metres on a sphere 12,742,000 m across.
double orvoMissionDistanceMeters(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude);
