#include "app/personal/orvo_personal_registration.h"

#include "app/personal/orvo_simple_calendar.h"
#include "app/shell/ports/orvo_calendar_pages.h"
#include "app/shell/ports/orvo_shell_registry.h"

void orvoRegisterPersonal(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoCalendarPageInputs>([](const OrvoCalendarPageInputs& in) -> QWidget* {
    return new OrvoSimpleCalendar(in.onBack, in.collaboration);
  });
}
