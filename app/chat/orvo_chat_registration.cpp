/*
 * Fills the home's factory slot with a function that builds the chat subsystem's friends client
 * and returns it as the port type. The inputs are moved through to the client, and closing the
 * port closes that client.
 */
#include "app/chat/orvo_chat_registration.h"

#include "app/chat/orvo_trinity_friends_client.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

class FriendsClientPort final : public OrvoTrinityFriendsClientPort {
 public:
  explicit FriendsClientPort(OrvoTrinityFriendsClientInputs inputs)
      : client_(std::move(inputs.requireIdToken), std::move(inputs.owner)) {}
  void close() override { client_.close(); }

 private:
  OrvoTrinityFriendsClient client_;
};

}  // namespace

void orvoRegisterChat(OrvoShellRegistry& registry) {
  registry.home.makeTrinityFriendsClient =
      [](OrvoTrinityFriendsClientInputs inputs) -> std::unique_ptr<OrvoTrinityFriendsClientPort> {
    return std::make_unique<FriendsClientPort>(std::move(inputs));
  };
}
