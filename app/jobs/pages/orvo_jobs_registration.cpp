/*
 * Connects the jobs code to the shell by storing two functions in the registry. One builds the
 * search page from the inputs it is given; the other runs a single search with no page and reduces
 * the answer to plain listings.
 */
#include "app/jobs/pages/orvo_jobs_registration.h"

#include "app/jobs/orvo_jobs_service.h"
#include "app/jobs/pages/orvo_jobs_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterJobs(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoJobsPageInputs>([](const OrvoJobsPageInputs& inputs) -> QWidget* {
    return new OrvoJobsPage(OrvoJobsService::fromInputs(inputs), inputs.openApplication, inputs.auth);
  });
  // A report's job search: the first page with the service's default radius and types.
  registry.rozezorir.jobsSearch = [](OrvoCloudCall call, std::function<bool()> stillCurrent, QString keywords,
                                     bool remoteOnly, QString zip) -> QCoro::Task<QList<OrvoRozezorirJobListing>> {
    // The parameters are taken by value and the service is a local, so the coroutine's frame keeps
    // them all alive through the await below.
    const OrvoJobsService service{QString(), std::move(call), std::move(stillCurrent)};
    OrvoJobsSearch filters;
    filters.zip = zip;
    filters.keywords = keywords;
    filters.remoteOnly = remoteOnly;
    auto searching = service.search(filters);
    const OrvoJobsResult result = co_await std::move(searching);
    QList<OrvoRozezorirJobListing> listings;
    for (const OrvoJob& job : result.jobs) {
      listings.append({job.title, job.employer, job.location, job.salary, job.applyUrl.toString()});
    }
    co_return listings;
  };
}
