#include "app/account/firebase_callable_rest_client.h"

#include <QtCore/QRegularExpression>

#include "app/account/firebase_http_transport.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

using nlohmann::ordered_json;

namespace {

bool isNonEmptyText(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

}  // namespace

FirebaseCallableRestException::FirebaseCallableRestException(QString code, QString message, int httpStatus,
                                                             ordered_json details)
    : OrvoError(std::move(code), std::move(message)), httpStatus_(httpStatus), details_(std::move(details)) {}

QString FirebaseCallableRestException::typeName() const { return QStringLiteral("FirebaseCallableRestException"); }

QString FirebaseCallableRestException::toString() const {
  return QStringLiteral("FirebaseCallableRestException(") + code() + QStringLiteral(", HTTP ") +
         QString::number(httpStatus_) + QStringLiteral("): ") + message();
}

FirebaseCallableRestException FirebaseCallableRestException::fromReply(const ordered_json& value,
                                                                       const QString& fallback, int httpStatus) {
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
      QString code = QStringLiteral("internal");
      if (isNonEmptyText(*error, "status")) {
        code = orvoJsonToQString((*error)["status"].get<std::string>()).toLower().replace(u'_', u'-');
      }
      QString message = fallback;
      if (isNonEmptyText(*error, "message")) message = orvoJsonToQString((*error)["message"].get<std::string>());
      auto details = error->find("details");
      return FirebaseCallableRestException(code, message, httpStatus,
                                           details == error->end() ? ordered_json(nullptr) : *details);
    }
  }
  return FirebaseCallableRestException(QStringLiteral("internal"), fallback, httpStatus);
}

FirebaseCallableRestClient::FirebaseCallableRestClient(FirebaseProjectConfig config, TokenSource tokenSource,
                                                       std::shared_ptr<FirebaseHttpTransport> http)
    : config_(std::move(config)), tokenSource_(std::move(tokenSource)), http_(std::move(http)) {
  config_.validate(false);
}

FirebaseCallableRestClient::~FirebaseCallableRestClient() = default;

QCoro::Task<ordered_json> FirebaseCallableRestClient::call(QString functionName, ordered_json data,
                                                           std::optional<QString> idToken) {
  static const QRegularExpression namePattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*")));
  const QString name = orvoTrim(functionName);
  if (name.isEmpty() || !namePattern.match(name).hasMatch()) {
    throw OrvoArgumentError(QStringLiteral("functionName"), QStringLiteral("Callable function name is invalid."));
  }
  QString token;
  if (idToken) {
    token = *idToken;
  } else {
    token = co_await tokenSource_();
  }
  token = orvoTrim(token);
  if (token.isEmpty()) throw OrvoStateError(QStringLiteral("Sign in is required to use this Firebase service."));

  FirebaseHttpRequest request;
  request.url = config_.callableEndpoint(name);
  request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
  request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()});
  request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  ordered_json envelope = ordered_json::object();
  envelope["data"] = std::move(data);
  request.body = orvoJsonEncodeBytes(envelope);
  const FirebaseHttpReply reply = co_await http_->post(std::move(request));

  const ordered_json value = orvoJsonParseOrNull(reply.body);
  if (reply.status < 200 || reply.status > 299) {
    throw FirebaseCallableRestException::fromReply(
        value, QStringLiteral("Firebase callable ") + name + QStringLiteral(" failed."), reply.status);
  }
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Firebase callable returned an invalid response."));
  auto error = value.find("error");
  if (error != value.end() && !error->is_null()) {
    throw FirebaseCallableRestException::fromReply(value, QStringLiteral("Firebase callable returned an error."),
                                                   reply.status);
  }
  if (auto result = value.find("result"); result != value.end()) co_return *result;
  if (auto plain = value.find("data"); plain != value.end()) co_return *plain;
  throw OrvoFormatError(QStringLiteral("Firebase callable response contained neither result nor data."));
}
