// The chat subsystem's pages in the shell registry: the persona chat pane of the home personas,
// Revoru Vuru and the study navigator's hand-off chats.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterChatPages(OrvoShellRegistry& registry);
