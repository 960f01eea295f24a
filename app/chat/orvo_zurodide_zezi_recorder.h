// Keeps the answers of the three home personas as Zurodide Zezi verses: one cloud record per
// answer, named by the account and the send's own request id, so a repeated record replaces
// rather than doubles.
#pragma once

#include <QtCore/QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

class OrvoZurodideZeziRecorder {
 public:
  // (uid, function name, data): the account controller's callAuthenticatedForUid.
  using CallForUid = std::function<QCoro::Task<OrvoJson>(QString uid, QString name, OrvoJson data)>;

  explicit OrvoZurodideZeziRecorder(CallForUid callForUid);

  // Completes when the answer is recorded or needs no record (another channel, an empty answer).
  // Fails with the state error "Sign in before recording this response." without a uid or request
  // id; the cloud caller's failures pass through.
  QCoro::Task<void> recordConversation(QString channel, QString uid, QString requestId, QString answer);

  // The channel as recorded: trimmed, lower case, the first "living " removed.
  static QString normalizedChannel(const QString& channel);

 private:
  CallForUid callForUid_;
};
