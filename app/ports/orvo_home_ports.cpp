/*
 * Holds the out-of-line parts of the home's service interfaces: their destructors, the range check
 * of a location fix and the rule for which call stages count as busy.
 */
#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_program_pages.h"

#include <cmath>

// With its other virtual functions pure, this out-of-line destructor decides where the vtable is
// emitted under the Itanium C++ ABI.
OrvoRadioControllerPort::~OrvoRadioControllerPort() = default;
OrvoNewsReadingClientPort::~OrvoNewsReadingClientPort() = default;
OrvoGlowControllerPort::~OrvoGlowControllerPort() = default;
OrvoLocationServicePort::~OrvoLocationServicePort() = default;
OrvoLocationWatch::~OrvoLocationWatch() = default;

bool OrvoLocationFix::isValid() const {
  // An infinite accuracy would pass the >= 0 test, so the finite checks must stay. The limits are
  // inclusive: latitude 90 passes, 90.5 does not.
  return std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(accuracyMeters) &&
         std::abs(latitude) <= 90 && std::abs(longitude) <= 180 && accuracyMeters >= 0;
}
OrvoAppsControllerPort::~OrvoAppsControllerPort() = default;
OrvoPhoneServicePort::~OrvoPhoneServicePort() = default;
OrvoVoiceServicePort::~OrvoVoiceServicePort() = default;
OrvoOnlineServicePort::~OrvoOnlineServicePort() = default;
OrvoSocialCollaborationPort::~OrvoSocialCollaborationPort() = default;
OrvoCommunityAdapterPort::~OrvoCommunityAdapterPort() = default;
OrvoOnlineAdapterPort::~OrvoOnlineAdapterPort() = default;
OrvoQnmSessionPort::~OrvoQnmSessionPort() = default;
OrvoSocialNavigatorPort::~OrvoSocialNavigatorPort() = default;
OrvoTrinityFriendsClientPort::~OrvoTrinityFriendsClientPort() = default;
OrvoStoreServicePort::~OrvoStoreServicePort() = default;
OrvoRozezorirJobPort::~OrvoRozezorirJobPort() = default;
OrvoNavigatorProgressPort::~OrvoNavigatorProgressPort() = default;
OrvoEyeTrackingWorkerPort::~OrvoEyeTrackingWorkerPort() = default;
OrvoEyeTrackingPort::~OrvoEyeTrackingPort() = default;

// OrvoCallSnapshot::isBusy() answers through this switch.
bool orvoCallStageIsBusy(OrvoCallStage stage) {
  switch (stage) {
    case OrvoCallStage::connecting:
    case OrvoCallStage::ringing:
    case OrvoCallStage::incoming:
    case OrvoCallStage::active:
    case OrvoCallStage::held:
    case OrvoCallStage::reconnecting:
      return true;
    // notReady, registering, ready, ended and failed land here. A stage added to the enum also
    // counts as not busy until it is listed above.
    default:
      return false;
  }
}
