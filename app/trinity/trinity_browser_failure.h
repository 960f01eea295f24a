// The failures of a remote browser session: a code from the browser host and the one sentence
// the user sees for it. Every browser request, stream and cart operation reports through it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <exception>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

class TrinityBrowserFailure : public OrvoStateError {
 public:
  // The failure of a code; a code the table does not list becomes "unknown".
  static TrinityBrowserFailure fromCode(const QString& code);
  // From the body of an error reply: exactly {"error":{"code":text}} in at most 65,536 bytes of
  // valid UTF-8, else "unknown".
  static TrinityBrowserFailure fromHttp(const QByteArray& body);
  // From a decoded stream "error" message: exactly "type" and "code" (text), else "unknown".
  static TrinityBrowserFailure fromStream(const OrvoJson& message);
  // A browser failure stays as it is; anything else becomes "unknown" (its text could name an
  // address or a token, so it is never shown).
  static TrinityBrowserFailure sanitize(const std::exception_ptr& error);
  // The general browser's wording of a sentence written for the Walmart browser.
  static QString generalBrowserText(const QString& message);
  // True for the codes the table names.
  static bool isKnownCode(const QString& code);

  // The host's code ("capacity_reached", "unknown", ...), not the base class's "state".
  const QString& code() const noexcept { return code_; }
  QString typeName() const override;

 private:
  TrinityBrowserFailure(QString code, QString message);
  QString code_;
};
