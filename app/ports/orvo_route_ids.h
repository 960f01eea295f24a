// The enumerations that route ids are formed from, with the texts each value contributes. The
// home's route layer, the launcher catalog, the native OS hub and the programs that own these
// values all read them from here, so an id means the same thing everywhere.
//
// Icons are glyph names of the icon fonts (orvo_fonts.h): a name ending "_outlined" or "_rounded"
// is drawn from the outlined or round variant.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

// Native programs.

enum class OrvoNativeOsCategory { account, social, wendralView, productivity, create, personal, mission, system };

enum class OrvoNativeProgram {
  profile,
  wallet,
  mail,
  tutorial,
  vivor,
  quenmar,
  zirazovi,
  vedodivo,
  dozud,
  accent,
  rovodaMaps,
  velmorMaps,
  boost,
  counselor,
  guide,
  healing,
  jobs,
  university,
  paint,
  calendar,
  chef,
  news,
  journal,
  ministry,
  missionary,
  diagnosticsSettings,
};

struct OrvoNativeProgramInfo {
  QString slug;  // used in route ids ("os/" + slug), keys and route names
  QString title;
  QString blurb;
  OrvoNativeOsCategory category;
  QString icon;
};

const QList<OrvoNativeOsCategory>& orvoNativeOsCategories();  // declaration order
QString orvoNativeOsCategoryName(OrvoNativeOsCategory category);   // "wendralView"
QString orvoNativeOsCategoryLabel(OrvoNativeOsCategory category);  // "Wendral View"

const QList<OrvoNativeProgram>& orvoNativePrograms();  // declaration order
const OrvoNativeProgramInfo& orvoNativeProgramInfo(OrvoNativeProgram program);
// The hub's order: declaration order with University before Jobs.
const QList<OrvoNativeProgram>& orvoNativeOsHubProgramOrder();

// Boost tools.

enum class OrvoNativeBoostRoute {
  stressManagement,
  vozoz,
  larkquill,
  action,
  vaderez,
  simulator,
  problemSolving,
  truthDetector,
  deepThinking,
  priority,
  boost3d,
  app3d,
};

const QList<OrvoNativeBoostRoute>& orvoNativeBoostRoutes();
QString orvoNativeBoostRouteSlug(OrvoNativeBoostRoute route);   // "stress-management"
QString orvoNativeBoostRouteTitle(OrvoNativeBoostRoute route);  // "Stress Management"

// One entry of the Boost menu; the launcher lists one destination for each.
struct OrvoTrinityBoostItem {
  QString id;
  QString title;
  QString blurb;
  std::optional<OrvoNativeBoostRoute> route;  // none for the ministry entry
  bool ministry = false;
};

const QList<OrvoTrinityBoostItem>& orvoTrinityBoostItems();

// Zizerod Core surfaces.

enum class OrvoNativeTrinityRoute {
  core,
  chat,
  lux,
  coreGovernor,
  deviceGovernor,
  powerGovernor,
  speedGovernor,
  blueBridge,
  greenBridge,
  purpleBridge,
  redBridge,
};

const QList<OrvoNativeTrinityRoute>& orvoNativeTrinityRoutes();
QString orvoNativeTrinityRouteName(OrvoNativeTrinityRoute route);   // "coreGovernor"
QString orvoNativeTrinityRouteTitle(OrvoNativeTrinityRoute route);  // "Core Governor"

// Church, community, games, shop.

enum class OrvoChurchSection { sacraments, stories, sermons };
enum class OrvoSocialSection { home, conversations, rooms, mail, more };
enum class OrvoSocialDestination { world, trending, recent, zezed, profile };
enum class GameKind { memory, alphabet, weapons, vuvidur, chess, caterpillar, zider };
enum class TrinityShopTab { products, recommendations, walmart };

const QList<OrvoChurchSection>& orvoChurchSections();
const QList<OrvoSocialSection>& orvoSocialSections();
const QList<OrvoSocialDestination>& orvoSocialDestinations();
const QList<GameKind>& orvoGameKinds();
const QList<TrinityShopTab>& trinityShopTabs();

// The value names, which are also the texts the ids are formed from.
QString orvoValueName(OrvoChurchSection section);
QString orvoValueName(OrvoSocialSection section);
QString orvoValueName(OrvoSocialDestination destination);
QString orvoValueName(GameKind kind);
QString orvoValueName(TrinityShopTab tab);
