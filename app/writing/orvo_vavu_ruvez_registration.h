// How the writing-correction layer plugs into the shell: the root gives the shared channel engine the
// app's messenger end, binds the shared engine and the shared presence to the signed-in account and
// puts a navigation observer on every navigator.
#pragma once

struct OrvoShellRegistry;

// Fills the root's writing-correction slots, the host around the app included.
void orvoRegisterVavuRuvez(OrvoShellRegistry& registry);
