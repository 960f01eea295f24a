/*
 * Turns requests for a calling token, a number search or a number claim into authenticated
 * cloud-function calls, and their JSON replies into records. Each request goes through call(),
 * which changes callable and sign-in state errors into a sentence for the screen. requireMap()
 * then refuses a reply that is not an object, while the field readers treat a missing or oddly
 * typed value as empty. The service keeps no state between requests except the controller pointer,
 * which must stay valid while it is used.
 */
#include "app/phone/orvo_phone_service.h"

#include <QtCore/QRegularExpression>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"

using Json = nlohmann::ordered_json;

namespace {

const char kInvalidReply[] = "The phone service returned an invalid reply.";
const char kSignInAgain[] = "Sign in again to use Dazirer Azizo securely.";

// The value's text form with surrounding blanks removed; empty when missing or not a scalar.
QString phoneText(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end()) return {};
  const Json& value = *found;
  if (value.is_string()) return orvoTrim(QString::fromStdString(value.get<std::string>()));
  if (value.is_boolean() || value.is_number()) return orvoTrim(QString::fromStdString(value.dump()));
  return {};
}

// Takes a JSON number or a number written as text, so 1.5 and " 1.50 " both give 1.5. Missing,
// boolean, unreadable and non-finite values give no cost rather than zero, which would read as
// free.
std::optional<double> phoneCost(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  if (found->is_number()) {
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  }
  bool ok = false;
  const double value = phoneText(map, key).toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Returns the same object it was given, not a copy. Callers therefore keep the reply in a named
// local for as long as they read the map.
const Json& requireMap(const Json& reply) {
  if (!reply.is_object()) throw OrvoPhoneFailure(QString::fromUtf8(kInvalidReply));
  return reply;
}

QString digitsOnly(const QString& input) {
  // ASCII digits only: a digit of another script never reaches a dialled number.
  static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
  // For example "+1 (212) 555-0100" becomes "12125550100"; the plus sign goes too, so the callers
  // put it back.
  return QString(input).remove(nonDigit);
}

}  // namespace

OrvoPhoneFailure::OrvoPhoneFailure(QString message) : OrvoError(QStringLiteral("phone"), std::move(message)) {}

QString OrvoPhoneFailure::typeName() const { return QStringLiteral("OrvoPhoneFailure"); }

QString OrvoPhoneToken::toString() const {
  // Both %1 places take the first argument, so the token and the number are replaced together and
  // neither value is passed to the formatter.
  return QStringLiteral("OrvoPhoneToken(token: %1, phoneNumber: %1, expiresAt: %2)")
      .arg(QString::fromLatin1(kOrvoRedacted),
           expiresAtMicros ? orvoIso8601Utc(*expiresAtMicros) : QStringLiteral("none"));
}

QString OrvoPhoneNumber::location() const {
  QStringList parts;
  if (!locality.isEmpty()) parts << locality;
  if (!region.isEmpty()) parts << region;
  return parts.join(QStringLiteral(", "));
}

// Anything but an object gives a record with an empty phoneNumber, the mark by which
// searchNumbers() leaves an entry out.
OrvoPhoneNumber OrvoPhoneNumber::fromMap(const Json& entry) {
  OrvoPhoneNumber number;
  if (!entry.is_object()) return number;
  number.phoneNumber = phoneText(entry, "phoneNumber");
  number.displayNumber = phoneText(entry, "displayNumber");
  number.locality = phoneText(entry, "locality");
  number.region = phoneText(entry, "region");
  number.monthlyCost = phoneCost(entry, "monthlyCost");
  number.upfrontCost = phoneCost(entry, "upfrontCost");
  // Only a missing key keeps the default "USD"; a key that holds null makes the currency empty.
  if (entry.contains("currency")) number.currency = phoneText(entry, "currency").toUpper();
  return number;
}

OrvoPhoneService::OrvoPhoneService(OrvoAuthController* authController) : auth_(authController) {}

std::shared_ptr<OrvoPhoneService> OrvoPhoneService::from(const std::shared_ptr<OrvoPhoneServicePort>& port) {
  return std::dynamic_pointer_cast<OrvoPhoneService>(port);
}

// The backend's own words are shown only for permission-denied and the listed codes; the rest get
// fixed sentences, so internal details stay off the screen. With the action "reserve that number",
// a not-found error with a blank message ends "could not reserve that number.", and an internal
// error ends "could not reserve that number securely. Please try again."
QString OrvoPhoneService::safeCallableMessage(const FirebaseCallableRestException& error, const QString& action) {
  const QString code = error.code().toLower();
  const QString message = orvoTrim(error.message());
  if (code == QStringLiteral("unauthenticated")) return QString::fromUtf8(kSignInAgain);
  if (code == QStringLiteral("permission-denied")) {
    return message.isEmpty() ? QStringLiteral("Dazirer Azizo access is not active for this account.") : message;
  }
  static const QStringList shownAsSent = {QStringLiteral("invalid-argument"), QStringLiteral("failed-precondition"),
                                          QStringLiteral("not-found"), QStringLiteral("already-exists"),
                                          QStringLiteral("resource-exhausted")};
  if (shownAsSent.contains(code)) {
    return message.isEmpty() ? QStringLiteral("Dazirer Azizo could not %1.").arg(action) : message;
  }
  if (code == QStringLiteral("deadline-exceeded") || code == QStringLiteral("unavailable")) {
    return QStringLiteral("Dazirer Azizo is temporarily unavailable. Please try again.");
  }
  return QStringLiteral("Dazirer Azizo could not %1 securely. Please try again.").arg(action);
}

// The arguments are taken by value because the coroutine still reads action after the wait.
// Exceptions other than the two caught here pass to the awaiting caller unchanged.
QCoro::Task<Json> OrvoPhoneService::call(QString name, Json data, QString action) {
  if (!auth_) throw OrvoPhoneFailure(QString::fromUtf8(kSignInAgain));
  try {
    Json reply = co_await auth_->callAuthenticated(name, std::move(data));
    co_return reply;
  } catch (const FirebaseCallableRestException& error) {
    throw OrvoPhoneFailure(safeCallableMessage(error, action));
  } catch (const OrvoStateError&) {
    throw OrvoPhoneFailure(QString::fromUtf8(kSignInAgain));
  }
}

QCoro::Task<OrvoPhoneToken> OrvoPhoneService::getClientToken() {
  const Json reply = co_await call(QStringLiteral("getQuorrelClientToken"), Json::object(),
                                   QStringLiteral("prepare Dazirer Azizo"));
  const Json& map = requireMap(reply);
  OrvoPhoneToken token;
  token.token = phoneText(map, "token");
  token.phoneNumber = phoneText(map, "phoneNumber");
  // Both values are needed: the voice service logs in with the token and gives the number as the
  // caller's own in invitations and answers.
  if (token.token.isEmpty() || token.phoneNumber.isEmpty()) {
    throw OrvoPhoneFailure(QStringLiteral("Your ORVO number is not ready for calls."));
  }
  token.expiresAtMicros = orvoParseIso8601(phoneText(map, "expiresAt"));
  co_return token;
}

QCoro::Task<OrvoPhoneSearch> OrvoPhoneService::searchNumbers(QString areaCode) {
  const QString code = normalizeUsAreaCode(areaCode);
  Json data = Json::object();
  data["areaCode"] = code.toStdString();
  data["limit"] = 20;
  const Json reply = co_await call(QStringLiteral("searchQuorrelNumbers"), std::move(data),
                                   QStringLiteral("search for a number"));
  const Json& map = requireMap(reply);
  OrvoPhoneSearch search;
  search.searchId = phoneText(map, "searchId");
  const auto numbers = map.find("numbers");
  // A missing or wrongly typed list counts as no results, not as a failure.
  if (numbers != map.end() && numbers->is_array()) {
    for (const Json& entry : *numbers) {
      if (!entry.is_object()) continue;
      OrvoPhoneNumber number = OrvoPhoneNumber::fromMap(entry);
      // An entry without a number could not be claimed, so it is dropped and the others are kept.
      if (!number.phoneNumber.isEmpty()) search.numbers.append(std::move(number));
    }
  }
  co_return search;
}

QCoro::Task<OrvoPhoneProfile> OrvoPhoneService::claimNumber(QString phoneNumber, QString searchId) {
  Json data = Json::object();
  data["searchId"] = searchId.toStdString();
  data["phoneNumber"] = phoneNumber.toStdString();
  const Json reply = co_await call(QStringLiteral("claimQuorrelNumber"), std::move(data),
                                   QStringLiteral("reserve that number"));
  const Json& map = requireMap(reply);
  OrvoPhoneProfile profile;
  // The fallbacks apply to missing keys only; a key holding null gives empty text. Without a
  // status the claim counts as "processing", so isActive() stays false.
  profile.phoneNumber = map.contains("phoneNumber") ? phoneText(map, "phoneNumber") : orvoTrim(phoneNumber);
  profile.status = map.contains("status") ? phoneText(map, "status").toLower() : QStringLiteral("processing");
  co_return profile;
}

// "212-555-0100" and "1 212 555 0100" both give "+12125550100". Nine digits, or eleven that start
// with 2, fail. The voicemail code must match exactly: " *86" with a blank is reduced to "86" and
// fails.
QString normalizeUsCallNumber(const QString& input) {
  if (input == QStringLiteral("*86")) return input;  // voicemail
  const QString digits = digitsOnly(input);
  if (digits.size() == 10) return QStringLiteral("+1") + digits;
  if (digits.size() == 11 && digits.startsWith(QLatin1Char('1'))) return QStringLiteral("+") + digits;
  throw OrvoPhoneFailure(QStringLiteral("Enter a valid 10-digit U.S. phone number."));
}

QString normalizeUsAreaCode(const QString& input) {
  QString digits = digitsOnly(input);
  // The leading 1 goes only when four digits are present: "1212" gives "212", while "112" keeps
  // its 1 and fails the pattern below.
  if (digits.size() == 4 && digits.startsWith(QLatin1Char('1'))) digits.remove(0, 1);
  static const QRegularExpression areaCode(QRegularExpression::anchoredPattern(QStringLiteral("[2-9][0-9]{2}")));
  if (!areaCode.match(digits).hasMatch()) {
    throw OrvoPhoneFailure(QStringLiteral("Enter a three-digit U.S. area code (optional leading 1)."));
  }
  return digits;
}
