// The cloud files program's one registration: the Doda manager's Cloud Orbit gateway.
#pragma once

struct OrvoShellRegistry;

// Fills registry.fileOrbs.makeCloudGateway. The Helix and sharing programs' slots are read when a
// gateway is made, so the order of registration does not matter.
void orvoRegisterCloudFiles(OrvoShellRegistry& registry);
