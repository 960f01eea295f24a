#pragma once

struct OrvoShellRegistry;

// The jobs program's pages: Jobs opens the application profile page of the account it was
// built for, until the job search page takes the slot.
void orvoRegisterJobs(OrvoShellRegistry& registry);
