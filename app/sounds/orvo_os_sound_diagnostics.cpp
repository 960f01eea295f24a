/*
 * Gathers what the sound engine has achieved and failed at, and writes it out as a JSON report.
 * recordFailure() and recordSuccess() collect entries over time; snapshot() copies them together
 * with the engine's current values into a separate struct, whose toJson() produces the report.
 * Codes are checked when a failure is constructed, the essential test result when a snapshot is
 * taken. Optional values that are not set leave their key out of the JSON.
 */
#include "app/sounds/orvo_os_sound_diagnostics.h"

#include <QtCore/QRegularExpression>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"

namespace {

using Json = nlohmann::ordered_json;

// An absent result stays absent. An unsafe one is replaced by a fixed word instead of raising an
// error, so a snapshot can still be taken.
std::optional<QString> safeResult(const std::optional<QString>& result) {
  if (!result) return std::nullopt;
  return orvoOsSoundSafeCode(*result) ? *result : QStringLiteral("unavailable");
}

}  // namespace

bool orvoOsSoundSafeCode(const QString& code) {
  // The whole code must match, 1 to 64 characters: "a" and "playback_failed" pass, "9a" and "a-b"
  // do not.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{0,63}")));
  return pattern.match(code).hasMatch();
}

OrvoOsSoundFailure::OrvoOsSoundFailure(QString code_, std::optional<OrvoOsSoundEvent> event_, qint64 timestamp)
    : code(std::move(code_)), event(event_), timestampMicros(timestamp) {
  // Tests the member, because the parameter has already been moved into it.
  if (!orvoOsSoundSafeCode(code)) throw OrvoArgumentError(QStringLiteral("code"), QStringLiteral("Unsafe diagnostic code"));
}

nlohmann::ordered_json OrvoOsSoundFailure::toJson() const {
  Json json = Json::object();
  json["code"] = code.toStdString();
  if (event) json["event"] = event->wireName().toStdString();
  json["timestamp"] = orvoIso8601Utc(timestampMicros).toStdString();
  return json;
}

nlohmann::ordered_json OrvoOsSoundSuccess::toJson() const {
  Json json = Json::object();
  json["event"] = event.wireName().toStdString();
  json["timestamp"] = orvoIso8601Utc(timestampMicros).toStdString();
  return json;
}

nlohmann::ordered_json OrvoOsSoundDiagnosticsSnapshot::toJson() const {
  // An ordered object keeps the order of insertion, so the assignments below fix the order of the
  // keys.
  Json json = Json::object();
  json["activeTheme"] = OrvoOsSoundThemes::wireName(activeTheme).toStdString();
  json["settings"] = settings.toJson();
  json["manifestVersion"] = manifestVersion;
  json["themeCount"] = themeCount;
  json["eventCount"] = eventCount;
  json["assetCount"] = assetCount;
  json["packagedBytes"] = packagedBytes;
  json["maximumBytes"] = maximumBytes;
  // Held at zero or above: with a maximum of 200000000, 150000000 packaged bytes leave 50000000
  // and 210000000 leave 0.
  json["budgetRemainingBytes"] = std::max<qint64>(0, maximumBytes - packagedBytes);
  json["resolverReady"] = resolverReady;
  json["playbackBackendReady"] = playbackBackendReady;
  json["verifiedFilteredSink"] = verifiedFilteredSink;
  json["callSuppressed"] = callSuppressed;
  if (lastSuccess) json["lastSuccess"] = lastSuccess->toJson();
  Json list = Json::array();
  for (const OrvoOsSoundFailure& failure : failures) list.push_back(failure.toJson());
  json["failures"] = std::move(list);
  json["pendingCount"] = pendingCount;
  json["essentialTestRunning"] = essentialTestRunning;
  if (essentialTestResult) json["essentialTestResult"] = essentialTestResult->toStdString();
  json["disposed"] = disposed;
  return json;
}

void OrvoOsSoundDiagnostics::recordFailure(const QString& code, qint64 timestampMicros,
                                           std::optional<OrvoOsSoundEvent> event) {
  // Built before the list is touched: an unsafe code throws here, so no old entry is dropped for
  // one that is never added.
  OrvoOsSoundFailure failure(code, event, timestampMicros);
  if (failures_.size() >= kMaximumFailures) failures_.removeFirst();
  failures_.append(std::move(failure));
}

void OrvoOsSoundDiagnostics::recordSuccess(OrvoOsSoundEvent event, qint64 timestampMicros) {
  lastSuccess_ = OrvoOsSoundSuccess{event, timestampMicros};
}

// maximumBytes, resolverReady and verifiedFilteredSink are not set here and keep the defaults of
// the struct.
OrvoOsSoundDiagnosticsSnapshot OrvoOsSoundDiagnostics::snapshot(const EngineValues& v) const {
  OrvoOsSoundDiagnosticsSnapshot s;
  s.activeTheme = v.theme;
  s.settings = v.settings;
  s.manifestVersion = v.manifestVersion;
  s.themeCount = v.themeCount;
  s.eventCount = v.eventCount;
  s.assetCount = v.assetCount;
  s.packagedBytes = v.packagedBytes;
  s.playbackBackendReady = v.playbackBackendReady;
  s.callSuppressed = v.callSuppressed;
  s.lastSuccess = lastSuccess_;
  s.failures = failures_;
  s.pendingCount = v.pendingCount;
  s.essentialTestRunning = v.essentialTestRunning;
  s.essentialTestResult = safeResult(v.essentialTestResult);
  s.disposed = v.disposed;
  return s;
}
