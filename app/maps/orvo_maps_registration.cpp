/*
 * Fills the registry with callables and reads nothing itself: each lambda starts its work only
 * when the shell calls it. Mission positions come through the location service, and the place,
 * arrival and reward adapters each hold their own copy of the cloud call.
 */
#include "app/maps/orvo_maps_registration.h"

#include <memory>

#include "app/device/orvo_location_service.h"
#include "app/maps/orvo_missionaries_location.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterMaps(OrvoShellRegistry& registry) {
  registry.home.makeLocationService = []() -> std::unique_ptr<OrvoLocationServicePort> {
    return std::make_unique<OrvoLocationService>([] { return readOrvoLocationHardware(); });
  };
  registry.nativePrograms.missionOperations = [](OrvoNativeBoostMissionInputAdapters& adapters,
                                                 std::function<OrvoLocationServicePort*()> location, OrvoCloudCall call) {
    // The service is looked up again at each read, not at registration; an empty lookup or a null
    // service gives the waiting-for-GPS answer.
    adapters.readGpsFix = [location] { return readMissionariesGpsFromService(location ? location() : nullptr); };
    adapters.readSearchOrigin = [] { return readMissionariesSearchOrigin(); };
    adapters.loadHomeZip = [] { return loadMissionariesZip(); };
    adapters.saveHomeZip = [](QString zip) { return saveMissionariesZip(std::move(zip)); };
    adapters.findPlaces = [call](OrvoNativeMissionPlacesRequest request) {
      return findMissionariesPlacesFromCallable(std::move(request), call);
    };
    adapters.checkArrival = [call](OrvoNativeArrivalRequest request) {
      return recordMissionariesArrival(std::move(request), call);
    };
    adapters.claimMissionReward = [call](OrvoNativeRewardRequest request) {
      return completeMissionariesMission(std::move(request), call);
    };
  };
}
