/*
 * Reduces failures from several sources to one exception type that pairs a code with a fixed
 * sentence. A table, built on first use and constant afterwards, maps codes to sentences. The HTTP
 * and stream readers insist on a strict JSON shape, take nothing but the code from it and hand
 * that to the table lookup, so words sent by the host do not reach the user. A caught exception
 * passes through unchanged only if it already has this type. Rewording for the general browser
 * works on a finished sentence and does not use the table.
 */
#include "app/trinity/trinity_browser_failure.h"

#include <QtCore/QHash>
#include <QtCore/QUtf8StringView>
#include <nlohmann/json.hpp>

namespace {

const QString kUnknownCode = QStringLiteral("unknown");
// Compared before the UTF-8 scan and the parse, so neither runs on a larger body.
constexpr qsizetype kMaxErrorBodyBytes = 65536;

const QString& unknownText() {
  static const QString text = QStringLiteral(
      "We could not verify the browser response. Close and open again; uncertain inputs are not replayed.");
  return text;
}

const QHash<QString, QString>& failureTexts() {
  static const QHash<QString, QString> texts = [] {
    QHash<QString, QString> table;
    // Codes listed together share one sentence. QHash::insert replaces an existing value, so a
    // code entered in two groups would keep the later sentence.
    const auto add = [&table](std::initializer_list<const char*> codes, const QString& text) {
      for (const char* code : codes) table.insert(QString::fromLatin1(code), text);
    };
    add({"page_load_timeout"}, QStringLiteral("This page is taking too long to load. Try again or open another website."));
    add({"content_blocked"}, QStringLiteral("This address cannot be opened. Try another website."));
    add({"content_filter_unavailable", "content_check_unavailable"},
        QStringLiteral("This page could not be displayed. Try opening it again."));
    add({"capacity_reached", "already_attached", "cart_capacity_reached"},
        QStringLiteral("Walmart browser is busy. Close this browser and try opening it later."));
    add({"session_expired", "checkout_review_expired"},
        QStringLiteral("This session expired. Open Walmart again and review your current checkout."));
    add({"device_identity_unavailable"},
        QStringLiteral("Device verification is unavailable. Close this browser and verify this device before opening "
                       "it again."));
    add({"identity_changed", "unauthorized"},
        QStringLiteral("Signed-in account changed or needs verification. Close this browser and sign in again."));
    add({"browser_unavailable", "session_unavailable", "login_state_unavailable", "frame_unavailable",
         "frame_capture_timeout", "frame_capture_failed", "frame_payload_invalid", "frame_cdp_attach_failed",
         "frame_cdp_send_failed", "frame_surface_unavailable", "frame_origin_changed", "frame_state_changed",
         "frame_cleanup_failed", "frame_browser_disconnected", "frame_page_closed", "frame_page_crashed",
         "frame_cdp_session_closed", "frame_cdp_target_closed", "checkout_review_unavailable",
         "checkout_review_changed", "cart_unavailable"},
        QStringLiteral("Walmart browser is unavailable. Close and open it again, or use the native browser."));
    add({"cart_offer_changed"},
        QStringLiteral("The selected Walmart offer changed. Read the item again before changing the cart."));
    add({"cart_operation_conflict", "cart_operation_uncertain", "cart_reconciliation_required"},
        QStringLiteral("The cart change was not verified. Check the current cart before another change; uncertain "
                       "actions are not repeated."));
    add({"disconnected"}, QStringLiteral("Browser disconnected. Close and open again; uncertain inputs are not replayed."));
    add({"unknown"}, unknownText());
    return table;
  }();
  return texts;
}

}  // namespace

TrinityBrowserFailure::TrinityBrowserFailure(QString code, QString message)
    : OrvoStateError(std::move(message)), code_(std::move(code)) {}

QString TrinityBrowserFailure::typeName() const { return QStringLiteral("TrinityBrowserFailure"); }

bool TrinityBrowserFailure::isKnownCode(const QString& code) { return failureTexts().contains(code); }

TrinityBrowserFailure TrinityBrowserFailure::fromCode(const QString& code) {
  const auto found = failureTexts().constFind(code);
  // An unlisted code is replaced along with its text, so code() gives a listed code whatever the
  // host sent. Both calls return the same static table, which makes the iterator comparison valid.
  if (found == failureTexts().constEnd()) return TrinityBrowserFailure(kUnknownCode, unknownText());
  return TrinityBrowserFailure(code, found.value());
}

TrinityBrowserFailure TrinityBrowserFailure::fromHttp(const QByteArray& body) {
  if (body.size() > kMaxErrorBodyBytes || !QUtf8StringView(body).isValidUtf8()) return fromCode(kUnknownCode);
  const OrvoJson value = orvoJsonParseOrNull(body);
  // The exact member counts refuse a body with anything extra:
  // {"error":{"code":"disconnected"},"id":1} has two members and becomes "unknown".
  if (!value.is_object() || value.size() != 1) return fromCode(kUnknownCode);
  const auto error = value.find("error");
  if (error == value.end() || !error->is_object() || error->size() != 1) return fromCode(kUnknownCode);
  const auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return fromCode(kUnknownCode);
  return fromCode(orvoJsonToQString(code->get_ref<const std::string&>()));
}

TrinityBrowserFailure TrinityBrowserFailure::fromStream(const OrvoJson& message) {
  // Two members with both names present leave no room for a third. The value of "type" is not
  // looked at here.
  if (!message.is_object() || message.size() != 2 || !message.contains("type")) return fromCode(kUnknownCode);
  const auto code = message.find("code");
  if (code == message.end() || !code->is_string()) return fromCode(kUnknownCode);
  return fromCode(orvoJsonToQString(code->get_ref<const std::string&>()));
}

TrinityBrowserFailure TrinityBrowserFailure::sanitize(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the type held by an exception_ptr is found. A null pointer must not be
    // rethrown, so it skips the throw and ends as "unknown".
    if (error) std::rethrow_exception(error);
  } catch (const TrinityBrowserFailure& failure) {
    return failure;
  } catch (...) {
  }
  return fromCode(kUnknownCode);
}

QString TrinityBrowserFailure::generalBrowserText(const QString& message) {
  QString text = message;
  // The longer phrases must go before the bare name. "Walmart browser is busy" becomes "Browser is
  // busy"; with the last replacement first it would read "website browser is busy".
  text.replace(QStringLiteral("Walmart browser"), QStringLiteral("Browser"));
  text.replace(QStringLiteral("Open Walmart"), QStringLiteral("Open the browser"));
  text.replace(QStringLiteral("Walmart"), QStringLiteral("website"));
  return text;
}
