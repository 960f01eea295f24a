/*
 * Checks both ends of the OAuth loopback hand-off. A redirect is validated before it is written to
 * JSON and again before a callback is matched against it, so no callback is compared with a
 * malformed state. Parsing ends in a callback holding either a code or an error, and a refusal
 * leaves as an exception.
 */
#include "app/ports/orvo_browser_oauth.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"

void OrvoBrowserOAuthRedirect::validate() const {
  // \z, unlike $, does not match before a trailing newline. Five digits admit ports up to 99999,
  // so the upper bound is tested apart: 70000 matches here and is refused below.
  static const QRegularExpression address(QStringLiteral("^http://127\\.0\\.0\\.1:([1-9][0-9]{0,4})/callback\\z"));
  static const QRegularExpression statePattern(QStringLiteral("^[A-Za-z0-9_-]{32,128}\\z"));
  // The encoded form is what toJson() writes, so the text checked is the text handed on.
  const QString text = redirectUri_.toString(QUrl::FullyEncoded);
  const QRegularExpressionMatch match = address.match(text);
  if (!match.hasMatch() || match.captured(1).toInt() > 65535 || !statePattern.match(state_).hasMatch()) {
    throw OrvoFormatError(QStringLiteral("Invalid OAuth handoff."));
  }
}

OrvoJson OrvoBrowserOAuthRedirect::toJson() const {
  validate();
  OrvoJson json = OrvoJson::object();
  json["redirectUri"] = orvoJsonText(redirectUri_.toString(QUrl::FullyEncoded));
  json["state"] = orvoJsonText(state_);
  return json;
}

OrvoBrowserOAuthCallback OrvoBrowserOAuthCallback::fromMessage(const OrvoJson& message,
                                                               const OrvoBrowserOAuthRedirect& redirect) {
  redirect.validate();
  const auto refuse = [] { throw OrvoFormatError(QStringLiteral("Invalid OAuth callback.")); };
  // With type and state required, three keys leave room for one more: a message with both code and
  // error has four and is refused.
  if (!message.is_object() || message.size() != 3) refuse();
  const auto text = [&message](const char* key) -> std::optional<QString> {
    const auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    return orvoJsonToQString(found->get<std::string>());
  };
  // A missing or non-string field reads as nullopt, which differs from every string and so is
  // refused here too.
  if (text("type") != QStringLiteral("oauth_callback") || text("state") != redirect.state()) refuse();
  OrvoBrowserOAuthCallback callback;
  callback.state_ = redirect.state();
  if (message.contains("code")) {
    const std::optional<QString> code = text("code");
    // 33 to 126 leaves out the space (32), control characters and everything beyond ASCII. A bad
    // code is refused at once and does not fall through to the error branch.
    if (!code || code->isEmpty() || code->size() > 2048 ||
        !std::all_of(code->begin(), code->end(), [](QChar c) { return c.unicode() >= 33 && c.unicode() <= 126; })) {
      refuse();
    }
    callback.code_ = code;
    return callback;
  }
  static const QStringList errors = {QStringLiteral("access_denied"),
                                     QStringLiteral("invalid_request"),
                                     QStringLiteral("unauthorized_client"),
                                     QStringLiteral("unsupported_response_type"),
                                     QStringLiteral("invalid_scope"),
                                     QStringLiteral("server_error"),
                                     QStringLiteral("temporarily_unavailable")};
  const std::optional<QString> error = text("error");
  // The order matters: error is dereferenced only after it is known to hold a text.
  if (!message.contains("error") || !error || !errors.contains(*error)) refuse();
  callback.error_ = error;
  return callback;
}
