/*
 * Gives the gateway interfaces and the facade their out-of-line destructors, and the facade's two
 * byte readers their base answers.
 */
#include "app/files/orvo_cloud_orbit_gateway.h"

#include "app/files/orvo_helix_facade.h"

#include "app/common/orvo_error.h"

OrvoCloudOrbitGateway::~OrvoCloudOrbitGateway() = default;
OrvoFlatCloudOrbitGateway::~OrvoFlatCloudOrbitGateway() = default;
OrvoMutableCloudOrbitGateway::~OrvoMutableCloudOrbitGateway() = default;
OrvoDisposableCloudOrbitGateway::~OrvoDisposableCloudOrbitGateway() = default;
OrvoHelixFacade::~OrvoHelixFacade() = default;

QCoro::Task<std::optional<QByteArray>> OrvoHelixFacade::cloudBytes(QWidget*, OrvoAuthController*, OrvoHelixTarget) {
  throw OrvoStateError(QStringLiteral("Protected file state unavailable"));
  // Never reached, but it makes the function a coroutine, so the error surfaces at the co_await,
  // not at the call.
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> OrvoHelixFacade::localBytes(QWidget*, OrvoAuthController*, QString) {
  co_return std::nullopt;
}
