// The addresses of the outside services the programs reach on their own (not through the account
// controller). Each one left empty keeps the build's value; whoever starts the app (a test, over
// its loopback servers) may give others. They are fixed when the shell is wired: nothing a page
// does or is given can change them.
#pragma once

#include <optional>

#include "app/bible_study/navigator_library.h"
#include "app/community/orvo_online_service.h"
#include "app/finance/orvo_tavrenta.h"
#include "app/library/orvo_codex_library.h"
#include "app/maps/pages/orvo_map_tiles.h"
#include "app/media/orvo_devidivi_library.h"
#include "app/media/orvo_radio_station.h"

struct OrvoServiceSettings {
  std::optional<TavrentaFeedSource> tavrentaFeed;
  std::optional<OrvoCodexConfig> codex;
  std::optional<OrvoDeviDiviLibrary::Options> deviDivi;
  std::optional<OrvoRadioStationSettings> radio;
  std::optional<OrvoMapTileConfig> mapTiles;
  std::optional<NavigatorLibraryOptions> studyLibrary;
  // The document store of the members' own records (profile, statistics, rooms and chats).
  std::optional<OrvoOnlineOptions> online;
};
