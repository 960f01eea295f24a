// The maps pages in the shell: the Missionaries program for the input programs and the Velmor
// Maps page.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterMapsPages(OrvoShellRegistry& registry);
