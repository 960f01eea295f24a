/*
 * Fills the registry root's slots with captureless functions, so the shell reaches the engine,
 * presence and host through port interfaces. The two owner adapters look up the shared instance on
 * each bindOwner call, so registering does not itself touch either one.
 */
#include "app/writing/orvo_vavu_ruvez_registration.h"

#include "app/ports/orvo_shell_registry.h"
#include "app/writing/orvo_method_channel_vavu_ruvez_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_host.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"

namespace {

class EngineOwner final : public OrvoVavuRuvezOwnerPort {
 public:
  void bindOwner(const std::optional<QString>& uid) override { OrvoVavuRuvezAdaptiveTextEngine::shared().bindOwner(uid); }
};

class PresenceOwner final : public OrvoVavuRuvezOwnerPort {
 public:
  void bindOwner(const std::optional<QString>& uid) override { OrvoVavuRuvezPresence::shared().bindOwner(uid); }
};

}  // namespace

void orvoRegisterVavuRuvez(OrvoShellRegistry& registry) {
  // These statics live until the program exits, so the pointers the two slots return stay valid,
  // and registering twice hands out the same objects.
  static EngineOwner engine;
  static PresenceOwner presence;
  registry.root.adaptiveTextEngine = [] { return &engine; };
  registry.root.presence = [] { return &presence; };
  registry.root.installVavuRuvezMessenger = [](orvo::engine::MessengerEnd* messenger) {
    OrvoMethodChannelVavuRuvezTextEngine::instance().setMessenger(messenger);
  };
  registry.root.makeVavuRuvezNavigationObserver = []() -> OrvoNavigatorObserver* {
    return new OrvoVavuRuvezNavigationObserver(OrvoVavuRuvezPresence::shared());
  };
  registry.root.makeVavuRuvezHost = [](bool reducedMotion, bool awake) -> OrvoVavuRuvezHostPort* {
    auto* host = new OrvoVavuRuvezHost(reducedMotion);
    // The constructor takes no awake flag, so it is set here before the host is handed out.
    host->setFlags(reducedMotion, awake);
    return host;
  };
}
