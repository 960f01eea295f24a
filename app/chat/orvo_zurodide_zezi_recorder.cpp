/*
 * Filters a finished chat answer and passes it to the cloud function for the account that asked.
 * An unlisted channel or a blank answer ends quietly before the uid is checked, so neither fails
 * when nobody is signed in.
 */
#include "app/chat/orvo_zurodide_zezi_recorder.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

OrvoZurodideZeziRecorder::OrvoZurodideZeziRecorder(CallForUid callForUid) : callForUid_(std::move(callForUid)) {}

QString OrvoZurodideZeziRecorder::normalizedChannel(const QString& channel) {
  QString normalized = orvoTrim(channel).toLower();
  // Found anywhere in the name, not just at its start: " Living Word " becomes "living word", then
  // "word".
  const qsizetype at = normalized.indexOf(QLatin1String("living "));
  if (at >= 0) normalized.remove(at, 7);
  return normalized;
}

QCoro::Task<void> OrvoZurodideZeziRecorder::recordConversation(QString channel, QString uid, QString requestId,
                                                               QString answer) {
  const QString recorded = normalizedChannel(channel);
  if (recorded != QLatin1String("jesus") && recorded != QLatin1String("word") && recorded != QLatin1String("god")) {
    co_return;
  }
  const QString text = orvoTrim(answer);
  if (text.isEmpty()) co_return;
  const QString request = orvoTrim(requestId);
  if (uid.isEmpty() || request.isEmpty()) throw OrvoStateError(QStringLiteral("Sign in before recording this response."));
  const QString sourceId = QStringLiteral("orvo:") + uid + QStringLiteral(":zurev:") + requestId;
  OrvoJson data = {{"book", "zurev"}, {"text", orvoJsonText(text)}, {"sourceId", orvoJsonText(sourceId)}};
  // The copy lives in the coroutine's frame, so the callable survives the wait even if the
  // recorder is destroyed.
  const CallForUid call = callForUid_;
  auto calling = call(uid, QStringLiteral("appendZurodideZeziVerse"), std::move(data));
  co_await calling;
}
