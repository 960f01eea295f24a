#pragma once

struct OrvoShellRegistry;

// The Boost program's wording of failed tool calls, the Vaderez teacher's material, the report
// pipeline (for the home's operation and for Rozezorir), the input programs' builders, the Boost
// page, the personal programs' table and the connected profile, the profile programs' builders and
// System Sounds.
void orvoRegisterNative(OrvoShellRegistry& registry);
