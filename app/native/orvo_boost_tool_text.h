// The text a Boost tool sends when it has detail fields, and the sentence shown for each kind of
// failure of a tool call (the home's tool operation words its failures with it).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <exception>

// The detail field keys of a route, in order: 32 for "simulator", 7 for "truth-detector", none
// for the others.
const QStringList& orvoBoostToolDetailFields(const QString& routeId);
// A key with a space before every capital letter: "bestMoment" is "best Moment".
QString orvoBoostDetailLabel(const QString& key);
// "Notes: <request>" and a blank line when there is a request, then one "<key>: <value>" line per
// key of the route, every key written, an empty value too.
QString orvoBoostStructuredInput(const QString& routeId, const QString& request, const QHash<QString, QString>& values);
// The sentence for a failed tool call, by the failure's kind: a refusal's own sentence, "<label>:
// <message>" for refused or malformed data and for an error status of the service, then the
// time-out, the connection and the catch-all sentences.
QString orvoBoostFailureMessage(const std::exception_ptr& failure, const QString& label);
