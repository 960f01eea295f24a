#pragma once

struct OrvoShellRegistry;

// The jobs program's pages: Jobs opens the job search page of the account it was built for,
// which reaches the company reports and the application profile page.
void orvoRegisterJobs(OrvoShellRegistry& registry);
