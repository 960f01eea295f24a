// The nine-phase report pipeline: one request developed phase by phase across three providers,
// each phase improving the report before it, then a master report over all nine. The pipeline
// does no networking; the caller's phase call carries each prompt. A run is ten calls strictly in
// sequence whose prompts depend only on the request and the replies before them, so a caller that
// replays recorded replies by position gets the same prompts again.
#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include "app/chat/orvo_render_chat_client.h"
#include "app/ports/orvo_native_input_adapters.h"

// The provider of phase 1 to 10 ("openai", "gemini", "grok" in turn; the master is "openai").
QString orvoBoostPipelineProvider(int phase);

// Fails, before any call, with OrvoFormatError "A complete nine-phase request is required." for an
// unknown program, anything but nine distinct phase ids or a blank request; with OrvoStateError
// "Phase <n> returned no report." or "The master report returned no report." for a blank reply.
// Failures of the call and of the callbacks pass through unchanged. Nothing is retried.
QCoro::Task<OrvoNativeReportOutput> runOrvoBoostPipeline(OrvoBoostPhaseCall call, OrvoNativeReportRequest request);

// The home's report-pipeline operation: a new chat client over `idTokens`, the pipeline sending
// each prompt unchanged through it, the client closed afterwards. Never raises: any failure of the
// run answers "The connected 3D pipeline could not complete every report.".
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeReportOutput>> orvoRunConnectedReportPipeline(
    OrvoRenderChatClient::TokenProvider idTokens, OrvoRenderChatOptions options, OrvoNativeReportRequest request);
