/*
 * Masks sensitive parts of messages and URLs before printing; orvoLog passes no secret list, so
 * its messages are masked by the patterns in orvoRedactText alone, and the module name is printed
 * as given.
 */
#include "app/common/orvo_log.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

QString orvoLogPrefix(const char* module) { return QStringLiteral("[ORVO %1] ").arg(QString::fromUtf8(module)); }

void orvoLog(const char* module, const QString& message) {
  qDebug().noquote() << orvoLogPrefix(module) + orvoRedactText(message);
}

QString orvoRedactUrl(const QUrl& url) {
  QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
  // The query was dropped above, so this marker still shows that there was one.
  if (url.hasQuery()) text += QStringLiteral("?") + QString::fromLatin1(kOrvoRedacted);
  return text;
}

QString orvoRedactText(const QString& text, const QStringList& secrets) {
  QString out = text;
  for (const QString& secret : secrets) {
    // Replacing an empty string would insert the marker between all characters.
    if (!secret.isEmpty()) out.replace(secret, QString::fromLatin1(kOrvoRedacted));
  }
  static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',]+"),
                                         QRegularExpression::CaseInsensitiveOption);
  out.replace(bearer, QStringLiteral("\\1[redacted]"));
  // URL queries: everything from "?" to the next white space or quote.
  static const QRegularExpression query(QStringLiteral("(https?://[^\\s\"'?#]*)\\?[^\\s\"']*"),
                                        QRegularExpression::CaseInsensitiveOption);
  out.replace(query, QStringLiteral("\\1?[redacted]"));
  static const QRegularExpression pairs(
      QStringLiteral("\\b((?:api[_-]?)?key|[a-z_]*token|password|secret|code)=[^\\s&\"',]+"),
      QRegularExpression::CaseInsensitiveOption);
  // "token=abc&x=1" becomes "token=[redacted]&x=1"; a value already masked stays the same.
  out.replace(pairs, QStringLiteral("\\1=[redacted]"));
  return out;
}
