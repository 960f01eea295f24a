/*
 * Supplies the detail fields of two tool routes, joins their values into the text that is sent,
 * and words failures for display. The order of the key lists is also the line order of that text,
 * so reordering a list changes what is sent.
 */
#include "app/native/orvo_boost_tool_text.h"

#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"

// Returns a reference to a static list, so callers may hold it; an unlisted route gets the shared
// empty list.
const QStringList& orvoBoostToolDetailFields(const QString& routeId) {
  static const QStringList simulator{
      "bestMoment",      "worstMoment",     "bestFood",       "worstFood",      "bestPerson",     "worstPerson",
      "bestPlace",       "worstPlace",      "greatestEarning", "greatestPayment", "mostGiving",    "mostSelfish",
      "bestAction",      "worstMistake",    "bestWords",      "worstWords",     "bestHabit",      "worstHabit",
      "healthiestDrug",  "worstDrug",       "mainGoal",       "mainProblem",    "mainFear",       "mainJoy",
      "energy",          "sleep",           "confidence",     "baselineWeek",   "constraint",     "nonNegotiable",
      "decisionDensity", "externalPressure"};
  static const QStringList truth{"keyFact", "context", "claim", "sourceEvidence", "contradictions", "confidence", "timeFrame"};
  static const QStringList none;
  if (routeId == QLatin1String("simulator")) return simulator;
  if (routeId == QLatin1String("truth-detector")) return truth;
  return none;
}

QString orvoBoostDetailLabel(const QString& key) {
  QString label;
  label.reserve(key.size() + 4);
  for (const QChar c : key) {
    // The emptiness test keeps a leading capital from getting a space. Capitals in a row are each
    // split, so "keyURL" becomes "key U R L".
    if (c.isUpper() && !label.isEmpty()) label += u' ';
    label += c;
  }
  return label;
}

QString orvoBoostStructuredInput(const QString& routeId, const QString& request, const QHash<QString, QString>& values) {
  QString text;
  if (!request.isEmpty()) text += QStringLiteral("Notes: ") + request + QStringLiteral("\n\n");
  for (const QString& key : orvoBoostToolDetailFields(routeId)) {
    // A key missing from values yields an empty string and still gets its line. Entries whose key
    // is not on the route's list are left out.
    text += key + QStringLiteral(": ") + values.value(key) + u'\n';
  }
  return text;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. A null pointer
// throws nothing and ends at the general sentence, as do network errors of a kind not tested here.
QString orvoBoostFailureMessage(const std::exception_ptr& failure, const QString& label) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const OrvoStateError& error) {
    // The one message returned without the label in front.
    return error.message();
  } catch (const OrvoFormatError& error) {
    return label + QStringLiteral(": ") + error.message();
  } catch (const OrvoChatHttpError& error) {
    // Before its base: the service's own sentence for an error status.
    return label + QStringLiteral(": ") + error.message();
  } catch (const OrvoNetworkError& error) {
    if (error.kind() == OrvoNetworkError::Kind::Timeout) return label + QStringLiteral(" timed out. Please try again.");
    if (error.kind() == OrvoNetworkError::Kind::Network) {
      return label + QStringLiteral(" could not connect to the service. Check the phone\u2019s connection and try again.");
    }
  } catch (...) {
  }
  return label + QStringLiteral(" could not complete this request.");
}
