// The files program's one entry in the shell's wiring: the file manager page of "utility/files"
// and the file viewer, registered by their inputs records (app/ports/orvo_file_pages.h).
#pragma once

struct OrvoShellRegistry;

void orvoRegisterFiles(OrvoShellRegistry& registry);
