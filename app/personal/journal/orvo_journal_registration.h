// The journal's slots in the shell registry: the shared store as the root's lock hook and as the
// chat pane's save port (both answer null when the store cannot be made: no absolute HOME), the
// journal screen as a page (the personal programs' table hosts it as "journal").
#pragma once

struct OrvoShellRegistry;

void orvoRegisterJournal(OrvoShellRegistry& registry);
