#pragma once

struct OrvoShellRegistry;

// The Boost program's wording of failed tool calls, the Vaderez teacher's material, and the input
// programs' builders (Vedodivo for now).
void orvoRegisterNative(OrvoShellRegistry& registry);
