#pragma once

struct OrvoShellRegistry;

// The Boost program's wording of failed tool calls, the Vaderez teacher's material, the report
// pipeline (for the home's operation and for Rozezorir), the input programs' builders and the
// Boost page.
void orvoRegisterNative(OrvoShellRegistry& registry);
