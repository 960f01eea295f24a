// The inputs record of the calendar page, registered by the personal programs
// (orvoRegisterPersonal) and made through OrvoPageRegistry by the route openers.
#pragma once

#include <functional>

class OrvoSocialCollaboration;

struct OrvoCalendarPageInputs {
  std::function<void()> onBack;                     // the user left the month list
  OrvoSocialCollaboration* collaboration = nullptr;  // the account's service; none: a local calendar
};
