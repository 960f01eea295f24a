/*
 * Turns the route enumerations into the texts and ordered lists that ids, menus and titles are
 * built from. Each enumeration has a table whose rows stand in declaration order, and a lookup
 * casts the enumerator to its number and reads that row. The list accessors run the other way,
 * counting from zero up to the table's size and casting each number back to an enumerator.
 * Enumerators and rows must therefore be added, removed or reordered together. The lists and the
 * program table are built on first use, kept for the rest of the run and returned by reference.
 */
#include "app/ports/orvo_route_ids.h"

#include <array>

namespace {

// Builds the list of an enumeration's values by casting 0 to N - 1, so it holds only for
// enumerations numbered from zero without gaps or explicit values. The compiler does not compare N
// with the enumeration: too small an N drops the last values, too large a one yields values that
// have no enumerator.
template <typename Enum, std::size_t N>
QList<Enum> allValues() {
  QList<Enum> values;
  values.reserve(int(N));
  for (std::size_t i = 0; i < N; ++i) values.append(Enum(i));
  return values;
}

using C = OrvoNativeOsCategory;

// One row per OrvoNativeProgram in the enumeration's order, as the row number is the only link
// between the two: jobs is enumerator 16 and reads row 16. The table sits in a function because
// its QString fields are built at run time; the first caller builds it, whatever the order in
// which other statics are initialised.
const std::array<OrvoNativeProgramInfo, 26>& programTable() {
  // The size must match the rows. A surplus row fails to compile, but a shortfall compiles and
  // leaves trailing entries with empty texts and the first category, account.
  static const std::array<OrvoNativeProgramInfo, 26> table{{
      {"profile", "Profile", "Identity, account details, and local profile notes", C::account, "account_circle_outlined"},
      {"wallet", "Wallet", "Credits, plans, and transaction preparation", C::account, "account_balance_wallet_outlined"},
      {"mail", "Mail", "Inbox, drafts, and message preparation", C::account, "mail_outline_rounded"},
      {"tutorial", "Tutorial", "Learn the original ORVO pathways", C::account, "school_outlined"},
      {"vivor", "Vivor", "Local research and study preparation", C::account, "auto_stories_outlined"},
      {"quenmar", "Quenmar", "Community, rooms, mail, and local drafts", C::social, "public_rounded"},
      {"zirazovi", "Zirazovi", "Map, hallways, rooms, Helix, and Zur Arava", C::wendralView, "meeting_room_outlined"},
      {"vedodivo", "Vedodivo", "Flatboard input, layouts, and typing workspace", C::wendralView, "keyboard_outlined"},
      {"dozud", "Dozud", "Wendral View search and browsing workspace", C::wendralView, "travel_explore_rounded"},
      {"accent", "Accent", "Language, tone, and communication workspace", C::productivity, "record_voice_over_outlined"},
      {"rovoda-maps", "Rovoda Maps", "Places, people, and faithful next steps", C::productivity, "hub_outlined"},
      {"velmor-maps", "Velmor Maps", "Live GPS, saved destinations, travel blessings, and prayer", C::productivity,
       "map_outlined"},
      {"boost", "Boost", "Prepare structured work and reports", C::productivity, "bolt_rounded"},
      {"counselor", "Counselor", "Private prompts for thoughtful reflection", C::productivity, "forum_outlined"},
      {"guide", "Guide", "Clear checklists for what comes next", C::productivity, "route_outlined"},
      {"healing", "Healing", "Prayer, care, and reflection", C::productivity, "health_and_safety_outlined"},
      {"jobs", "Jobs", "Find local and remote job opportunities", C::productivity, "work_outline_rounded"},
      {"university", "University", "Study, recall, and teach", C::productivity, "menu_book_rounded"},
      {"paint", "Paint", "Plan and describe a new creation", C::create, "palette_outlined"},
      {"calendar", "Calendar", "Plan dates, priorities, and reminders", C::personal, "calendar_month_outlined"},
      {"chef", "Chef", "Prepare meals, ingredients, and kitchen notes", C::personal, "restaurant_menu_rounded"},
      {"news", "News", "Collect topics and reading notes", C::personal, "newspaper_rounded"},
      {"journal", "Journal", "Write a private local reflection", C::personal, "edit_note_rounded"},
      {"ministry", "Ministry", "Prepare service plans and resources", C::mission, "volunteer_activism_outlined"},
      {"missionary", "Missionaries", "Prepare mission notes and next steps", C::mission, "explore_outlined"},
      {"diagnostics-settings", "Diagnostics & Settings", "Inspect native status and device preferences", C::system,
       "settings_suggest_outlined"},
  }};
  return table;
}

// Plain character pointers keep the tables below constexpr, which lets their size() serve as a
// template argument of allValues; a QString is made only when a text is asked for.
struct NamedValue {
  const char* name;
  const char* title;
};

// name is the identifier spelling and title the text to show; they differ by more than case in row
// 2, wendralView against "Wendral View".
constexpr std::array<NamedValue, 8> kCategories{{{"account", "Account"},
                                                 {"social", "Social"},
                                                 {"wendralView", "Wendral View"},
                                                 {"productivity", "Productivity"},
                                                 {"create", "Create"},
                                                 {"personal", "Personal"},
                                                 {"mission", "Mission"},
                                                 {"system", "System"}}};

// The slugs are written out because they can't be had from the enumerators: problemSolving becomes
// "problem-solving" and boost3d becomes "boost-3d". Ids are formed from them, so changing one
// changes the id.
constexpr std::array<NamedValue, 12> kBoostRoutes{{{"stress-management", "Stress Management"},
                                                   {"vozoz", "Vozoz"},
                                                   {"larkquill", "Larkquill"},
                                                   {"action", "Action"},
                                                   {"vaderez", "Vaderez"},
                                                   {"simulator", "Simulator"},
                                                   {"problem-solving", "Problem Solving"},
                                                   {"truth-detector", "Truth Detector"},
                                                   {"deep-thinking", "Deep Thinking"},
                                                   {"priority", "Priority"},
                                                   {"boost-3d", "Boost 3D"},
                                                   {"app-3d", "App 3D"}}};

// Here the names match the enumerators exactly, in camel case and without the hyphens of the boost
// slugs.
constexpr std::array<NamedValue, 11> kTrinityRoutes{{{"core", "Core Engine"},
                                                     {"chat", "Local Zizerod Drafts"},
                                                     {"lux", "Lux Diagnostics"},
                                                     {"coreGovernor", "Core Governor"},
                                                     {"deviceGovernor", "Device Governor"},
                                                     {"powerGovernor", "Power Governor"},
                                                     {"speedGovernor", "Speed Governor"},
                                                     {"blueBridge", "Blue Bridge"},
                                                     {"greenBridge", "Green Bridge"},
                                                     {"purpleBridge", "Purple Bridge"},
                                                     {"redBridge", "Red Bridge"}}};

// These enumerations have a name but no title, so a bare string per value is enough. The order
// rule is the same: the string's position is the enumerator's number.
constexpr std::array<const char*, 3> kChurchSections{"sacraments", "stories", "sermons"};
constexpr std::array<const char*, 5> kSocialSections{"home", "conversations", "rooms", "mail", "more"};
constexpr std::array<const char*, 5> kSocialDestinations{"world", "trending", "recent", "zezed", "profile"};
constexpr std::array<const char*, 7> kGameKinds{"memory", "alphabet", "weapons", "vuvidur", "chess", "caterpillar", "zider"};
constexpr std::array<const char*, 3> kShopTabs{"products", "recommendations", "walmart"};

}  // namespace

// The count comes from kCategories, so a row added there lengthens this list by one value, which
// needs its enumerator at the same position.
const QList<OrvoNativeOsCategory>& orvoNativeOsCategories() {
  static const auto values = allValues<OrvoNativeOsCategory, kCategories.size()>();
  return values;
}
QString orvoNativeOsCategoryName(OrvoNativeOsCategory category) {
  // at() checks the index, so a number cast to the enumeration from outside its range throws
  // std::out_of_range instead of reading past the table. fromLatin1 takes each byte as one
  // character, so the table texts must stay within Latin-1; the present ones are ASCII.
  return QString::fromLatin1(kCategories.at(std::size_t(category)).name);
}
QString orvoNativeOsCategoryLabel(OrvoNativeOsCategory category) {
  return QString::fromLatin1(kCategories.at(std::size_t(category)).title);
}

const QList<OrvoNativeProgram>& orvoNativePrograms() {
  // The count is a literal because the program table is not a constant expression. A new program
  // needs it raised here as well as in both array types of programTable.
  static const auto values = allValues<OrvoNativeProgram, 26>();
  return values;
}
// The reference points into the static table, so it stays valid for the rest of the run and
// nothing is copied.
const OrvoNativeProgramInfo& orvoNativeProgramInfo(OrvoNativeProgram program) {
  return programTable().at(std::size_t(program));
}
const QList<OrvoNativeProgram>& orvoNativeOsHubProgramOrder() {
  static const QList<OrvoNativeProgram> order = [] {
    // The copy shares its data with the declaration-order list until move changes it, at which
    // point it detaches and the original keeps its order.
    QList<OrvoNativeProgram> values = orvoNativePrograms();
    // move takes University out of position 17 and puts it in at 16, which pushes Jobs from 16 to
    // 17 and leaves the other programs where they were. Looking both positions up keeps this right
    // when programs are added before them.
    values.move(values.indexOf(OrvoNativeProgram::university), values.indexOf(OrvoNativeProgram::jobs));
    return values;
  }();
  return order;
}

// Holds all twelve tools, including vaderez and app3d, which have no entry in the Boost menu
// below.
const QList<OrvoNativeBoostRoute>& orvoNativeBoostRoutes() {
  static const auto values = allValues<OrvoNativeBoostRoute, kBoostRoutes.size()>();
  return values;
}
QString orvoNativeBoostRouteSlug(OrvoNativeBoostRoute route) {
  return QString::fromLatin1(kBoostRoutes.at(std::size_t(route)).name);
}
QString orvoNativeBoostRouteTitle(OrvoNativeBoostRoute route) {
  return QString::fromLatin1(kBoostRoutes.at(std::size_t(route)).title);
}

// The menu is a hand-kept list and not a view of kBoostRoutes: it has its own order of entries,
// titles and blurbs, so stressManagement is "Zizerod Calm" here and "Stress Management" as a route
// title. Where an entry has a route, its id equals that route's slug, and the two must be changed
// together. The ministry entry has no route and sets the flag instead, so a reader must test route
// before using it.
const QList<OrvoTrinityBoostItem>& orvoTrinityBoostItems() {
  using R = OrvoNativeBoostRoute;
  static const QList<OrvoTrinityBoostItem> items{
      {"stress-management", "Zizerod Calm", "Work through pressure and choose a calm next action.", R::stressManagement},
      {"vozoz", "Zizerod Legal", "Organize positions, evidence, and missing facts fairly.", R::vozoz},
      {"larkquill", "Zizerod Writing", "Make writing clearer while preserving its meaning.", R::larkquill},
      {"action", "Zizerod Action", "Turn a desired result into the next useful action.", R::action},
      {"simulator", "Zizerod Simulator", "Explore likely branches and signals that change a plan.", R::simulator},
      {"problem-solving", "Zizerod Reverse", "Work backward from the result to a testable solution.", R::problemSolving},
      {"truth-detector", "Zizerod Truth", "Separate claims, interpretations, evidence, and unknowns.", R::truthDetector},
      {"deep-thinking", "Zizerod Deep Thinking", "Examine an idea from more than one perspective.", R::deepThinking},
      {"priority", "Zizerod Priority", "Order responsibilities by urgency, importance, and cost.", R::priority},
      {"boost-3d", "Zizerod 3D", "Develop one request through nine connected phases.", R::boost3d},
      {"ministry", "Zizerod Ministry", "Develop ministry needs through nine connected phases.", std::nullopt, true},
  };
  return items;
}

const QList<OrvoNativeTrinityRoute>& orvoNativeTrinityRoutes() {
  static const auto values = allValues<OrvoNativeTrinityRoute, kTrinityRoutes.size()>();
  return values;
}
// For example, coreGovernor is enumerator 3 and gives "coreGovernor" here and "Core Governor" from
// the title lookup.
QString orvoNativeTrinityRouteName(OrvoNativeTrinityRoute route) {
  return QString::fromLatin1(kTrinityRoutes.at(std::size_t(route)).name);
}
QString orvoNativeTrinityRouteTitle(OrvoNativeTrinityRoute route) {
  return QString::fromLatin1(kTrinityRoutes.at(std::size_t(route)).title);
}

// This list and the four after it take their length from the string tables, so the values listed
// and the names orvoValueName can give cover the same range.
const QList<OrvoChurchSection>& orvoChurchSections() {
  static const auto values = allValues<OrvoChurchSection, kChurchSections.size()>();
  return values;
}
const QList<OrvoSocialSection>& orvoSocialSections() {
  static const auto values = allValues<OrvoSocialSection, kSocialSections.size()>();
  return values;
}
const QList<OrvoSocialDestination>& orvoSocialDestinations() {
  static const auto values = allValues<OrvoSocialDestination, kSocialDestinations.size()>();
  return values;
}
const QList<GameKind>& orvoGameKinds() {
  static const auto values = allValues<GameKind, kGameKinds.size()>();
  return values;
}
const QList<TrinityShopTab>& trinityShopTabs() {
  static const auto values = allValues<TrinityShopTab, kShopTabs.size()>();
  return values;
}

// The argument's type picks the overload and with it the table. Scoped enumerations don't convert
// to one another, so a value can't be looked up in the wrong table: OrvoSocialSection::mail reads
// entry 3 of kSocialSections.
QString orvoValueName(OrvoChurchSection section) { return QString::fromLatin1(kChurchSections.at(std::size_t(section))); }
QString orvoValueName(OrvoSocialSection section) { return QString::fromLatin1(kSocialSections.at(std::size_t(section))); }
QString orvoValueName(OrvoSocialDestination destination) {
  return QString::fromLatin1(kSocialDestinations.at(std::size_t(destination)));
}
QString orvoValueName(GameKind kind) { return QString::fromLatin1(kGameKinds.at(std::size_t(kind))); }
QString orvoValueName(TrinityShopTab tab) { return QString::fromLatin1(kShopTabs.at(std::size_t(tab))); }
