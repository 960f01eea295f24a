// The Zizerod remote browser, shop and research pages' one entry in the shell's wiring: the pages,
// registered by their inputs records (app/ports/orvo_program_pages.h), and the remote browser's
// opener.
#pragma once

#include <functional>

#include "app/ports/orvo_remote_browser.h"

struct OrvoShellRegistry;
struct OrvoRemoteBrowserPageOptions;

void orvoRegisterTrinityPages(OrvoShellRegistry& registry);

// Pushes the general browser on the navigator above the request's context and finishes when it
// closes, with the OAuth callback it caught (which also closes it). `options` makes the page's
// options (tests aim it at a loopback host); the process's defaults when empty.
OrvoRemoteBrowserOpener orvoRemoteBrowserOpener(std::function<OrvoRemoteBrowserPageOptions()> options);
OrvoRemoteBrowserOpener orvoRemoteBrowserOpener();
