/*
 * Builds the fixed list of destinations for the ring press and answers lookups by id.
 * buildDestinations adds the group headers and then the rows, some written out and some made from
 * the programs, boost items, sections and games that other modules list. Rows join a header
 * through its group id, and headers nest the same way. destinations() builds the list once, find()
 * indexes that list by position, and title() makes display titles out of value names while the
 * list is being built. Ids have to be unique, and a group id has to match a header's id exactly,
 * as nothing here checks either.
 */
#include "app/shell/orvo_ring_press_catalog.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include "app/ports/orvo_route_ids.h"

namespace {

using T = OrvoRingTone;

// Glyphs the catalog leaves to us: the media, utility and system groups and their rows.
constexpr char kMediaIcon[] = "library_music";
constexpr char kUtilityIcon[] = "handyman_outlined";
constexpr char kSystemIcon[] = "settings_outlined";

// groupLabel is only the text shown for the group, while groupId is the link to its header; the
// two may differ. The enabled flag is not touched here, so a row keeps the struct's default.
OrvoRingPressDestination row(QString id, QString title, QString groupLabel, OrvoRingTone tone, QString icon,
                             std::optional<QString> groupId, QStringList keywords = {}, QString blurb = {}) {
  OrvoRingPressDestination destination;
  destination.id = std::move(id);
  destination.title = std::move(title);
  destination.groupLabel = std::move(groupLabel);
  destination.tone = tone;
  destination.icon = std::move(icon);
  destination.groupId = std::move(groupId);
  destination.blurb = std::move(blurb);
  destination.keywords = std::move(keywords);
  return destination;
}

// A header is an ordinary destination labelled "Group" with enabled switched off. Its own groupId
// is the parent header, or none at the top level.
OrvoRingPressDestination header(QString id, QString title, OrvoRingTone tone, QString icon,
                                std::optional<QString> groupId = std::nullopt) {
  OrvoRingPressDestination destination =
      row(std::move(id), std::move(title), "Group", tone, std::move(icon), std::move(groupId));
  destination.enabled = false;
  return destination;
}

// There is no default case, so a compiler with switch warnings can point out a category added
// later. The return after the switch covers a value outside the enum.
OrvoRingTone toneOf(OrvoNativeOsCategory category) {
  switch (category) {
    case OrvoNativeOsCategory::account: return T::ivoryGold;
    case OrvoNativeOsCategory::social: return T::blueGold;
    case OrvoNativeOsCategory::wendralView: return T::greenGold;
    case OrvoNativeOsCategory::productivity: return T::purpleGold;
    case OrvoNativeOsCategory::create: return T::redGold;
    case OrvoNativeOsCategory::personal: return T::ivoryGold;
    case OrvoNativeOsCategory::mission: return T::greenGold;
    case OrvoNativeOsCategory::system: return T::blueGold;
  }
  return T::ivoryGold;
}

// The order of the add calls is the order of the list, so moving a line here moves the destination
// for whoever walks the list.
QList<OrvoRingPressDestination> buildDestinations() {
  QList<OrvoRingPressDestination> list;
  // Only saves reallocations while the list grows; it is no limit and need not equal the final
  // count.
  list.reserve(106);
  const auto add = [&list](OrvoRingPressDestination destination) { list.append(std::move(destination)); };
  const std::nullopt_t none = std::nullopt;

  add(row("home", "Home", "Home", T::ivoryGold, "home", none, {"start", "launcher"}));

  // Parents are added before their children: "group/trinity" precedes its chat and friends groups,
  // and "group/faith" precedes "group/church". Rows further down repeat these ids as literals, so
  // renaming one here means renaming it in each of its rows.
  add(header("group/os", "Personal & Productivity", T::blueGold, "apps"));
  add(header("group/trinity", "Zizerod", T::purpleGold, "hub_outlined"));
  add(header("group/trinity/chat", "Zizerod Chat", T::purpleGold, "chat_bubble_outline", "group/trinity"));
  add(header("group/trinity/friends", "Zizerod Friends", T::purpleGold, "people", "group/trinity"));
  add(header("group/boost", "Vevivor Iduvu", T::redGold, "bolt"));
  add(header("group/codex", "Zovud Library", T::purpleGold, "menu_book_outlined"));
  add(header("group/faith", "Faith & Reading", T::greenGold, "book_outlined"));
  add(header("group/church", "Church", T::greenGold, "church_outlined", "group/faith"));
  add(header("group/social", "Quenmar", T::blueGold, "public"));
  add(header("group/games", "Games", T::redGold, "sports_esports"));
  add(header("group/rewards", "Rewards & Offering", T::redGold, "workspace_premium_outlined"));
  add(header("group/media", "Media", T::ivoryGold, kMediaIcon));
  add(header("group/utility", "Utilities", T::ivoryGold, kUtilityIcon));
  add(header("group/system", "System", T::ivoryGold, kSystemIcon));

  // The four rows labelled "Home" have no group id and so belong to no header, like the home row
  // itself. The games and messages rows after them do join a group.
  add(row("home/jesus", "Rizova Zirez", "Home", T::ivoryGold, "auto_awesome", none));
  add(row("home/word", "Zorure Dazo", "Home", T::ivoryGold, "book_outlined", none));
  add(row("home/god", "Duzezu Viz", "Home", T::ivoryGold, "church_outlined", none));
  add(row("navigation/temple", "Rodoze Dizor", "Home", T::ivoryGold, "apps", none));
  add(row("games/menu", "Games", "Games", T::ivoryGold, "sports_esports", "group/games"));
  add(row("utility/messages", "Messages", "Utilities", T::ivoryGold, "message", "group/utility"));

  // Only the programs named here get an "os/" row; adding one to the hub does not add it to this
  // list.
  for (const OrvoNativeProgram program :
       {OrvoNativeProgram::profile, OrvoNativeProgram::mail, OrvoNativeProgram::quenmar, OrvoNativeProgram::velmorMaps,
        OrvoNativeProgram::university, OrvoNativeProgram::calendar, OrvoNativeProgram::paint, OrvoNativeProgram::news,
        OrvoNativeProgram::journal}) {
    const OrvoNativeProgramInfo& info = orvoNativeProgramInfo(program);
    const QString label = orvoNativeOsCategoryLabel(info.category);
    // The category label serves as both the group label and the only keyword, and the category
    // also picks the tone. The group id is "group/os" for all of them, whatever the category. Mail
    // is the one program whose own title is replaced.
    add(row("os/" + info.slug, program == OrvoNativeProgram::mail ? QStringLiteral("Email") : info.title, label,
            toneOf(info.category), info.icon, "group/os", {label}, info.blurb));
  }

  // Taken from the program's own entry, so the friend row further down shows the same icon as the
  // program does in the hub.
  const QString chefIcon = orvoNativeProgramInfo(OrvoNativeProgram::chef).icon;
  add(row("trinity/portal", "Zizerod Portal", "Zizerod", T::purpleGold, "hub", "group/trinity"));
  add(row("trinity/chat/device", "Device", "Zizerod Chat", T::purpleGold, "smartphone", "group/trinity/chat"));
  add(row("trinity/chat/assistant", "Assistant", "Zizerod Chat", T::purpleGold, "auto_awesome", "group/trinity/chat"));
  add(row("trinity/chat/internet", "Internet", "Zizerod Chat", T::purpleGold, "language", "group/trinity/chat"));
  add(row("trinity/chat/conqueror", "Conqueror", "Zizerod Chat", T::redGold, "shield", "group/trinity/chat",
          {"trinity conqueror", "phone exclusive"}));
  // Opens under the Zizerod group; the single boost items have their own "boost/" ids and their
  // own group below.
  add(row("trinity/boost", "Vevivor Iduvu", "Zizerod", T::redGold, "bolt", "group/trinity"));
  add(row("trinity/tube", "DarirarOdad", "Zizerod Chat", T::purpleGold, "book", "group/trinity/chat",
          {"youtube", "captions", "transcripts", "reading lessons"}));
  // These friends differ only in id and title, and the title comes from the id: "vivor" becomes
  // "Vivor". The Bible and chef friends are written out after the loop because their titles, tones
  // and icons do not follow this pattern.
  for (const char* friendId : {"redovariv", "vivor", "razud", "dizid"}) {
    const QString id = QString::fromLatin1(friendId);
    add(row("trinity/friend/" + id, OrvoRingPressCatalog::title(id), "Zizerod Friends", T::purpleGold,
            "person_outline", "group/trinity/friends"));
  }
  add(row("trinity/friend/bible", "Bible Chat", "Zizerod Friends", T::greenGold, "book_outlined",
          "group/trinity/friends"));
  add(row("trinity/friend/chef", "Revoru Vuru", "Zizerod Friends", T::ivoryGold, chefIcon, "group/trinity/friends"));

  // An item that leads to a route can also be found by that route's title; one without a route
  // gets no keywords.
  for (const OrvoTrinityBoostItem& item : orvoTrinityBoostItems()) {
    QStringList keywords;
    if (item.route) keywords << orvoNativeBoostRouteTitle(*item.route);
    add(row("boost/" + item.id, item.title, "Vevivor Iduvu", T::redGold, "bolt", "group/boost", keywords, item.blurb));
  }
  // Carries a "boost/" id but sits under "group/os" with the label "University". The id shares its
  // prefix with the items above, so no item may be called "vaderez".
  add(row("boost/vaderez", "Vaderez", "University", T::purpleGold, "school", "group/os", {},
          "Speak to the Professor in University"));

  add(row("codex", "Zovud", "Zovud", T::purpleGold, "menu_book", "group/codex",
          {"artifact library", "reader", "restored", "visionary"}, "Read preserved works and view Visionary artifacts"));

  add(row("faith/navigator", "Didedevad", "Faith", T::greenGold, "explore", "group/faith",
          {"Bible study", "commentaries"}));
  add(row("faith/meditation", "Meditation", "Faith", T::greenGold, "self_improvement", "group/faith"));
  add(row("faith/bible", "Bible", "Faith", T::greenGold, "book", "group/faith"));
  add(row("faith/zurev", "Zurev", "Faith", T::greenGold, "menu_book_outlined", "group/faith"));
  add(row("faith/church", "Church", "Faith", T::greenGold, "church", "group/faith"));

  // The value name gives both the id and the title, so renaming a section's value changes the id
  // that find() expects.
  for (const OrvoChurchSection section : orvoChurchSections()) {
    const QString name = orvoValueName(section);
    add(row("church/" + name, OrvoRingPressCatalog::title(name), "Church", T::greenGold, "church_outlined",
            "group/church", {"faith", "worship"}));
  }
  // The extra "section/" keeps these ids apart from the "social/" destinations below, where a
  // section and a destination of the same name would otherwise collide.
  for (const OrvoSocialSection section : orvoSocialSections()) {
    const QString name = orvoValueName(section);
    add(row("social/section/" + name, OrvoRingPressCatalog::title(name), "Quenmar", T::blueGold, "people_outline",
            "group/social", {"community", "social"}));
  }
  // Written out because the titles do not follow from the value names: title() would turn zezed
  // into "Zezed", not "Zaviv Uvor". A value outside the enum gives an empty title.
  const auto destinationTitle = [](OrvoSocialDestination destination) -> QString {
    switch (destination) {
      case OrvoSocialDestination::world: return "Quenmar World";
      case OrvoSocialDestination::trending: return "Trending Rooms";
      case OrvoSocialDestination::recent: return "Recent Chats";
      case OrvoSocialDestination::zezed: return "Zaviv Uvor";
      case OrvoSocialDestination::profile: return "Profile";
    }
    return {};
  };
  for (const OrvoSocialDestination destination : orvoSocialDestinations()) {
    add(row("social/" + orvoValueName(destination), destinationTitle(destination), "Quenmar", T::blueGold, "public",
            "group/social", {"community", "social"}));
  }
  for (const GameKind kind : orvoGameKinds()) {
    // Chess gets no row from this loop. Every other kind does, and weapons is the only one whose
    // title is not made from its name.
    if (kind == GameKind::chess) continue;
    const QString name = orvoValueName(kind);
    add(row("games/" + name, kind == GameKind::weapons ? QStringLiteral("Words and Weapons") : OrvoRingPressCatalog::title(name),
            "Games", T::redGold, "sports_esports", "group/games", {"play", "game"}));
  }

  add(row("rewards/portal", "Rewards", "Rewards", T::redGold, "workspace_premium", "group/rewards"));
  add(row("rewards/store", "Store", "Rewards", T::redGold, "storefront", "group/rewards"));
  add(row("rewards/inventory", "Inventory", "Rewards", T::redGold, "inventory_2", "group/rewards"));
  add(row("rewards/offer", "Offer to God", "Rewards", T::redGold, "local_fire_department", "group/rewards"));

  // From here on the id's prefix does not settle the group: "utility/voice-recorder" sits in the
  // media group and "markets/tavrenta" in the utility group. Code that needs the group has to read
  // groupId and not take the id apart.
  add(row("utility/orvo-browser", "Vovevi", "Utilities", T::ivoryGold, "language", "group/utility"));
  add(row("utility/voice-recorder", "Voice Recorder", "Media", T::ivoryGold, "mic", "group/media"));
  add(row("faith/remember-that-verse", "Zivaruru Razu Virer", "Faith", T::ivoryGold, "menu_book", "group/faith"));
  add(row("games/living-bible", "The Living Bible", "Games", T::ivoryGold, "menu_book_outlined", "group/games"));
  add(row("system/sound", "Sound Settings", "System", T::ivoryGold, "volume_up", "group/system"));
  add(row("system/system-sounds", "System Sounds", "System", T::ivoryGold, "music_note", "group/system"));

  add(row("media/devidivi", "DeviDivi", "Media", T::ivoryGold, "equalizer", "group/media",
          {"life flow", "meditation", "audio"}));
  add(row("markets/tavrenta", "tavrenta", "Markets", T::blueGold, "insights", "group/utility",
          {"financial", "markets", "portfolio"}));
  add(row("media/radio", "Velmor Radio", "Media", T::ivoryGold, "radio", "group/media"));
  add(row("utility/phone", "Phone", "Utilities", T::ivoryGold, "phone", "group/utility"));
  add(row("utility/flashlight", "Flashlight", "Utilities", T::ivoryGold, "flashlight_on", "group/utility"));
  add(row("utility/trinity-snap", "Zizerod Snap", "Utilities", T::ivoryGold, "photo_camera", "group/utility"));
  add(row("utility/video", "Video", "Utilities", T::ivoryGold, "videocam", "group/utility"));
  add(row("utility/fitness", "Fitness", "Utilities", T::ivoryGold, "fitness_center", "group/utility"));
  add(row("utility/files", "Files", "Utilities", T::ivoryGold, "folder", "group/utility"));
  add(row("utility/orbs", "Doda", "Utilities", T::ivoryGold, "blur_circular", "group/utility"));
  add(row("utility/apps", "Apps", "Utilities", T::ivoryGold, "grid_view", "group/utility"));
  add(row("utility/calculator", "Calculator", "Utilities", T::ivoryGold, "calculate", "group/utility"));
  add(row("utility/terminal", "Terminal", "Utilities", T::ivoryGold, "terminal", "group/utility"));
  add(row("utility/media-player", "ORVO Media Player", "Media", T::ivoryGold, kMediaIcon, "group/media"));
  add(row("utility/youtube", "YouTube", "Media", T::redGold, "smart_display", "group/media"));
  add(row("system/settings", "Settings & Diagnostics", "System", T::ivoryGold, kSystemIcon, "group/system"));
  return list;
}

}  // namespace

const QList<OrvoRingPressDestination>& OrvoRingPressCatalog::destinations() {
  // Built on the first call and never changed, so the pointers find() returns stay valid.
  // buildDestinations must not call destinations() or find(), as that would enter this
  // initialisation again while it is still running; title() is fine because it does not use the
  // list.
  static const QList<OrvoRingPressDestination> list = buildDestinations();
  return list;
}

// Returns a pointer into the shared list, which the caller does not own, or null for an unknown
// id. The match is exact, including case.
const OrvoRingPressDestination* OrvoRingPressCatalog::find(const QString& id) {
  static const QHash<QString, int> byId = [] {
    QHash<QString, int> index;
    const QList<OrvoRingPressDestination>& list = destinations();
    // Inserting an id a second time replaces its position, so with duplicates the last row would
    // be found and the earlier one could only be reached by walking the list.
    for (int i = 0; i < list.size(); ++i) index.insert(list[i].id, i);
    return index;
  }();
  const auto it = byId.constFind(id);
  return it == byId.constEnd() ? nullptr : &destinations()[*it];
}

// Splits a value name into words and capitalises each: "recentChats" becomes "recent Chats" and
// then "Recent Chats". An empty name, or one made only of separators, gives an empty title.
QString OrvoRingPressCatalog::title(const QString& valueName) {
  // Breaks only where a capital follows a lower-case ASCII letter or a digit, so a run of capitals
  // stays together: "TVGuide" is left as it is, while "level2Map" becomes "level2 Map".
  static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
  // The Unicode option lets \s match spaces outside ASCII as well, such as a no-break space.
  static const QRegularExpression separators(QStringLiteral("[-_\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
  QString spaced = valueName;
  spaced.replace(camel, QStringLiteral("\\1 \\2"));
  QStringList parts;
  // Skipping empty parts is what makes part[0] below valid: "-a--b" yields just "a" and "b", with
  // no empty string to index into.
  for (QString part : spaced.split(separators, Qt::SkipEmptyParts)) {
    // Only the first character is raised and the rest keeps its case, so capitals inside a word
    // survive.
    part[0] = part[0].toUpper();
    parts.append(part);
  }
  return parts.join(QLatin1Char(' '));
}
