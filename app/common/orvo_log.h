// Debug log lines: "[ORVO <module>] <message>", and redaction so tokens, keys, passwords and URL
// queries print as "[redacted]".
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QUrl;

inline constexpr const char* kOrvoRedacted = "[redacted]";

// Writes one debug line "[ORVO module] message" (message is redacted with orvoRedactText first).
void orvoLog(const char* module, const QString& message);
// The prefix "[ORVO module] ".
QString orvoLogPrefix(const char* module);

// The URL without its query, fragment and user info; a query shows as "?[redacted]".
QString orvoRedactUrl(const QUrl& url);
// Replaces every listed secret and every "Bearer x", "key=x", "token=x", "password=x",
// "access_token=x" … value and URL query inside text by "[redacted]".
QString orvoRedactText(const QString& text, const QStringList& secrets = {});
