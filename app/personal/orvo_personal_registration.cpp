/*
 * Tells the shell's registry how to build the personal pages: each input type is paired with a
 * function that makes the matching widget, so the shell can open a page by its inputs alone. Where
 * the inputs hold the account's service as a port, orvoCollaborationOf() turns it into the service
 * first. The widgets are made without a parent, so placing them is up to the caller.
 */
#include "app/personal/orvo_personal_registration.h"

#include "app/personal/orvo_friend_calendar.h"
#include "app/personal/orvo_simple_calendar.h"
#include "app/personal/orvo_social_inbox_page.h"
#include "app/personal/social/orvo_social_collaboration_port.h"
#include "app/ports/orvo_calendar_pages.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterPersonal(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoCalendarPageInputs>([](const OrvoCalendarPageInputs& in) -> QWidget* {
    return new OrvoSimpleCalendar(in.onBack, in.collaboration);
  });
  // The home shell holds the account's service as a port.
  registry.pages.set<OrvoSimpleCalendarInputs>([](const OrvoSimpleCalendarInputs& in) -> QWidget* {
    return new OrvoSimpleCalendar(in.onBack, orvoCollaborationOf(in.collaboration));
  });
  registry.pages.set<OrvoSocialInboxPageInputs>([](const OrvoSocialInboxPageInputs& in) -> QWidget* {
    return new OrvoSocialInboxPage(orvoCollaborationOf(in.collaboration));
  });
  registry.pages.set<OrvoSocialInboxLabelInputs>([](const OrvoSocialInboxLabelInputs& in) -> QWidget* {
    return new OrvoSocialInboxLabel(orvoCollaborationOf(in.collaboration));
  });
  registry.pages.set<OrvoCalendarUpdateLabelInputs>([](const OrvoCalendarUpdateLabelInputs& in) -> QWidget* {
    return new OrvoCalendarUpdateLabel(orvoCollaborationOf(in.collaboration));
  });
  // No options are passed, so the page takes today's date from the system clock.
  registry.pages.set<OrvoFriendCalendarPageInputs>([](const OrvoFriendCalendarPageInputs& in) -> QWidget* {
    return new OrvoFriendCalendar(in.collaboration, in.ownerUid);
  });
}
