// Velmor Radio's station: one live document in the backend's document store names the track every
// listener hears (its https address, when it started, its length and a sequence number). It is
// read without signing in; when its track has run out a plain cloud function hands the station
// over to the next track.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoClock;

struct OrvoRadioStation {
  QUrl audioUrl;           // https, with a host and no user information
  QString sequence;        // as the document gives it; never compared as a number
  qint64 startedAtMicros = 0;
  qint64 durationMs = 0;   // more than zero

  // Whole milliseconds from the start to `micros`, clamped to 0 … durationMs.
  qint64 offsetAt(qint64 micros) const;

  // The station of a document of the store ({"fields": {...}}, a missing "fields" counting as
  // empty). Any broken rule throws OrvoFormatError "Station is not available.".
  static OrvoRadioStation fromDocument(const nlohmann::ordered_json& document);
};

// GET when there is no body, POST of the JSON body otherwise; answers the reply's JSON object.
using OrvoRadioStationRequest =
    std::function<QCoro::Task<nlohmann::ordered_json>(QUrl url, std::optional<nlohmann::ordered_json> body)>;

// Where the station lives: the live document and the hand-off function.
struct OrvoRadioStationEndpoints {
  QUrl document;
  QUrl handoff;

  // "<documents root>/velmorRadioStation/live" and "<functions base>/reconcileVelmorRadio".
  static OrvoRadioStationEndpoints under(const QUrl& documentsRoot, const QUrl& functionsBase);
  // The build's document store and functions host; empty addresses when the build has none.
  static OrvoRadioStationEndpoints fromBuild();
};

class OrvoRadioStationApi {
 public:
  OrvoRadioStationApi(OrvoRadioStationRequest request, OrvoClock& clock,
                      OrvoRadioStationEndpoints endpoints = OrvoRadioStationEndpoints::fromBuild());

  // The live station. When its track has run out by the clock, the hand-off function is asked
  // once ({"data": {}}; a reply with an "error" key throws OrvoFormatError "Station handoff
  // unavailable.") and the document read again, whatever it then says.
  QCoro::Task<OrvoRadioStation> load();

 private:
  OrvoRadioStationRequest request_;
  OrvoClock& clock_;
  OrvoRadioStationEndpoints endpoints_;
};

// One exchange with the station's services over a fresh client without any token: 15 s each for the
// connection, the response head and every silence between body pieces; only a 200 answer (no
// redirect followed) is read, else OrvoNetworkError "Station unavailable."; more than 65,536 bytes
// throws OrvoFormatError "Station response is too large."; the body must be UTF-8 JSON of an object.
struct OrvoRadioStationRequestOptions {
  std::optional<QSslConfiguration> ssl;  // tests: trust of their loopback server
  OrvoClock* clock = nullptr;            // the time limits; null: the system clock
};
QCoro::Task<nlohmann::ordered_json> orvoRequestRadioStation(QUrl url, std::optional<nlohmann::ordered_json> body,
                                                            OrvoRadioStationRequestOptions options = {});

// Where the controller reads the station and whom it trusts there: the build's unless the shell is
// given others.
struct OrvoRadioStationSettings {
  OrvoRadioStationEndpoints endpoints = OrvoRadioStationEndpoints::fromBuild();
  std::optional<QSslConfiguration> ssl;
};

// The station as the controller loads it: the settings' endpoints (by default the build's) over
// orvoRequestRadioStation, on the system clock.
QCoro::Task<OrvoRadioStation> loadOrvoRadioStation(OrvoRadioStationSettings settings = {});
