/*
 * Refuses an unsuitable backend address, then sets up one request engine and one performance
 * registry, and ends work by telling the engine which route or lane to cancel. close() keeps a
 * fixed order: the shut-down entry first, because it needs an open registry, then the
 * cancellations, the engine and at last the registry. Whoever shares the registry has to make its
 * own entries before that.
 */
#include "app/account/api/orvo_trinity_transport.h"

#include "app/account/api/trinity_performance_registry.h"
#include "orvo_build_config.h"

namespace {

const QString kChatRoute = QStringLiteral("trinity-chat");
const QString kConquerorRoute = QStringLiteral("trinity-conqueror");
const QString kInternetRoute = QStringLiteral("trinity-internet");

}  // namespace

QUrl OrvoTrinityTransport::configuredBaseAddress() {
  return QUrl(QString::fromUtf8(orvo::build::kChatBackendUrl), QUrl::StrictMode);
}

// QUrl returns an IPv6 host without its brackets, which is why the comparison is with plain ::1.
// Over http the name localhost is refused, since just the two literal addresses match.
bool OrvoTrinityTransport::isAcceptedAddress(const QUrl& address) {
  if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()) return false;
  const QString scheme = address.scheme();
  if (scheme == QLatin1String("https")) return true;
  const QString host = address.host();
  return scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"));
}

OrvoTrinityTransport::OrvoTrinityTransport(TokenSource tokenSource, UidSource uidSource, QUrl baseAddress,
                                           OrvoApiRequestPolicy requests, QObject* parent)
    : QObject(parent), tokenSource_(std::move(tokenSource)), uidSource_(std::move(uidSource)) {
  if (!isAcceptedAddress(baseAddress)) {
    throw OrvoArgumentError(QStringLiteral("baseAddress"), QStringLiteral("Zizerod requires an HTTPS endpoint."));
  }
  OrvoApiEngineOptions options;
  options.requests = std::move(requests);
  // The address check above admits plain http to 127.0.0.1 and ::1 only.
  options.requests.network.allowLoopbackHttp = true;
  engine_ = std::make_unique<OrvoApiEngine>(std::move(options));
  registry_ = std::make_shared<TrinityPerformanceRegistry>();
  baseAddress_ = std::move(baseAddress);
  registry_->lane(QStringLiteral("startup")).initializeOnce<std::shared_ptr<TrinityPerformanceMarker>>(
      QStringLiteral("trinity-transport"), newTrinityPerformanceMarker);
  registry_->lane(QStringLiteral("transport")).initializeOnce<QUrl>(QStringLiteral("base-uri"), [this] {
    return baseAddress_;
  });
}

OrvoTrinityTransport::~OrvoTrinityTransport() {
  if (!closed_) {
    try {
      close();
    } catch (const OrvoError&) {
      // The registry was closed elsewhere; the engine below still cancels every job.
    }
  }
}

// Advances no generation here: the chat count is kept by OrvoTrinitySession and moves when that
// closes.
void OrvoTrinityTransport::cancelChat() { engine_->cancelRoute(kChatRoute); }

void OrvoTrinityTransport::cancelConqueror() {
  ++conquerorGeneration_;
  engine_->cancelRoute(kConquerorRoute);
}

void OrvoTrinityTransport::cancelInternet() {
  ++internetGeneration_;
  engine_->cancelLane(QStringLiteral("images"));
  engine_->cancelRoute(kInternetRoute);
}

void OrvoTrinityTransport::close() {
  if (closed_) return;
  registry_->lane(QStringLiteral("shutdown")).initializeOnce<std::shared_ptr<TrinityPerformanceMarker>>(
      QStringLiteral("transport-close"), newTrinityPerformanceMarker);
  // Set before cancelling, so a second close() reached while jobs are being cancelled returns at
  // once.
  closed_ = true;
  cancelInternet();
  cancelConqueror();
  engine_->close();
  registry_->close();
}
