// The OAuth loopback hand-off through the remote browser: the giving program listens on a
// loopback port, opens the browser with the redirect and its state, and gets the provider's answer
// back as the callback the browser host caught.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <optional>

#include "app/common/orvo_json.h"

class OrvoBrowserOAuthRedirect {
 public:
  OrvoBrowserOAuthRedirect(QUrl redirectUri, QString state) : redirectUri_(std::move(redirectUri)), state_(std::move(state)) {}
  const QUrl& redirectUri() const { return redirectUri_; }
  const QString& state() const { return state_; }
  // http://127.0.0.1:<port 1..65535>/callback and a state of 32..128 of [A-Za-z0-9_-]; else throws
  // OrvoFormatError "Invalid OAuth handoff.".
  void validate() const;
  // {"redirectUri", "state"}, validated first.
  OrvoJson toJson() const;

 private:
  QUrl redirectUri_;
  QString state_;
};

class OrvoBrowserOAuthCallback {
 public:
  // A stream message of exactly "type" ("oauth_callback"), "state" (the redirect's) and either a
  // "code" (1..2,048 printable ASCII characters) or an "error" among the seven authorization error
  // codes; else throws OrvoFormatError "Invalid OAuth callback." (or the redirect's own failure).
  static OrvoBrowserOAuthCallback fromMessage(const OrvoJson& message, const OrvoBrowserOAuthRedirect& redirect);

  const std::optional<QString>& code() const { return code_; }
  const std::optional<QString>& error() const { return error_; }
  const QString& state() const { return state_; }

 private:
  OrvoBrowserOAuthCallback() = default;
  std::optional<QString> code_;
  std::optional<QString> error_;
  QString state_;
};
