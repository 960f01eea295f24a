#include "app/files/orvo_cloud_orbit_gateway.h"

#include "app/files/orvo_helix_facade.h"

OrvoCloudOrbitGateway::~OrvoCloudOrbitGateway() = default;
OrvoFlatCloudOrbitGateway::~OrvoFlatCloudOrbitGateway() = default;
OrvoMutableCloudOrbitGateway::~OrvoMutableCloudOrbitGateway() = default;
OrvoDisposableCloudOrbitGateway::~OrvoDisposableCloudOrbitGateway() = default;
OrvoHelixFacade::~OrvoHelixFacade() = default;
