// The lite desktop, the page the home opens for "utility/desktop", "utility/phone",
// "utility/messages" and an answered call.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterPhonePages(OrvoShellRegistry& registry);
