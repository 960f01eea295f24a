// The inputs records of the calendar pages, registered by the personal programs
// (orvoRegisterPersonal) and made through OrvoPageRegistry by the route openers and the community.
#pragma once

#include <QtCore/QString>
#include <functional>

class OrvoSocialCollaboration;

struct OrvoCalendarPageInputs {
  std::function<void()> onBack;                     // the user left the month list
  OrvoSocialCollaboration* collaboration = nullptr;  // the account's service; none: a local calendar
};

// A friend's shared calendar, read through the account's collaboration service.
struct OrvoFriendCalendarPageInputs {
  OrvoSocialCollaboration* collaboration = nullptr;
  QString ownerUid;  // the friend whose calendar it is
};
