// The telephone's services for the home: the number service and the call service.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterPhone(OrvoShellRegistry& registry);
