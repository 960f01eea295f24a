// The home shell's connection to the Zizerod services of the chat backend: one API engine for its
// requests (cancelled by route label and lane) and the performance registry in which the transport
// and its session record start-up and shut-down. Cancelling internet or conqueror work advances a
// generation so late results can be recognised as stale. One transport per signed-in account;
// a closed transport is never reopened.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/account/api/orvo_api_engine.h"

class TrinityPerformanceRegistry;

class OrvoTrinityTransport : public QObject {
  Q_OBJECT

 public:
  // Answers an ID token of the account that was signed in when the transport was made.
  using TokenSource = std::function<QCoro::Task<QString>()>;
  // The current uid, or the empty text when signed out.
  using UidSource = std::function<QString()>;

  static constexpr std::chrono::seconds kRequestDeadline{180};

  // The chat backend's address from the build configuration.
  static QUrl configuredBaseAddress();
  // https, or http on 127.0.0.1 / ::1 only; with a host and without user information.
  static bool isAcceptedAddress(const QUrl& address);

  // An unacceptable address throws OrvoArgumentError "Zizerod requires an HTTPS endpoint.".
  OrvoTrinityTransport(TokenSource tokenSource, UidSource uidSource, QUrl baseAddress = configuredBaseAddress(),
                       OrvoApiRequestPolicy requests = {}, QObject* parent = nullptr);
  ~OrvoTrinityTransport() override;

  void cancelChat();
  void cancelConqueror();
  void cancelInternet();
  void close();

  const TokenSource& tokenSource() const { return tokenSource_; }
  const UidSource& uidSource() const { return uidSource_; }
  const QUrl& baseAddress() const { return baseAddress_; }
  std::chrono::seconds requestDeadline() const { return kRequestDeadline; }
  OrvoApiEngine& engine() { return *engine_; }
  const std::shared_ptr<TrinityPerformanceRegistry>& registry() const { return registry_; }
  bool isClosed() const { return closed_; }
  qint64 internetGeneration() const { return internetGeneration_; }
  qint64 conquerorGeneration() const { return conquerorGeneration_; }

 private:
  TokenSource tokenSource_;
  std::shared_ptr<TrinityPerformanceRegistry> registry_;
  UidSource uidSource_;
  QUrl baseAddress_;
  std::unique_ptr<OrvoApiEngine> engine_;
  bool closed_ = false;
  qint64 internetGeneration_ = 0;
  qint64 conquerorGeneration_ = 0;
};
