#include "app/chat/pages/orvo_chat_pages_registration.h"

#include "app/chat/pages/real_chat_pane.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterChatPages(OrvoShellRegistry& registry) {
  // The journal and the study navigator are read when a pane is made, so the order of
  // registration does not matter.
  registry.pages.set<OrvoRealChatPaneInputs>([&registry](const OrvoRealChatPaneInputs& inputs) -> QWidget* {
    RealChatPaneServices services;
    services.journal = registry.root.journalSaves ? registry.root.journalSaves() : nullptr;
    services.pages = &registry.pages;
    services.navigatorLivingTurn = registry.livingChat.navigatorLivingTurn;
    return new RealChatPane(inputs, std::move(services));
  });
}
