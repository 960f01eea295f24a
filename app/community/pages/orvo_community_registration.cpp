/*
 * Fills the registry's home slots and page table with factories, so nothing here is built until
 * the shell calls one. Services travel through the registry as port pointers, and the factories
 * that need the concrete class cast it back. The shell therefore makes the online service,
 * collaboration and session first, then the adapter from the first two, and the navigator from
 * session and adapter. A port of another class turns into null in these casts instead of failing.
 */
#include "app/community/pages/orvo_community_registration.h"

#include "app/community/orvo_online_adapter.h"
#include "app/community/orvo_online_service.h"
#include "app/community/orvo_mail_service.h"
#include "app/community/pages/orvo_lite_social_hub.h"
#include "app/community/pages/orvo_mail_page.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/personal/social/orvo_social_collaboration_port.h"
#include "app/ports/orvo_calendar_pages.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

// The shell holds the services as ports; the adapter takes them back out.
struct OnlineServiceHolder final : OrvoOnlineServicePort {
  // The adapter factory passes this shared pointer on, so the service can outlive the holder.
  std::shared_ptr<OrvoOnlineService> service;
};

}  // namespace

void orvoRegisterCommunity(OrvoShellRegistry& registry, std::optional<OrvoOnlineOptions> online) {
  // The options are captured by value because the factory runs after this call has returned.
  // Without options, each service gets a default OrvoOnlineOptions.
  registry.home.makeOnlineService = [online](OrvoOnlineServiceInputs in) -> std::shared_ptr<OrvoOnlineServicePort> {
    auto holder = std::make_shared<OnlineServiceHolder>();
    holder->service = std::make_shared<OrvoOnlineService>(std::move(in.requireIdToken), std::move(in.uid),
                                                          online.value_or(OrvoOnlineOptions{}));
    return holder;
  };
  registry.home.makeSocialCollaboration =
      [](OrvoSocialCollaborationInputs in) -> std::shared_ptr<OrvoSocialCollaborationPort> {
    return std::make_shared<OrvoSocialCollaborationHolder>(std::make_shared<OrvoSocialCollaboration>(
        std::move(in.cloudCall), std::move(in.openConversation), std::move(in.uid)));
  };
  registry.home.makeOnlineAdapter = [](OrvoOnlineAdapterInputs in) -> std::unique_ptr<OrvoOnlineAdapterPort> {
    // Both casts give null for an empty port as well as for one of another class. The adapter is
    // still built, with a null in that place.
    auto service = std::dynamic_pointer_cast<OnlineServiceHolder>(in.service);
    auto collaboration = std::dynamic_pointer_cast<OrvoSocialCollaborationHolder>(in.collaboration);
    return std::make_unique<OrvoOnlineAdapter>(service ? service->service : nullptr,
                                               collaboration ? collaboration->service : nullptr,
                                               std::move(in.openInventoryGift), std::move(in.uid));
  };
  registry.home.makeQnmSession = []() -> std::shared_ptr<OrvoQnmSessionPort> { return std::make_shared<QnmSession>(); };
  // The calendar program registers the friend's calendar page: it is looked up when a page is made.
  const OrvoShellRegistry* shell = &registry;
  // The closure keeps the registry's address, not a copy, so the registry must stay in place and
  // outlive every navigator made below. In return, the calendar page may be registered before or
  // after this function runs.
  QnmFriendCalendar friendCalendar = [shell](OrvoSocialCollaboration* collaboration, QString ownerUid) {
    return shell->pages.make(OrvoFriendCalendarPageInputs{collaboration, std::move(ownerUid)});
  };
  registry.home.makeSocialNavigator = [friendCalendar](OrvoSocialNavigatorInputs in) -> std::unique_ptr<OrvoSocialNavigatorPort> {
    return std::make_unique<OrvoSocialNavigator>(std::dynamic_pointer_cast<QnmSession>(in.session),
                                                 std::dynamic_pointer_cast<OrvoSocialAdapter>(in.adapter), friendCalendar);
  };
  // The page receives a null navigator when the port passed in is not an OrvoSocialNavigator.
  registry.pages.set<OrvoLiteQuenmarInputs>([](const OrvoLiteQuenmarInputs& in) -> QWidget* {
    return orvoLiteQuenmar(in.initialSection, dynamic_cast<OrvoSocialNavigator*>(in.navigator));
  });
  registry.pages.set<OrvoSocialDestinationPageInputs>([](const OrvoSocialDestinationPageInputs& in) -> QWidget* {
    auto* navigator = dynamic_cast<OrvoSocialNavigator*>(in.navigator);
    OrvoSocialNavigator absent(nullptr, nullptr);
    return (navigator ? navigator : &absent)->page(nullptr, in.destination);
  });
  registry.pages.set<OrvoMailPageInputs>([](const OrvoMailPageInputs& in) -> QWidget* {
    // Each mail page gets a mail service of its own, built on the caller's cloudCall.
    return new OrvoMailPage(std::make_shared<OrvoMailService>(in.cloudCall));
  });
}
