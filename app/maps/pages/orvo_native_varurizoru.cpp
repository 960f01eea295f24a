/*
 * Runs a mission from choice to reward on one widget with four screens: missions, places, active
 * and info. Location, search, arrival, reward and ZIP work goes through adapter callables awaited
 * in coroutines. Operations change the members first and then call refresh(), which rebuilds the
 * page from them. Navigation and a new choice raise generation_, so a search or check still
 * waiting recognises on resuming that it is stale and drops its result. While a mission is active,
 * a repeating watch checks arrival silently; the reward is claimed only when the user confirms.
 */
#include "app/maps/pages/orvo_native_varurizoru.h"

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

using Difficulty = OrvoNativeMissionDifficulty;

// Shown when a search or an arrival check throws. Both handlers leave mission_ and place_
// untouched, which is what makes the second sentence true.
const QString kUnableToCheck = QStringLiteral("Unable to check right now. Your mission is still saved on this screen.");

// A double as its shortest decimal, an integral value keeping ".0".
QString decimalText(double value) {
  // The shortest form drops a trailing zero, so 4.0 arrives as "4" and becomes "4.0", while 4.5
  // stays as it is. A value in exponent form is left alone, and the isfinite test keeps ".0" off
  // infinities and NaN.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value)) text += QStringLiteral(".0");
  return text;
}

// Puts the gap in the widget's own bottom margin and returns the same widget, so a call can be
// streamed straight into a list of children. The margins are set, not added to, so the kept fields
// and the map can pass through again on each redraw without growing.
QWidget* spaced(QWidget* widget, int below = 10) {
  widget->setContentsMargins(0, 0, 0, below);
  return widget;
}

// Plain format is set explicitly so that text resembling markup is shown literally. An empty name
// leaves the object name unset.
OrvoText* plainText(const QString& text, const QString& name = QString()) {
  auto* label = new OrvoText(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// A mission's text, a place's name and address or the service's answer: a word longer than the
// line breaks where the line ends.
OrvoText* servedText(const QString& text, const QString& name) {
  OrvoText* label = plainText(text, name);
  label->setBreaksLongWords(true);
  return label;
}

}  // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. Its order is the order of the tiles on the missions screen. A mission's id goes out in
// the arrival and reward requests, and its place type is both sent with the search and shown to
// the user as written.
const QList<OrvoNativeMissionTemplate>& orvoNativeMissionTemplates() {
  static const QList<OrvoNativeMissionTemplate> templates = {
      {"share-verse", "Share the Word", "Share a Scripture somewhere nearby.",
       "Share the selected verse with someone in peace and love.", "restaurant", Difficulty::easy, 100000, 50, 0},
      {"photo-sign-verse", "Sign of the Word", "Photograph a sign and pair it with Scripture.",
       "Take a photo of a sign or landmark and attach a Bible verse.", "park", Difficulty::easy, 200000, 75, 0},
      {"handwritten-light", "Handwritten Light", "Give someone a handwritten verse card.",
       "Write a Bible verse on a card and give it away.", "library", Difficulty::easy, 300000, 100, 0},
      {"prayer-anointing", "Prayer and Anointing", "Offer prayer and anointing with permission.",
       "With permission, pray and anoint with olive oil.", "church", Difficulty::medium, 400000, 150, 0},
      {"prayer-explorer", "Prayer Explorer", "Go to a public place and pray for people there.",
       "Walk peacefully and pray over the area.", "park", Difficulty::easy, 500000, 125, 0},
      {"invite-os", "Invite to the OS", "Share Velmor OS with an iPhone user.", "Invite someone to experience Velmor OS.",
       "university", Difficulty::medium, 600000, 175, 0},
      {"cup-kindness", "Cup of Kindness", "Give someone a drink.", "Bless someone with a drink and a kind word.",
       "restaurant", Difficulty::easy, 700000, 150, 0},
      {"bread-mercy", "Bread of Mercy", "Give food to someone.", "Provide food with compassion and humility.",
       "grocery_store", Difficulty::medium, 800000, 200, 0},
      {"give-bible", "Give the Bible", "Give away a Bible.", "Give someone a Bible if the opportunity is right.", "church",
       Difficulty::hard, 900000, 300, 1},
      {"healing-prayer", "Healing Prayer", "Pray for healing.", "Pray for healing, mercy, and restoration.", "hospital",
       Difficulty::medium, 1000000, 250, 0},
      {"family-blessing", "Family Blessing", "Pray for families nearby.",
       "Pray for households, parents, children, and peace.", "school", Difficulty::medium, 1100000, 225, 0},
      {"testimony", "Testimony Mission", "Share what God has done for you.",
       "Share your testimony naturally and respectfully.", "park", Difficulty::hard, 1200000, 350, 1},
      {"care-pack", "Care Pack Mission", "Give a care pack or blessing bag.",
       "Prepare and give a care pack to someone in need.", "grocery_store", Difficulty::legendary, 1300000, 500, 2},
  };
  return templates;
}

// Each bound is exclusive and the tests must stay in ascending order, since the first match wins:
// 24 missions give Pilgrim, 25 give Traveler, 999 give Kingdom Builder and 1000 falls through to
// the last level.
QString orvoNativeVarurizoruLevel(int missionsDone) {
  if (missionsDone < 25) return QStringLiteral("Pilgrim");
  if (missionsDone < 100) return QStringLiteral("Traveler");
  if (missionsDone < 250) return QStringLiteral("Messenger");
  if (missionsDone < 500) return QStringLiteral("Ambassador");
  if (missionsDone < 1000) return QStringLiteral("Kingdom Builder");
  return QStringLiteral("Master Varurizoru");
}

// The three fields and body_ with its layout must exist before refresh() runs, because refresh()
// reparents the fields and adds the new page to that layout. A null clock selects the system
// clock. onHome is handed on to the scaffold, while onLeave_ is kept for back().
OrvoNativeVarurizoru::OrvoNativeVarurizoru(std::function<void()> onLeave, std::function<void()> onHome,
                                           OrvoNativeBoostMissionInputAdapters adapters, OrvoClock* clock, QWidget* parent)
    : QWidget(parent), onLeave_(std::move(onLeave)), adapters_(std::move(adapters)), clock_(clock ? clock : &OrvoClock::system()) {
  setObjectName(QStringLiteral("orvo-native-varurizoru"));
  zipField_ = new NativeTextField(QStringLiteral("Home ZIP code (US)"), QString(), 1, 1);
  zipField_->setObjectName(QStringLiteral("native-missionary-zip"));
  zipField_->area()->setMaxLength(5);
  // The hint is for the input method and does not validate what is entered; the line above caps
  // the length at 5. saveZip() sends the trimmed text without checking it further.
  zipField_->area()->textEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  placeName_ = new NativeTextField(QStringLiteral("Place name"), QStringLiteral("Community center"), 1, 2);
  placeName_->setObjectName(QStringLiteral("native-missionary-place-name"));
  placeNote_ = new NativeTextField(QStringLiteral("Address or planning note"), QStringLiteral("Optional local note"), 1, 2);
  placeNote_->setObjectName(QStringLiteral("native-missionary-place-note"));
  // The fields are made once and owned by this widget rather than by a page, so typed text
  // survives each rebuild. They stay hidden until a screen that uses them shows them.
  for (QWidget* field : {static_cast<QWidget*>(zipField_), static_cast<QWidget*>(placeName_), static_cast<QWidget*>(placeNote_)}) {
    field->setParent(this);
    field->hide();
  }

  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  OrvoPhoneScaffold::Fields frame;
  frame.child = body_;
  frame.onBack = [this] { back(); };
  frame.onHome = std::move(onHome);
  scaffold_ = new OrvoPhoneScaffold(std::move(frame));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
  refresh();
  loadZip();
}

// Cancels the pending clock callback. Coroutines still waiting are not cancelled; they find their
// QPointer empty when they resume.
OrvoNativeVarurizoru::~OrvoNativeVarurizoru() { stopWatch(); }

QString OrvoNativeVarurizoru::zipText() const { return zipField_->text(); }

// Tells a resumed coroutine whether its result still matters: the page must exist and no later
// action may have raised generation_. For example, a search started at generation 3 is dropped
// once back() has made it 4. A caller that gets false returns without clearing busy_, so that flag
// must be reset on the side that abandoned the work.
bool OrvoNativeVarurizoru::current(const QPointer<OrvoNativeVarurizoru>& self, int generation) const {
  return self && generation_ == generation;
}

QCoro::Task<void> OrvoNativeVarurizoru::loadZip() {
  // The callable is copied into the coroutine frame, so it stays alive through the await even if
  // the page and its adapters_ are destroyed meanwhile. The other coroutines here do the same.
  const auto load = adapters_.loadHomeZip;
  if (!load) co_return;
  const QPointer<OrvoNativeVarurizoru> self(this);
  QString zip;
  try {
    auto loading = load();
    zip = co_await loading;
  } catch (...) {
    orvoLog("Missionaries", QStringLiteral("ZIP load failed: ") + orvoFailureTypeName(std::current_exception()));
    co_return;
  }
  // Only the page's existence is tested, not the generation: the ZIP belongs to no mission, so
  // moving between screens must not discard it.
  if (!self) co_return;
  zipField_->setText(zip);
}

// The watch.

void OrvoNativeVarurizoru::stopWatch() {
  // Works with or without a running watch. Clearing watch_ matters as well as cancelling, because
  // the callback takes an empty watch_ as the sign to stop.
  if (watch_) clock_->cancel(*watch_);
  watch_.reset();
}

// Schedules a single callback that schedules its successor, giving a repeating check. Callers must
// stop a running watch first: watch_ holds one handle, and overwriting it would leave the older
// chain running with no way to cancel it.
void OrvoNativeVarurizoru::scheduleWatch() {
  const QPointer<OrvoNativeVarurizoru> self(this);
  watch_ = clock_->schedule(1000000, [self] {
    if (!self || !self->watch_) return;
    // The next round is set up before the check. A check that finishes without suspending may
    // record the arrival and call stopWatch(); scheduling afterwards would start the watch again.
    self->scheduleWatch();
    if (!self->arrived_ && !self->completed_) self->checkArrival(false);
  });
}

// Operations.

void OrvoNativeVarurizoru::selectMission(const OrvoNativeMissionTemplate& mission) {
  // Everything tied to the earlier mission is dropped before the new one is shown. busy_ has to be
  // cleared here because a search abandoned by the new generation returns without clearing it, and
  // findPlaces() below would then return at once.
  stopWatch();
  ++generation_;
  busy_ = arrived_ = completed_ = false;
  mission_ = mission;
  place_.reset();
  places_.clear();
  status_.reset();
  screen_ = OrvoVarurizoruScreen::places;
  refresh();
  // With a search origin connected the search starts by itself; otherwise the user starts it with
  // the button, and it reads the GPS.
  if (adapters_.readSearchOrigin) findPlaces();
}

// Obtains an origin, searches around it and stores up to the requested number of places. busy_
// keeps a second search or an arrival check from overlapping, so each exit that still belongs to
// this generation clears it before redrawing. The generation is tested again after both awaits,
// since the user may have moved on during either.
QCoro::Task<void> OrvoNativeVarurizoru::findPlaces() {
  if (busy_ || !mission_) co_return;
  const int generation = generation_;
  const QPointer<OrvoNativeVarurizoru> self(this);
  busy_ = true;
  status_ = QStringLiteral("Finding your destination…");
  refresh();
  // A connected search origin takes precedence over the GPS, and the choice also decides what
  // happens to the results: see the automatic start further down.
  const bool fromZip = bool(adapters_.readSearchOrigin);
  const auto origin = fromZip ? adapters_.readSearchOrigin : adapters_.readGpsFix;
  if (!origin) {
    busy_ = false;
    status_ = QStringLiteral("No GPS or home ZIP operation is connected. No location was guessed.");
    refresh();
    co_return;
  }
  try {
    auto reading = origin();
    const OrvoNativeAdapterResult<OrvoNativeGpsFix> fix = co_await reading;
    if (!current(self, generation)) co_return;
    if (!fix.succeeded() || !fix.value) {
      busy_ = false;
      status_ = fix.message;
      refresh();
      co_return;
    }
    // Only a GPS reading becomes lastFix_. addMap() draws the user marker from it, so storing a
    // search origin there would present that point as the user's position.
    if (!fromZip) lastFix_ = fix.value;
    const auto search = adapters_.findPlaces;
    if (!search) {
      busy_ = false;
      status_ = QStringLiteral("GPS fix received, but the nearby-places adapter is not connected. No destination was invented.");
      refresh();
      co_return;
    }
    OrvoNativeMissionPlacesRequest request;
    request.origin = *fix.value;
    request.placeType = mission_->placeType;
    // The limit of 3 and the radius of 25000 metres are passed to the adapter; the list that comes
    // back is not trimmed or filtered by distance here.
    request.maxResults = 3;
    request.radiusMeters = 25000;
    auto searching = search(request);
    const OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>> found = co_await searching;
    if (!current(self, generation)) co_return;
    busy_ = false;
    status_ = found.message;
    // A failed search and a successful one without a value both leave an empty list, so results of
    // an earlier search do not linger.
    places_ = found.succeeded() ? found.value.value_or(QList<OrvoNativeMissionPlace>{}) : QList<OrvoNativeMissionPlace>{};
    refresh();
    // When the origin came from readSearchOrigin, the first place is taken and the mission starts
    // at once; after a GPS search the user picks. busy_ is already false by now, as it must be,
    // because startMission() runs checkArrival(), which returns immediately while it is set.
    if (fromZip && !places_.isEmpty()) {
      place_ = places_.front();
      startMission();
    }
  } catch (...) {
    orvoLog("Missionaries", QStringLiteral("Places search failed: ") + orvoFailureTypeName(std::current_exception()));
    if (!current(self, generation)) co_return;
    busy_ = false;
    status_ = kUnableToCheck;
    refresh();
  }
}

// Raising the generation discards a search or check still waiting on behalf of the earlier place,
// and busy_ is cleared in its stead. arrived_ is reset because an arrival counts for one place
// only. The mission itself stays selected.
void OrvoNativeVarurizoru::choosePlace(const OrvoNativeMissionPlace& place) {
  ++generation_;
  stopWatch();
  arrived_ = busy_ = false;
  place_ = place;
  status_ = QStringLiteral("Connected place selected: ") + place.name + u'.';
  refresh();
}

// Turns the typed name and note into a place without coordinates, which checkArrival() therefore
// refuses to verify. A name of spaces alone is empty after trimming and leaves the current place_
// unchanged; an empty note is accepted.
void OrvoNativeVarurizoru::useLocalPlace() {
  const QString name = orvoTrim(placeName_->text());
  const QString note = orvoTrim(placeNote_->text());
  if (name.isEmpty()) {
    status_ = QStringLiteral("Enter a place name for the local mission draft.");
    refresh();
    return;
  }
  OrvoNativeMissionPlace draft;
  draft.id = QStringLiteral("local-") + QString::number(clock_->uniqueStampMicros());
  draft.name = name;
  draft.address = note;
  place_ = draft;
  status_ = QStringLiteral("Local place draft selected. It has no GPS coordinates and is not a verified nearby result.");
  refresh();
}

// Switches to the active screen, restarts the watch and makes the first check right away instead
// of waiting for the first callback. back() also uses it to resume a mission after the info
// screen. For a place without coordinates that first check replaces the "Visit" status at once.
void OrvoNativeVarurizoru::startMission() {
  if (!place_) {
    status_ = QStringLiteral("Select or prepare a place first.");
    refresh();
    return;
  }
  screen_ = OrvoVarurizoruScreen::active;
  status_ = QStringLiteral("Visit ") + place_->name + QStringLiteral(", then confirm when your mission is complete.");
  // Stopping first keeps a single chain of callbacks when the mission is started again while a
  // watch is running.
  stopWatch();
  scheduleWatch();
  refresh();
  checkArrival(false);
}

// Serves both the silent watch (confirming false) and the user's button (confirming true). It has
// two stages: establish arrival, then claim the reward, the second only when confirming. Silent
// rounds leave the status alone when a reading fails or the user is still too far away, so the
// text does not change on every round.
QCoro::Task<void> OrvoNativeVarurizoru::checkArrival(bool confirming) {
  if (busy_ || completed_ || !mission_ || !place_) co_return;
  const int generation = generation_;
  const QPointer<OrvoNativeVarurizoru> self(this);
  try {
    // Once arrival is recorded, later calls skip the GPS entirely. If a claim fails, arrived_
    // stays true, so pressing the button again goes straight to the claim even if the user has
    // since walked away.
    if (!arrived_) {
      // These test whether a coordinate is present, not its value, so a latitude of 0.0 is
      // accepted.
      if (!place_->latitude || !place_->longitude) {
        status_ = QStringLiteral(
            "This local place draft has no verified coordinates. Choose a connected place before checking arrival.");
        refresh();
        co_return;
      }
      const auto gps = adapters_.readGpsFix;
      const auto arrival = adapters_.checkArrival;
      if (!gps || !arrival) {
        status_ = QStringLiteral("GPS or arrival adapter not connected. Completion was not claimed.");
        refresh();
        co_return;
      }
      busy_ = true;
      if (confirming) status_ = QStringLiteral("Checking arrival…");
      refresh();
      auto reading = gps();
      const OrvoNativeAdapterResult<OrvoNativeGpsFix> fix = co_await reading;
      if (!current(self, generation)) co_return;
      if (!fix.succeeded() || !fix.value) {
        busy_ = false;
        if (confirming) status_ = QStringLiteral("Your location is not ready yet. Your destination is still available.");
        refresh();
        co_return;
      }
      lastFix_ = fix.value;
      OrvoNativeArrivalRequest request;
      request.fix = *fix.value;
      request.place = *place_;
      // The adapter receives the radius of 120 metres with the fix and the place and decides the
      // arrival; no distance is computed here.
      request.radiusMeters = 120;
      request.missionId = mission_->id;
      auto checking = arrival(request);
      const OrvoNativeAdapterResult<bool> answer = co_await checking;
      if (!current(self, generation)) co_return;
      // A success that carries no value counts as not arrived. When confirming, a successful "no"
      // asks the user to get closer, while a failed call shows the adapter's own message.
      if (!(answer.succeeded() && answer.value.value_or(false))) {
        busy_ = false;
        if (confirming) {
          status_ = answer.succeeded() ? QStringLiteral("Get closer to the location to unlock your Rings.") : answer.message;
        }
        refresh();
        co_return;
      }
      // The watch has done its work once arrival is known. A confirming call carries on from here
      // to the claim in the same run, so one press can both verify and collect; a silent one ends
      // below.
      arrived_ = true;
      busy_ = false;
      status_ = QStringLiteral("Visit recorded. Confirm when you have finished your mission.");
      stopWatch();
      refresh();
    }
    if (!confirming) co_return;
    const auto reward = adapters_.claimMissionReward;
    if (!reward) {
      busy_ = false;
      status_ = QStringLiteral("Arrival verified, but the reward adapter is not connected. No Rings were granted.");
      refresh();
      co_return;
    }
    // Set again because the arrival stage has released it. It blocks a second claim while this one
    // waits, and the redraw puts the button into its busy state.
    busy_ = true;
    refresh();
    auto claiming = reward(OrvoNativeRewardRequest{mission_->id, place_->id});
    const OrvoNativeAdapterResult<OrvoNativeNoValue> claimed = co_await claiming;
    if (!current(self, generation)) co_return;
    busy_ = false;
    status_ = claimed.message;
    // The tallies move only after the reward adapter reports success. completed_ then makes
    // further calls return at the top, so the same mission is not counted twice.
    if (claimed.succeeded()) {
      completed_ = true;
      ++missionsDone_;
      ++placesVisited_;
      rings_ += mission_->rings;
    }
    refresh();
  } catch (...) {
    orvoLog("Missionaries", QStringLiteral("Arrival check failed: ") + orvoFailureTypeName(std::current_exception()));
    if (!self) co_return;
    busy_ = false;
    status_ = kUnableToCheck;
    refresh();
  }
}

// Returns to the mission list with no mission or place selected. The raised generation makes a
// check still waiting drop its result instead of writing into the next mission.
void OrvoNativeVarurizoru::cancelMission() {
  stopWatch();
  ++generation_;
  arrived_ = completed_ = false;
  mission_.reset();
  place_.reset();
  status_.reset();
  screen_ = OrvoVarurizoruScreen::missions;
  refresh();
}

void OrvoNativeVarurizoru::openInfo() {
  // Remembers where to return, as the info screen can be opened from any of the other three.
  returnScreen_ = screen_;
  screen_ = OrvoVarurizoruScreen::info;
  refresh();
}

// Uses saving_ instead of busy_ and ignores the generation, so leaving the info screen does not
// abandon a save: its message is kept in zipMessage_ and appears when the screen is opened again.
// A call during a running save, or without an adapter, does nothing.
QCoro::Task<void> OrvoNativeVarurizoru::saveZip() {
  const auto save = adapters_.saveHomeZip;
  if (!save || saving_) co_return;
  const QPointer<OrvoNativeVarurizoru> self(this);
  saving_ = true;
  zipMessage_.reset();
  refresh();
  QString message;
  try {
    auto saving = save(orvoTrim(zipField_->text()));
    // Success and refusal both show the adapter's message; only an exception uses the fixed text
    // below.
    message = (co_await saving).message;
  } catch (...) {
    orvoLog("Missionaries", QStringLiteral("ZIP save failed: ") + orvoFailureTypeName(std::current_exception()));
    message = QStringLiteral("Could not save that ZIP. Check your connection and try again.");
  }
  if (!self) co_return;
  saving_ = false;
  zipMessage_ = message;
  refresh();
}

// Abandons whatever is waiting and stops the watch before moving, whichever screen is left. busy_
// is cleared here because the abandoned coroutine will not do so. The watch and any check must
// then be started again when the way leads back to an active mission.
void OrvoNativeVarurizoru::back() {
  ++generation_;
  busy_ = false;
  stopWatch();
  switch (screen_) {
    case OrvoVarurizoruScreen::missions:
      if (onLeave_) {
        // The local copy keeps the callable alive while it runs, even if it destroys this widget
        // and with it onLeave_.
        const auto leave = onLeave_;  // may close this page
        leave();
      }
      return;
    case OrvoVarurizoruScreen::places:
      screen_ = OrvoVarurizoruScreen::missions;
      status_.reset();
      refresh();
      return;
    case OrvoVarurizoruScreen::active:
      screen_ = OrvoVarurizoruScreen::places;
      refresh();
      return;
    case OrvoVarurizoruScreen::info:
      screen_ = returnScreen_;
      refresh();
      // Takes up the work this call has just stopped: an active mission gets its watch and check
      // back, and the places screen searches again when a search origin is connected. That search
      // can lead on to the active screen by itself if it finds a place.
      if (screen_ == OrvoVarurizoruScreen::active) {
        startMission();
      } else if (screen_ == OrvoVarurizoruScreen::places && adapters_.readSearchOrigin) {
        findPlaces();
      }
      return;
  }
}

// Screens.

void OrvoNativeVarurizoru::refresh() {
  // The kept widgets leave the old page before it goes.
  for (QWidget* kept : {static_cast<QWidget*>(zipField_), static_cast<QWidget*>(placeName_), static_cast<QWidget*>(placeNote_)}) {
    // Without this the fields would be deleted along with the old page, being its children. Hiding
    // is explicit, so a builder that uses a field has to call show() on it again.
    kept->hide();
    kept->setParent(this);
  }
  // The map survives redraws of the same screen, which preserves the user's pan and zoom. On a
  // change of screen it is discarded, and addMap() makes a new one if there is a point to show.
  const bool sameMapScreen = map_ && mapScreen_ == screen_;
  if (map_) {
    map_->hide();
    map_->setParent(this);
    if (!sameMapScreen) {
      map_->deleteLater();
      map_ = nullptr;
    }
  }
  QList<QWidget*> children;
  NativePage::Fields page;
  switch (screen_) {
    case OrvoVarurizoruScreen::missions:
      page.title = QStringLiteral("Missionaries");
      page.subtitle = QStringLiteral("Choose a mission before discovering a real place.");
      page.listKey = QStringLiteral("orvo-native-missionary");
      children = buildMissions();
      break;
    case OrvoVarurizoruScreen::places:
      page.title = QStringLiteral("Choose Place");
      page.subtitle = mission_ ? mission_->title + QStringLiteral(" • ") + mission_->placeType : QString();
      page.listKey = QStringLiteral("native-missionary-places");
      children = buildPlaces();
      break;
    case OrvoVarurizoruScreen::active:
      page.title = completed_ ? QStringLiteral("Mission Complete") : QStringLiteral("Active Mission");
      page.subtitle = mission_ ? mission_->title : QString();
      page.listKey = QStringLiteral("native-missionary-active");
      children = buildActive();
      break;
    case OrvoVarurizoruScreen::info:
      page.title = QStringLiteral("MISSIONARIES");
      page.subtitle = QStringLiteral("Faith in motion");
      page.listKey = QStringLiteral("native-missionary-info");
      children = buildInfo();
      break;
  }
  page.children = children;
  auto* next = new NativePage(std::move(page));
  if (page_) {
    page_->hide();
    // Deletion is deferred because refresh() often runs inside the click of a button on this very
    // page. The page is hidden first so that it takes no room in the layout beside its successor
    // until then.
    page_->deleteLater();
  }
  page_ = next;
  body_->layout()->addWidget(next);
  next->show();
  Q_EMIT stateChanged();
}

QList<QWidget*> OrvoNativeVarurizoru::buildMissions() {
  QList<QWidget*> children;
  children << spaced(new NativeOutlinedButton(QStringLiteral("INFO • HOME ZIP CODE"), QStringLiteral("info_outline"),
                                              nativeAction([this] { openInfo(); })));
  children << spaced(new NativeNotice(QStringLiteral("Choose a mission, visit its destination, and confirm completion to collect Rings.")));
  for (const OrvoNativeMissionTemplate& mission : orvoNativeMissionTemplates()) {
    const QString subtitle = mission.summary + QStringLiteral(" • ") + QString::number(mission.rings) + QStringLiteral(" Rings • ") +
                             mission.placeType;
    // The mission is captured by value, so the tile does not depend on the loop variable or on
    // mission_, which selectMission() overwrites.
    auto* tile = new NativeRouteTile(mission.title, subtitle, QStringLiteral("flag"),
                                     nativeAction([this, mission] { selectMission(mission); }));
    tile->setObjectName(QStringLiteral("native-missionary-mission-") + mission.id);
    children << spaced(tile);
  }
  return children;
}

// Appends the map only when there is something to centre it on: the last GPS fix, or else the
// place's coordinates. With a fix and a local draft, it shows the user without a destination.
void OrvoNativeVarurizoru::addMap(QList<QWidget*>& children) {
  const bool placeHasPoint = place_ && place_->latitude && place_->longitude;
  if (!placeHasPoint && !lastFix_) return;
  MissionariesMapFields fields;
  fields.centerLatitude = lastFix_ ? lastFix_->latitude : *place_->latitude;
  fields.centerLongitude = lastFix_ ? lastFix_->longitude : *place_->longitude;
  if (placeHasPoint) {
    fields.destinationLatitude = place_->latitude;
    fields.destinationLongitude = place_->longitude;
  }
  fields.userLabel = QStringLiteral("Your GPS location");
  // No user coordinates are passed, so the map puts the user marker at its centre. That is the
  // user's position only when the centre came from lastFix_, hence the marker is turned off
  // otherwise.
  fields.showUser = lastFix_.has_value();
  fields.fill = false;
  fields.controlsTop = 8;
  if (map_) {
    // Updating the existing map keeps its pan and zoom. The show() below is needed in either case,
    // as refresh() has hidden a kept map.
    map_->setFields(fields);
  } else {
    map_ = new MissionariesMap(fields);
    map_->setObjectName(QStringLiteral("native-missionary-map"));
    mapScreen_ = screen_;
  }
  map_->show();
  children << spaced(map_, 12);
}

QWidget* OrvoNativeVarurizoru::statusLine() {
  // status_ must hold a value; both callers test it first.
  auto* line = new NativeOutput(*status_);
  line->setObjectName(QStringLiteral("native-missionary-status"));
  return spaced(line);
}

QList<QWidget*> OrvoNativeVarurizoru::buildPlaces() {
  QList<QWidget*> children;
  children << spaced(new NativeOutlinedButton(QStringLiteral("INFO • HOME ZIP CODE"), QStringLiteral("info_outline"),
                                              nativeAction([this] { openInfo(); })));
  addMap(children);
  if (mission_) children << spaced(servedText(mission_->instructions, QStringLiteral("native-missionary-instructions")));
  auto* find = new NativeButton(busy_ ? QStringLiteral("FINDING PLACES…") : QStringLiteral("FIND NEARBY PLACES"),
                                QStringLiteral("travel_explore"), [this] { return findPlaces(); });
  find->setObjectName(QStringLiteral("native-missionary-find-places"));
  find->setBusy(busy_);
  children << spaced(find);
  if (!places_.isEmpty()) {
    children << spaced(new NativeSectionTitle(QStringLiteral("NEARBY PLACES")));
    for (const OrvoNativeMissionPlace& place : std::as_const(places_)) {
      QString subtitle = place.address;
      if (place.rating) subtitle += QStringLiteral(" • ") + decimalText(*place.rating);
      // Compared by id, since place_ is a copy and not an element of places_.
      const bool chosen = place_ && place_->id == place.id;
      auto* tile = new NativeRouteTile(place.name, subtitle, chosen ? QStringLiteral("check_circle") : QStringLiteral("place"),
                                       nativeAction([this, place] { choosePlace(place); }));
      tile->setObjectName(QStringLiteral("native-missionary-connected-place-") + place.id);
      children << spaced(tile);
    }
  }
  auto* manual = new OrvoExpandableRow(QStringLiteral("Plan a place manually"));
  manual->setObjectName(QStringLiteral("native-missionary-manual"));
  auto* manualLayout = new QVBoxLayout(manual->body());
  manualLayout->setContentsMargins(0, 8, 0, 0);
  manualLayout->addWidget(spaced(new NativeNotice(QStringLiteral(
      "A local place draft is useful for planning, but it is not a GPS result and cannot verify arrival."))));
  // refresh() hid both fields explicitly, and such a widget does not reappear just because its new
  // parent is shown.
  placeName_->show();
  placeNote_->show();
  manualLayout->addWidget(spaced(placeName_));
  manualLayout->addWidget(spaced(placeNote_));
  auto* draft = new NativeOutlinedButton(QStringLiteral("USE LOCAL PLACE DRAFT"), QStringLiteral("edit_location_alt"),
                                         nativeAction([this] { useLocalPlace(); }));
  draft->setObjectName(QStringLiteral("native-missionary-local-draft"));
  manualLayout->addWidget(draft);
  // The row is rebuilt on every redraw, so its open state lives in manualOpen_. It is restored
  // before the signal is connected, so restoring does not run the handler.
  manual->setExpanded(manualOpen_);
  connect(manual, &OrvoExpandableRow::expandedChanged, this, [this](bool open) { manualOpen_ = open; });
  children << spaced(manual);
  if (place_) {
    children << spaced(servedText(place_->name + u'\n' + place_->address, QStringLiteral("native-missionary-chosen-place")));
  }
  auto* start = new NativeButton(QStringLiteral("START MISSION"), QStringLiteral("play_arrow"), nativeAction([this] { startMission(); }));
  start->setObjectName(QStringLiteral("native-missionary-start"));
  children << spaced(start);
  if (status_) children << statusLine();
  return children;
}

QList<QWidget*> OrvoNativeVarurizoru::buildActive() {
  QList<QWidget*> children;
  addMap(children);
  if (mission_ && place_) {
    QString text = mission_->instructions + QStringLiteral("\n\nDestination: ") + place_->name + u'\n' + place_->address +
                   QStringLiteral("\n\nReward: ") + QString::number(mission_->rings) + QStringLiteral(" Rings • ") +
                   QString::number(mission_->xp) + QStringLiteral(" XP");
    if (mission_->crowns > 0) text += QStringLiteral(" • ") + QString::number(mission_->crowns) + QStringLiteral(" Crowns");
    children << spaced(servedText(text, QStringLiteral("native-missionary-mission-text")));
  }
  const QString label = busy_        ? QStringLiteral("CHECKING…")
                        : completed_ ? QStringLiteral("REWARD VERIFIED")
                                     : QStringLiteral("I FINISHED — COLLECT RINGS");
  auto* check = new NativeButton(label, QStringLiteral("verified"), [this] { return checkArrival(true); });
  check->setObjectName(QStringLiteral("native-missionary-check-arrival"));
  // Stays busy after completion too, so a finished mission offers no second claim. In the label, a
  // running check takes precedence over the completed text.
  check->setBusy(busy_ || completed_);
  children << spaced(check);
  children << spaced(new NativeOutlinedButton(QStringLiteral("MISSIONARIES INFO"), QStringLiteral("info_outline"),
                                              nativeAction([this] { openInfo(); })));
  auto* cancel = new NativeOutlinedButton(QStringLiteral("CANCEL OR CHANGE MISSION"), QStringLiteral("close"),
                                          nativeAction([this] { cancelMission(); }));
  cancel->setObjectName(QStringLiteral("native-missionary-cancel"));
  children << spaced(cancel);
  if (status_) children << statusLine();
  return children;
}

QList<QWidget*> OrvoNativeVarurizoru::buildInfo() {
  QList<QWidget*> children;
  zipField_->show();
  children << spaced(zipField_);
  // Without a save adapter the button receives an empty action. The label and busy state follow
  // saving_, which saveZip() sets before its first redraw.
  auto* save = new NativeButton(saving_ ? QStringLiteral("SAVING…") : QStringLiteral("SAVE ZIP CODE"), QStringLiteral("save"),
                                adapters_.saveHomeZip ? NativeAction([this] { return saveZip(); }) : NativeAction());
  save->setObjectName(QStringLiteral("native-missionary-save-zip"));
  save->setBusy(saving_);
  children << spaced(save);
  if (zipMessage_) children << spaced(servedText(*zipMessage_, QStringLiteral("native-missionary-zip-message")));
  children << spaced(new NativeNotice(QStringLiteral("Your ZIP finds destinations. GPS only checks your arrival for Rings.")));
  // These counters belong to this widget and are raised in checkArrival() after a successful
  // claim; the level is derived from the mission count on each redraw, not stored.
  const QString tally = QStringLiteral("Current Level: ") + orvoNativeVarurizoruLevel(missionsDone_) + QStringLiteral("\nMissions: ") +
                        QString::number(missionsDone_) + QStringLiteral("\nPlaces: ") + QString::number(placesVisited_) +
                        QStringLiteral("\nRings: ") + QString::number(rings_);
  children << spaced(plainText(tally, QStringLiteral("native-missionary-tally")));
  const std::pair<const char*, const char*> blocks[] = {
      {"A LIVING WORLD", "Walk the streets, visit real places, pray, encourage, give, and leave each place brighter."},
      {"REAL PLACES", "Connected places come from the GPS and places boundaries. Local drafts never claim to be nearby results."},
      {"THE REWARD", "Rings are recorded only after connected arrival and reward adapters both succeed."},
      {"THE FUTURE", "Team missions, city missions, global campaigns, journals, reports, and living maps remain part of the program path."},
  };
  for (const auto& [title, text] : blocks) children << spaced(new InfoBlock(QString::fromUtf8(title), QString::fromUtf8(text)));
  return children;
}
