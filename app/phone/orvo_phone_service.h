// The telephone's number service: the client of the backend's three telephone cloud functions
// (the calling token of the member's number, the search of available US numbers, the claim of one),
// the records they give, and the two US number rules. Every failure reaches the screen as one
// fixed sentence.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/ports/orvo_home_ports.h"

class FirebaseCallableRestException;
class OrvoAuthController;

// A failure whose sentence is meant for the screen.
class OrvoPhoneFailure : public OrvoError {
 public:
  explicit OrvoPhoneFailure(QString message);
  QString typeName() const override;
};

struct OrvoPhoneToken {
  QString token;        // the provider login token; never logged or shown
  QString phoneNumber;  // the member's own number, as the backend writes it
  std::optional<qint64> expiresAtMicros;
  // For logs: the token and the number print as "[redacted]".
  QString toString() const;
};

struct OrvoPhoneNumber {
  QString phoneNumber;
  QString displayNumber;
  QString locality;
  QString region;
  std::optional<double> monthlyCost;
  std::optional<double> upfrontCost;
  QString currency = QStringLiteral("USD");

  // Locality and region, leaving out empty ones, joined by ", ".
  QString location() const;
  static OrvoPhoneNumber fromMap(const nlohmann::ordered_json& entry);
};

struct OrvoPhoneSearch {
  QString searchId;
  QList<OrvoPhoneNumber> numbers;
};

struct OrvoPhoneProfile {
  QString phoneNumber;
  QString status;  // lower case
  bool isActive() const { return status == QStringLiteral("active"); }
};

class OrvoPhoneService : public OrvoPhoneServicePort {
 public:
  // The controller is not owned.
  explicit OrvoPhoneService(OrvoAuthController* authController);

  // The full service behind a port the home holds (null for another implementation).
  static std::shared_ptr<OrvoPhoneService> from(const std::shared_ptr<OrvoPhoneServicePort>& port);

  QCoro::Task<OrvoPhoneToken> getClientToken();
  // Normalises the area code first (no call for an invalid one).
  QCoro::Task<OrvoPhoneSearch> searchNumbers(QString areaCode);
  QCoro::Task<OrvoPhoneProfile> claimNumber(QString phoneNumber, QString searchId);

  // The sentence for a cloud-function error; `action` completes "Dazirer Azizo could not …".
  static QString safeCallableMessage(const FirebaseCallableRestException& error, const QString& action);

 private:
  QCoro::Task<nlohmann::ordered_json> call(QString name, nlohmann::ordered_json data, QString action);

  OrvoAuthController* auth_;
};

// "+1" and ten digits, or "*86" unchanged; fails with OrvoPhoneFailure
// "Enter a valid 10-digit U.S. phone number.".
QString normalizeUsCallNumber(const QString& input);
// Three digits, the first 2 to 9, after an optional leading 1; fails with OrvoPhoneFailure
// "Enter a three-digit U.S. area code (optional leading 1).".
QString normalizeUsAreaCode(const QString& input);
