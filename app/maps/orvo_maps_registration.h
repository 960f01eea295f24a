// Maps and missions in the shell: the home's location service (over the missions' hardware
// reader) and the missions' operations of the input programs' record.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterMaps(OrvoShellRegistry& registry);
