/*
 * Runs a report request through nine provider calls and a tenth for the master report, one after
 * another. Each phase prompt carries only the report just before it, while the master prompt
 * carries all nine, and a callback is awaited before the next call starts. The connected variant
 * supplies a chat client as the call, turns the outcome into a result value and closes the client
 * on both paths.
 */
#include "app/native/orvo_boost_pipeline.h"

#include <QtCore/QSet>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int kPhases = 9;
const char kSchema[] = "orvo.private-three-d.v1";

// The set drops duplicates, so nine ids with one repeated give a set of eight and are refused. The
// ids must be complete here because the run later indexes them by phase without a check.
bool completeRequest(const OrvoNativeReportRequest& request) {
  static const QStringList programs{QStringLiteral("boost-3d"), QStringLiteral("ministry"), QStringLiteral("app-3d")};
  const QStringList& ids = request.phaseIds;
  return programs.contains(request.program) && ids.size() == kPhases &&
         QSet<QString>(ids.begin(), ids.end()).size() == kPhases && !orvoTrim(request.request).isEmpty();
}

OrvoJson promptHead(const OrvoNativeReportRequest& request, int phase) {
  OrvoJson prompt = OrvoJson::object();
  prompt["schema"] = kSchema;
  prompt["program"] = orvoJsonText(request.program);
  prompt["phase"] = phase;
  prompt["request"] = orvoJsonText(request.request);
  return prompt;
}

}  // namespace

// Phases 1, 4 and 7 go to the first provider, 2, 5 and 8 to the second, 3, 6 and 9 to the third.
// The phase must be at least 1, since 0 would give index −1.
QString orvoBoostPipelineProvider(int phase) {
  static const QStringList providers{QStringLiteral("openai"), QStringLiteral("gemini"), QStringLiteral("grok")};
  if (phase > kPhases) return providers.first();
  return providers[(phase - 1) % providers.size()];
}

// The parameters are taken by value because the coroutine frame must own them across every
// suspension; references could dangle while a reply is pending.
QCoro::Task<OrvoNativeReportOutput> runOrvoBoostPipeline(OrvoBoostPhaseCall call, OrvoNativeReportRequest request) {
  if (!completeRequest(request)) throw OrvoFormatError(QStringLiteral("A complete nine-phase request is required."));
  const OrvoBoostEndpoint endpoint =
      request.program == QLatin1String("ministry") ? OrvoBoostEndpoint::ministry3d : OrvoBoostEndpoint::boost3d;
  OrvoNativeReportOutput output;
  OrvoJson reports = OrvoJson::array();
  for (int phase = 1; phase <= kPhases; ++phase) {
    OrvoJson prompt = promptHead(request, phase);
    // Absent in phase 1. It holds the trimmed reply, not the raw one.
    if (!output.phases.isEmpty()) prompt["previousReport"] = orvoJsonText(output.phases.last().second);
    const QString provider = orvoBoostPipelineProvider(phase);
    const QString text = QString::fromUtf8(orvoJsonEncodeBytes(prompt));
    // The task is a named local so that it stays alive in the frame while it is awaited.
    auto sending = call(endpoint, provider, text);
    const QString reply = orvoTrim(co_await sending);
    if (reply.isEmpty()) throw OrvoStateError(QStringLiteral("Phase %1 returned no report.").arg(phase));
    const QString id = request.phaseIds[phase - 1];
    // The report is recorded before the callback runs. If the callback throws, the run ends there
    // and no further provider is called.
    output.phases.append({id, reply});
    reports.push_back(orvoJsonText(reply));
    if (request.onPhase) {
      auto handing = request.onPhase(id, reply);
      co_await handing;
    }
  }
  // The master prompt is numbered phase 10 and has a reports array in phase order instead of
  // previousReport.
  OrvoJson prompt = promptHead(request, kPhases + 1);
  prompt["reports"] = std::move(reports);
  const QString provider = orvoBoostPipelineProvider(kPhases + 1);
  const QString text = QString::fromUtf8(orvoJsonEncodeBytes(prompt));
  auto sending = call(endpoint, provider, text);
  output.master = orvoTrim(co_await sending);
  if (output.master.isEmpty()) throw OrvoStateError(QStringLiteral("The master report returned no report."));
  if (request.onMaster) {
    const QString master = output.master;
    auto handing = request.onMaster(master);
    co_await handing;
  }
  co_return output;
}

QCoro::Task<OrvoNativeAdapterResult<OrvoNativeReportOutput>> orvoRunConnectedReportPipeline(
    OrvoRenderChatClient::TokenProvider idTokens, OrvoRenderChatOptions options, OrvoNativeReportRequest request) {
  using Result = OrvoNativeAdapterResult<OrvoNativeReportOutput>;
  // Copied first because request is moved into the pipeline below and the failure log still needs
  // the program name.
  const QString program = request.program;
  OrvoRenderChatClient client(std::move(idTokens), std::move(options));
  OrvoRenderChatClient* sender = &client;
  const OrvoBoostPhaseCall call = [sender](OrvoBoostEndpoint endpoint, QString provider, QString prompt) {
    // The phase call takes provider then prompt, but sendThreeD takes prompt then provider. Both
    // are strings, so a mix-up would still compile.
    return sender->sendThreeD(endpoint, std::move(prompt), std::move(provider));
  };
  Result answer;
  try {
    auto running = runOrvoBoostPipeline(call, std::move(request));
    OrvoNativeReportOutput output = co_await running;
    answer = Result::success(QStringLiteral("All nine reports and the master report are ready and saved."), std::move(output));
  } catch (...) {
    // Only the type of the failure is logged, not its message.
    orvoLog("Native", QStringLiteral("[Boost/") + program + QStringLiteral("] ") + orvoFailureTypeName(std::current_exception()));
    answer = Result::failed(QStringLiteral("The connected 3D pipeline could not complete every report."));
  }
  // Reached after success and failure alike, because the catch stores its answer instead of
  // returning.
  client.close();
  co_return answer;
}
