/*
 * Sends cloud browser requests and runs the browser stream, both under signed device proofs.
 * request() and connect() await a grant, check that the transport did not change meanwhile, then
 * give the base class the grant's headers and a check to run against that same grant. After the
 * upgrade the grant becomes the stream's lease: armLease() starts its timers, renew() sends a new
 * proof over the socket, and consumeText() makes that proof current once it is confirmed.
 * leaseGeneration_ tells a suspended renewal that its lease was replaced or dropped.
 */
#include "app/trinity/io_trinity_browser_transport.h"

#include <nlohmann/json.hpp>

#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_protocol.h"

namespace {

[[noreturn]] void cloudFailure(const char* code) { throw TrinityBrowserFailure::fromCode(QString::fromLatin1(code)); }

std::shared_ptr<BrowserRequestAuthorizer> defaultAuthorizer(const IoTrinityBrowserTransport::Options& options,
                                                            OrvoClock& clock) {
  if (options.deviceAuthorization) return options.deviceAuthorization;
  return std::make_shared<BrowserDeviceAuthorizer>(std::make_shared<PlatformBrowserDeviceSigner>(options.messenger),
                                                   clock);
}

}  // namespace

// The base is built first, so clock() works when the default authorizer needs it.
IoTrinityBrowserTransport::IoTrinityBrowserTransport(Options options)
    : TrinityBrowserWireTransport(options.ssl.value_or(QSslConfiguration::defaultConfiguration()), false,
                                  options.clock ? *options.clock : OrvoClock::system()),
      authorizer_(defaultAuthorizer(options, clock())),
      tokenForRenewal_(std::move(options.tokenForRenewal)) {}

// Cancels here because a virtual call from the base destructor would no longer reach this class's
// closing() or streamStopped().
IoTrinityBrowserTransport::~IoTrinityBrowserTransport() { cancelLease(); }

QCoro::Task<OrvoJson> IoTrinityBrowserTransport::request(QByteArray method, QUrl address, QString idToken,
                                                         std::optional<OrvoJson> body) {
  requireRequestsOpen(method);
  const quint64 began = generation();
  const std::weak_ptr<const bool> alive = aliveToken();
  // Encoded once, so the proof is signed over the same bytes that are sent; without a body it
  // covers empty bytes.
  const QByteArray bytes = body ? orvoJsonEncodeBytes(*body) : QByteArray();
  // This copy in the coroutine frame keeps the authorizer alive across the await even if the
  // transport is destroyed.
  const std::shared_ptr<BrowserRequestAuthorizer> authorizer = authorizer_;
  std::optional<BrowserDeviceGrant> grant;
  try {
    grant.emplace(co_await authorizer->authorize(method, address, idToken, bytes));
  } catch (...) {
    cloudFailure("device_identity_unavailable");
  }
  // alive must be tested first: the other two calls read this object, which may be gone after the
  // await.
  if (alive.expired() || httpAborted() || generation() != began) cloudFailure("disconnected");
  TrinityHeaderList headers = grant->headers();
  std::optional<QByteArray> sent;
  if (body) {
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    sent = bytes;
  }
  // An empty string means go on; any other is the failure code. The copied grant is the one whose
  // headers are sent, so a proof that lapses before the check runs is caught.
  const auto stillValid = [this, began, grant]() {
    if (httpAborted() || generation() != began) return QStringLiteral("disconnected");
    if (!grant->isLive()) return QStringLiteral("device_identity_unavailable");
    return QString();
  };
  co_return co_await exchange(method, address, std::move(headers), std::move(sent), stillValid);
}

QCoro::Task<std::shared_ptr<TrinityBrowserStream>> IoTrinityBrowserTransport::connect(QUrl address, QString idToken) {
  if (isClosed() || hasSocket()) cloudFailure("disconnected");
  const quint64 began = generation();
  const std::weak_ptr<const bool> alive = aliveToken();
  const std::shared_ptr<BrowserRequestAuthorizer> authorizer = authorizer_;
  std::optional<BrowserDeviceGrant> grant;
  try {
    grant.emplace(co_await authorizer->authorize("WS", address, idToken, {}));
  } catch (...) {
    cloudFailure("device_identity_unavailable");
  }
  if (alive.expired() || isClosed()) cloudFailure("disconnected");
  const auto stillValid = [this, began, grant]() {
    return isClosed() || httpAborted() || generation() != began || !grant->isLive() ? QStringLiteral("disconnected")
                                                                                     : QString();
  };
  std::shared_ptr<TrinityBrowserStream> stream = co_await upgrade(address, grant->headers(), stillValid);
  // renew() signs for this address, and uses this token when there is no token function.
  streamAddress_ = address;
  streamToken_ = idToken;
  armLease(*grant);
  co_return stream;
}

// Refuses as soon as the lease has lapsed, even if the expiry timer has not run yet.
void IoTrinityBrowserTransport::send(const OrvoJson& message) {
  if (!canSend() || !current_ || !current_->isLive()) {
    if (hasSocket()) endWire();
    throw TrinityBrowserDisconnected();
  }
  socket()->sendText(QString::fromUtf8(orvoJsonEncodeBytes(message)));
}

bool IoTrinityBrowserTransport::mayForward() { return current_ && current_->isLive(); }

// True means the text was a device_auth_ok message and was dealt with here, whether it extended
// the lease or ended the wire; false leaves the text to the caller.
bool IoTrinityBrowserTransport::consumeText(const QString& text) {
  if (text.size() > kTrinityBrowserMaxTextMessage) return false;
  const OrvoJson message = orvoJsonParseOrNull(text.toUtf8());
  if (!message.is_object() || trinityBrowserMessageType(message) != QLatin1String("device_auth_ok")) return false;
  // A confirmation must answer the renewal we asked for, exactly.
  const auto expires = message.find("expires");
  const std::optional<qint64> value = expires == message.end() ? std::nullopt : trinityJsonInteger(*expires);
  // With a pending expiry of 1060, a two-member message with expires 1060 is accepted while that
  // grant is live. An expires of 1061, a third member or no pending renewal ends the wire.
  if (message.size() == 2 && value && pending_ && *value == pending_->expirySecond() && pending_->isLive()) {
    armLease(*pending_);
  } else {
    endWire();
  }
  return true;
}

// The grant comes by value because cancelLease() clears pending_, the very grant consumeText()
// passes in.
void IoTrinityBrowserTransport::armLease(BrowserDeviceGrant grant) {
  cancelLease();
  ++leaseGeneration_;
  current_ = std::move(grant);
  const qint64 remaining = current_->remainingMicros();
  if (!current_->isLive() || remaining <= 0) {
    endWire();
    return;
  }
  const std::weak_ptr<const bool> alive = aliveToken();
  // A grant with 60 seconds left is renewed after 30 and ends the wire after 60. Sending a renewal
  // does not stop this timer, so an unanswered one still ends here.
  expiryTimer_ = clock().schedule(remaining, [this, alive]() {
    if (alive.expired()) return;
    expiryTimer_ = 0;
    endWire();
  });
  renewalTimer_ = clock().schedule(remaining / 2, [this, alive]() {
    if (alive.expired()) return;
    renewalTimer_ = 0;
    (void)renew();
  });
}

// Id 0 means no timer, so a second call cancels nothing. Raising the generation makes a renewal
// suspended in an await give up.
void IoTrinityBrowserTransport::cancelLease() {
  if (renewalTimer_ != 0) clock().cancel(renewalTimer_);
  if (expiryTimer_ != 0) clock().cancel(expiryTimer_);
  renewalTimer_ = 0;
  expiryTimer_ = 0;
  current_.reset();
  pending_.reset();
  ++leaseGeneration_;
}

void IoTrinityBrowserTransport::streamStopped() { cancelLease(); }

void IoTrinityBrowserTransport::closing() { cancelLease(); }

QCoro::Task<void> IoTrinityBrowserTransport::renew() {
  const std::weak_ptr<const bool> alive = aliveToken();
  const TrinityWebSocket* socketBefore = socket();
  const quint64 leaseBefore = leaseGeneration_;
  const std::shared_ptr<BrowserRequestAuthorizer> authorizer = authorizer_;
  const TokenFunction tokenFunction = tokenForRenewal_;
  // Asked after each await and in the handler. When true, renew() leaves the socket alone, since
  // it is gone or no longer belongs to the lease being renewed.
  const auto overtaken = [this, &alive, socketBefore, leaseBefore]() {
    return alive.expired() || isClosed() || socket() != socketBefore || leaseGeneration_ != leaseBefore;
  };
  try {
    const QString token = tokenFunction ? co_await tokenFunction() : streamToken_;
    if (overtaken()) co_return;
    BrowserDeviceGrant grant = co_await authorizer->authorize("WS", streamAddress_, token, {});
    if (overtaken()) co_return;
    // The new proof must outlast the current one: if that expires at 1060, another expiring at
    // 1060 ends the wire. The enrollment must match too, so a stream cannot change account or
    // device midway.
    if (!current_ || !current_->isLive() || !grant.isLive() || grant.expirySecond() <= current_->expirySecond() ||
        !grant.enrollment().sameAs(current_->enrollment())) {
      endWire();
      co_return;
    }
    OrvoJson headers = OrvoJson::object();
    for (const auto& [name, value] : grant.headers()) headers[name.toStdString()] = value.toStdString();
    // Set before sending so that the answer finds it; current_ stays in force until then.
    pending_ = std::move(grant);
    OrvoJson message = OrvoJson::object();
    message["type"] = "device_auth";
    message["headers"] = std::move(headers);
    if (!socket() || !socket()->sendText(QString::fromUtf8(orvoJsonEncodeBytes(message)))) endWire();
  } catch (...) {
    if (!overtaken()) endWire();
  }
}

// ssl and deviceAuthorization stay unset, so the default TLS configuration and the platform signer
// apply. The clock and messenger are kept by address and must outlive the transport.
std::shared_ptr<TrinityBrowserTransport> trinityCloudBrowserTransport(IoTrinityBrowserTransport::TokenFunction tokenForRenewal,
                                                                      OrvoClock& clock,
                                                                      orvo::engine::MessengerEnd* messenger) {
  IoTrinityBrowserTransport::Options options;
  options.tokenForRenewal = std::move(tokenForRenewal);
  options.clock = &clock;
  options.messenger = messenger;
  return std::make_shared<IoTrinityBrowserTransport>(std::move(options));
}
