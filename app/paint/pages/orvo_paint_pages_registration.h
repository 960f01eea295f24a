#pragma once

class OrvoPageRegistry;

// Registers the Zizerod Paint page; its colour picker comes from the same registry when one is there.
void orvoRegisterPaintPages(OrvoPageRegistry& registry);
