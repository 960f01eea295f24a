// The Rodoze Dizor's catalogue: ten sections of destinations, each bound to one of the home's
// openers when the suite opens.
#include "app/common/orvo_log.h"
#include "app/shell/orvo_home_accounts.h"
#include "app/shell/real_home.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"

namespace {

// The text holds its own paragraph breaks: each \n\n starts a new paragraph, while the adjoining
// quoted pieces join with nothing between them, so a piece that ends mid-sentence must keep its
// trailing space. The DeviDivi row below is its only user.
const QString kDeviDiviAbout = QStringLiteral(
    "DeviDivi is a free listening service. It preserves the ten original DeviDivi meditation recordings so that "
    "listeners can keep hearing them; all credit for the original programs and recordings belongs to their creator.\n\n"
    "Brain activity is often described in approximate frequency bands: Beta (about 13–30 Hz) goes with awake, "
    "active thinking; Alpha (about 8–13 Hz) with relaxed wakefulness; Theta (about 4–8 Hz) with drowsiness; and "
    "Delta (about 0.5–4 Hz) with slow waves and deep sleep.\n\n"
    "Isochronic tones are a single tone switched on and off at a steady rate, for example a 440 Hz tone pulsed 10 "
    "times per second. Binaural beats play two slightly different tones, one in each ear; the listener hears a beat "
    "at the difference between them.\n\n"
    "A response measured in the brain while listening does not by itself show a lasting change, a chosen mental "
    "state, or better sleep, attention or health.\n\n"
    "The program labels are your own choice for listening. They promise no effect and do not rest on verified "
    "measurements of these tracks.\n\n"
    "References:\n"
    "Oster, G. (1973). Auditory beats in the brain. Scientific American, 229(4), 94–102.\n"
    "Chaieb, L., Wilpert, E. C., Reber, T. P., & Fell, J. (2015). Auditory beat stimulation and its effects on "
    "cognition and mood states. Frontiers in Psychiatry, 6, 70.\n"
    "Garcia-Argibay, M., Santed, M. A., & Reales, J. M. (2019). Efficacy of binaural auditory beats in cognition, "
    "anxiety, and pain perception: a meta-analysis. Psychological Research, 83(2), 357–372.");

using Open = std::function<bool(RealOrvoHomeOpeners&)>;

// One catalogue row before it is bound to the home. The rows below fill it by position, so the
// field order is part of every row: a field added anywhere but the end shifts the values of the
// longer rows. To reach a late field a row must spell out the ones before it, as Calendar does
// with true, nullopt, nullopt and then its label.
struct EntryRow {
  // Not unique across the catalogue: "Profile" stands in both Personal and Quenmar, so a debug
  // line with that title can come from either.
  QString title;
  QString icon;
  QString key;
  Open open;  // false: its page is not available
  bool enabled = true;
  std::optional<QString> about = std::nullopt;
  // Set by two rows, where it differs from the title: Lights gives "Flashlight" and Dropbox gives
  // "Quenmar Dropbox". The others leave it empty.
  std::optional<QString> usageKey = std::nullopt;
  // Given by tavrenta as styled plain text, and by Calendar and Dropbox as a live widget when that
  // widget is registered; without it the row has just its title.
  std::optional<OrvoTamberloSuiteLabel> label = std::nullopt;
};

// Binds the row to the home: a tap opens through the home's openers at that moment; a page that
// is not registered opens nothing (the opening is still counted) and leaves a debug line.
SuiteEntry bind(const QPointer<RealOrvoHome>& home, EntryRow row) {
  SuiteEntry entry;
  entry.enabled = row.enabled;
  entry.label = std::move(row.label);
  entry.title = row.title;
  entry.icon = row.icon;
  entry.key = row.key;
  entry.about = std::move(row.about);
  entry.usageKey = std::move(row.usageKey);
  // The closure keeps a weak pointer to the home, because a suite entry may be tapped after the
  // home is gone. The title is copied for the debug line, and the opener is moved out of the row,
  // which is not used again afterwards.
  entry.onTap = [home, title = row.title, open = std::move(row.open)] {
    // A deleted home, a home no longer mounted and a row without an opener all end here silently,
    // with no debug line.
    if (!home || !home->isMounted() || !open) return;
    // The openers object holds only a reference to the home, so a fresh one per tap costs little.
    // This is why the row lambdas take it as a parameter and must not capture the `this` of the
    // object that built the catalogue.
    RealOrvoHomeOpeners openers(*home);
    if (!open(openers)) orvoLog("Home", QStringLiteral("the Rodoze Dizor's \"") + title + QStringLiteral("\" page is not available"));
  };
  return entry;
}

// Entries the system opens nothing for: the tap only counts.
bool nothing(RealOrvoHomeOpeners&) { return true; }

// Binds a row to a launcher id through the same route table as the launcher, but calls the
// dispatch directly, without the support check and the failure of openRingPressDestination.
Open route(const char* id) {
  // Looked up once, while the catalogue is built, not at each tap.
  const std::optional<OrvoRingRoute> route = orvoRingRouteFor(QString::fromLatin1(id));
  // An id without a route still gives a callable opener: the left side of the && is false, so the
  // empty optional is never read, and the tap ends in the debug line of bind().
  return [route](RealOrvoHomeOpeners& o) { return route && o.dispatchRingRoute(*route); };
}

}  // namespace

// Builds a new list on every call. What is read here, such as the collaboration port and whether a
// label is registered, stays fixed for that list; what a row lambda reads through `o` is read at
// the tap.
QList<SuiteSection> RealOrvoHomeOpeners::templeSections() {
  using P = OrvoNativeProgram;
  using D = OrvoSocialDestination;
  const QPointer<RealOrvoHome> home = self();
  // Takes the rows by value so that each can be moved into bind(). It may hold `home` by reference
  // because it runs only inside this function; bind() makes the copy that outlives it.
  const auto section = [&home](const QString& title, QList<EntryRow> rows) {
    SuiteSection made{title, {}};
    for (EntryRow& row : rows) made.entries.append(bind(home, std::move(row)));
    return made;
  };
  // Turns a program into an opener with the enum value copied in; whether the program has a
  // builder is found out at the tap.
  const auto native = [](P program) { return [program](RealOrvoHomeOpeners& o) { return o.openNativeProgram(program); }; };
  const auto social = [](D destination) {
    return [destination](RealOrvoHomeOpeners& o) { return o.openOnlineDestination(destination); };
  };
  // Works for each label kind because the type of `inputs` is itself what the registry is asked
  // for. The answer is taken now: a label registered after this list was built appears only in the
  // next list.
  const auto liveLabel = [home](auto inputs) {
    // Registered by the community; while it is not, the entry shows its plain title.
    return home && home->pages() && home->pages()->isRegistered<decltype(inputs)>()
               ? std::optional(OrvoTamberloSuiteLabel::live([home, inputs]() -> QWidget* {
                   // Checked again because the label can ask for its widget long after this
                   // function returned; with the home or its pages gone it gets null.
                   return home && home->pages() ? home->pages()->make(inputs) : nullptr;
                 }))
               : std::nullopt;
  };
  // Read once and shared by the Calendar label, the Dropbox label and the Dropbox tap, so all
  // three work on the same port.
  OrvoSocialCollaborationPort* collaboration = home_.collaboration();
  OrvoTextStyle white;
  white.color = QColor(Qt::white);

  QList<SuiteSection> sections;
  // Rows that call a build function pass its result to openBuilt, where a null page counts as not
  // available. openBuilt, openPage and home_ are private: the lambdas may use them only because
  // they are written inside a member function, so they cannot move to the helpers above.
  sections << section(
      QStringLiteral("Faith & Worship"),
      {
          {"Didedevad", "explore_outlined", "temple-suite-navigator", [](RealOrvoHomeOpeners& o) { return o.openNavigatorLibrary(); },
           true, QStringLiteral("Free Bible study, commentaries, language tools, Zovud and saved material.")},
          {"Meditation", "self_improvement", "", route("faith/meditation")},
          {"DeviDivi", "equalizer", "temple-suite-devidivi", [](RealOrvoHomeOpeners& o) { return o.openDeviDivi(); }, true,
           kDeviDiviAbout},
          {"Bible", "menu_book_outlined", "", [](RealOrvoHomeOpeners& o) { return o.openTempleBible(); }},
          {"Zurev", "auto_stories_outlined", "", [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildZurevReader()); }},
          {"Church", "church_outlined", "", [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildChurch()); }},
          {"Velmor Radio", "radio_outlined", "", route("media/radio")},
          {"Zivaruru Razu Virer", "auto_stories_rounded", "temple-suite-remember-that-verse", route("faith/remember-that-verse")},
      });
  // A section of one row, hence the doubled braces: the outer pair is the list, the inner one the
  // row.
  sections << section(QStringLiteral("Markets"),
                      {{"tavrenta", "insights_rounded", "temple-suite-tavrenta",
                        [](RealOrvoHomeOpeners& o) { return o.openTavrenta(); }, true,
                        QStringLiteral("Explore the strongest Brenholt candidates, their evidence, growth, dips and monthly reviews."),
                        std::nullopt, OrvoTamberloSuiteLabel::plain(QStringLiteral("tavrenta"), white)}});
  // Configured disabled: the suite keeps it, and its section, out of view until giving opens.
  sections << section(QStringLiteral("World Giving"),
                      {{"Soravel", "public_rounded", "temple-suite-soravel", [](RealOrvoHomeOpeners& o) { return o.openSoravel(); }, false,
                        QStringLiteral("Explore country organizations and the World Giving gift-card portal. Purchasing is "
                                       "being set up.")}});
  // Profile here is the native program; the Profile of the Quenmar section goes to a social
  // destination instead.
  sections << section(QStringLiteral("Personal"),
                      {
                          {"Profile", "account_circle_outlined", "", native(P::profile)},
                          {"Email", "mail_outline_rounded", "temple-suite-email", native(P::mail)},
                          {"Fitness", "fitness_center_rounded", "temple-suite-fitness", [](RealOrvoHomeOpeners& o) { return o.openFitness(); }},
                          {"Velmor Maps", "navigation_rounded", "temple-suite-velmor-maps", native(P::velmorMaps)},
                      });
  sections << section(
      QStringLiteral("Local discovery"),
      {
          {"Veradi", "explore_outlined", "temple-suite-veradi",
           [](RealOrvoHomeOpeners& o) {
             // openVeradi returns nothing, so the row answers true itself and bind() never writes
             // its debug line for it.
             o.openVeradi();
             return true;
           },
           true, QStringLiteral("Discover experiences, switch up a difficult day, and create memories.")},
          {"Walmart", "shopping_bag_outlined", "temple-suite-walmart", [](RealOrvoHomeOpeners& o) { return o.openWalmart(); }, false,
           QStringLiteral("Native shopping controls with a live Walmart browsing surface and guided verification.")},
          {"Craigslist", "storefront_outlined", "temple-suite-craigslist", &nothing, true,
           QStringLiteral("Find local listings with simple search controls and saved searches. Opens the live website "
                          "through your browser.")},
      });
  sections << section(
      QStringLiteral("Productivity"),
      {
          {"Rozezorir", "auto_stories_outlined", "temple-suite-rozezorir", [](RealOrvoHomeOpeners& o) { return o.openRozezorir(); },
           true, QStringLiteral("Get everything off your mind and gather your resources into one personal report.")},
          {"Vovevi", "language_rounded", "temple-suite-orvo-browser", &nothing, true,
           QStringLiteral("Browse and search with your protected remote browser.")},
          {"Calendar", "calendar_month_outlined", "", native(P::calendar), true, std::nullopt, std::nullopt,
           liveLabel(OrvoCalendarUpdateLabelInputs{collaboration})},
          {"Journal", "edit_note_rounded", "", native(P::journal)},
          {"University", "school_rounded", "temple-suite-university", [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildUniversity()); }},
          {"Jobs", "work_outline_rounded", "temple-suite-jobs", [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildJobs()); }, true,
           QStringLiteral("Search local and remote job opportunities by ZIP code.")},
          {"Calculator", "calculate_outlined", "temple-suite-calculator", route("utility/calculator")},
      });
  // Science Center, Devu and Games fetch the auth controller, the signed-in uid or the glow
  // service inside their lambdas, so the page gets the values of the moment of the tap, even if
  // the account changed while the suite was open.
  sections << section(
      QStringLiteral("Tools & Media"),
      {
          {"Science Center", "science_outlined", "temple-suite-science-center",
           [](RealOrvoHomeOpeners& o) { return o.openPage(OrvoScienceCenterPageInputs{o.home_.authController()}); }, true,
           QStringLiteral("Explore Dovoz 3I and its growing Brain of saved experiences.")},
          {"Paint", "palette_outlined", "temple-suite-paint", [](RealOrvoHomeOpeners& o) { return o.openTrinityPaint(); }, true,
           QStringLiteral("Draw, explore colors, and save your artwork.")},
          // Not enabled, so never shown; its action still opens the page.
          {"Devu", "nightlight_round", "temple-suite-glow",
           [](RealOrvoHomeOpeners& o) { return o.openPage(OrvoGlowPageInputs{orvoVerseStoreScope(o.uid()), o.home_.glow()}); },
           false, QStringLiteral("Nighttime prayer, gentle light shows, and reflection notes.")},
          {"Lights", "flashlight_on_rounded", "temple-suite-flashlight",
           [](RealOrvoHomeOpeners& o) { return o.openPage(OrvoFlashlightPageInputs{QStringLiteral("Lights")}); }, true, std::nullopt,
           QStringLiteral("Flashlight")},
          {"Zizerod Snap", "camera_alt_outlined", "temple-suite-trinity-snap", route("utility/trinity-snap")},
          {"Video", "videocam_outlined", "temple-suite-video", route("utility/video")},
          {"Voice Recorder", "mic_none_rounded", "temple-suite-voice-recorder", route("utility/voice-recorder")},
          {"News", "newspaper_outlined", "temple-suite-news", [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildConnectedNews()); }},
          {"Games", "sports_esports_outlined", "",
           [](RealOrvoHomeOpeners& o) { return o.openPage(OrvoLiteThreeGamesInputs{o.home_.authController()}); }},
      });
  sections << section(QStringLiteral("System & Apps"),
                      {
                          // The native program of the same name, rather than a tap that opens nothing.
                          {"Settings & Diagnostics", "settings_suggest_outlined", "", native(P::diagnosticsSettings)},
                          {"Terminal", "terminal_rounded", "temple-suite-terminal", route("utility/terminal")},
                          {"Media Player", "play_circle_outline_rounded", "temple-suite-media-player", route("utility/media-player")},
                          {"YouTube", "video_library_outlined", "temple-suite-youtube", route("utility/youtube")},
                          {"Files", "folder_outlined", "temple-suite-files", route("utility/files")},
                          {"Doda", "bubble_chart_rounded", "temple-suite-orbs", route("utility/orbs")},
                      });
  // The Dropbox page and its label are registered under different input types, so either can be
  // there without the other: the row may open its page while showing just its title.
  sections << section(QStringLiteral("Quenmar"),
                      {
                          {"Dropbox", "move_to_inbox_outlined", "temple-suite-social-dropbox",
                           [collaboration](RealOrvoHomeOpeners& o) { return o.openPage(OrvoSocialInboxPageInputs{collaboration}); },
                           true, std::nullopt, QStringLiteral("Quenmar Dropbox"),
                           liveLabel(OrvoSocialInboxLabelInputs{collaboration})},
                          {"Quenmar World", "public_rounded", "", social(D::world)},
                          {"Trending Rooms", "local_fire_department_outlined", "", social(D::trending)},
                          {"Recent Chats", "chat_bubble_outline_rounded", "", social(D::recent)},
                          {"Zaviv Uvor", "people_outline_rounded", "", social(D::zezed)},
                          {"Profile", "account_circle_outlined", "", social(D::profile)},
                      });
  sections << rewardsSection();
  return sections;
}

SuiteSection RealOrvoHomeOpeners::rewardsSection() {
  const QPointer<RealOrvoHome> home = self();
  // Shared by two rows: Inventory and Offer to God open the same page, each with its own copy of
  // this opener.
  const Open inventory = [](RealOrvoHomeOpeners& o) { return o.openBuilt(o.buildInventory()); };
  SuiteSection section{QStringLiteral("Your Rewards"), {}};
  // The row is taken by value, so it can be moved into bind(); the temporary list lives until the
  // loop ends.
  for (EntryRow row : QList<EntryRow>{
           {"Rewards", "workspace_premium_outlined", "open-rewards", [](RealOrvoHomeOpeners& o) { return o.openRewards(); }},
           {"Store", "storefront_outlined", "", route("rewards/store")},
           {"Inventory", "inventory_2_outlined", "", inventory},
           {"Offer to God", "favorite_border_rounded", "", inventory},
       }) {
    section.entries.append(bind(home, std::move(row)));
  }
  return section;
}

bool RealOrvoHomeOpeners::openTempleBible() {
  // Built before anything else, so an unregistered page returns false with no route opened and no
  // sound event set up.
  QWidget* page = make(OrvoLiteBibleInputs{});
  if (!page) return false;
  OrvoOsSoundRouteSettings settings;
  settings.event = OrvoOsSoundEvent::fromWireName(QStringLiteral("bible_opened"));
  home_.open(page, settings, QStringLiteral("/temple/bible"));
  return true;
}

// Has no failure answer, since the suite page is constructed directly and not looked up in the
// registry.
void RealOrvoHomeOpeners::openTempleSuite(std::optional<QString> category) {
  SimpleSuitePage::Fields fields;
  // Collected anew for every opening, so pages and labels registered since the last visit are
  // picked up.
  fields.sections = templeSections();
  fields.category = std::move(category);
  fields.apps = home_.apps();
  fields.pages = home_.pages();
  const OrvoShellRegistry* registry = home_.services_.registry.get();
  // Both the registry and its eye-tracking hook are optional; the hook is tested before it is
  // called, and the page gets null when either is absent.
  fields.eyeTracking = registry && registry->home.eyeTracking ? registry->home.eyeTracking() : nullptr;
  OrvoOsSoundRouteSettings settings;
  settings.event = OrvoOsSoundEvent::fromWireName(QStringLiteral("temple_entered"));
  // The fields are moved into the page, so they must be complete by this point.
  home_.open(new SimpleSuitePage(std::move(fields)), settings, QStringLiteral("/temple"));
}
