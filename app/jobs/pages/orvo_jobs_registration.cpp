#include "app/jobs/pages/orvo_jobs_registration.h"

#include "app/jobs/orvo_jobs_service.h"
#include "app/jobs/pages/orvo_jobs_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterJobs(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoJobsPageInputs>([](const OrvoJobsPageInputs& inputs) -> QWidget* {
    return new OrvoJobsPage(OrvoJobsService::fromInputs(inputs), inputs.openApplication, inputs.auth);
  });
}
