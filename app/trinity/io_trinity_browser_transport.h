// The cloud transport: every request and the stream upgrade carry a device proof, and the stream
// lives on a lease that is renewed on the stream itself every half proof lifetime; a lease that
// lapses, a renewal that fails or a confirmation that does not match closes the socket with 1008.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/trinity/browser_device_proof.h"
#include "app/trinity/trinity_browser_wire.h"

class IoTrinityBrowserTransport : public TrinityBrowserWireTransport {
 public:
  using TokenFunction = std::function<QCoro::Task<QString>()>;
  struct Options {
    // The HTTP client's trust; the platform's default when none.
    std::optional<QSslConfiguration> ssl;
    // By default the device authorizer over the platform signer.
    std::shared_ptr<BrowserRequestAuthorizer> deviceAuthorization;
    // A fresh token for each renewal; the stream's own token when none.
    TokenFunction tokenForRenewal;
    OrvoClock* clock = nullptr;
    orvo::engine::MessengerEnd* messenger = nullptr;  // where the default signer asks
  };
  explicit IoTrinityBrowserTransport(Options options);
  ~IoTrinityBrowserTransport() override;

  QCoro::Task<std::shared_ptr<TrinityBrowserStream>> connect(QUrl address, QString idToken) override;
  QCoro::Task<OrvoJson> request(QByteArray method, QUrl address, QString idToken,
                                std::optional<OrvoJson> body = std::nullopt) override;
  void send(const OrvoJson& message) override;

  // The lease the stream lives on (tests read it).
  const std::optional<BrowserDeviceGrant>& currentGrant() const { return current_; }
  const std::optional<BrowserDeviceGrant>& pendingGrant() const { return pending_; }

 protected:
  bool consumeText(const QString& text) override;
  bool mayForward() override;
  void streamStopped() override;
  void closing() override;

 private:
  void armLease(BrowserDeviceGrant grant);
  void cancelLease();
  QCoro::Task<void> renew();

  std::shared_ptr<BrowserRequestAuthorizer> authorizer_;
  TokenFunction tokenForRenewal_;
  std::optional<BrowserDeviceGrant> current_;
  std::optional<BrowserDeviceGrant> pending_;
  quint64 leaseGeneration_ = 0;
  OrvoClock::TimerId renewalTimer_ = 0;
  OrvoClock::TimerId expiryTimer_ = 0;
  QUrl streamAddress_;
  QString streamToken_;
};

// The cloud transport with the platform signer, as the session controller makes it.
std::shared_ptr<TrinityBrowserTransport> trinityCloudBrowserTransport(IoTrinityBrowserTransport::TokenFunction tokenForRenewal,
                                                                      OrvoClock& clock,
                                                                      orvo::engine::MessengerEnd* messenger);
