// Financial research's one entry in the shell's wiring: the Tavrenta page and the calculator.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterFinance(OrvoShellRegistry& registry);
