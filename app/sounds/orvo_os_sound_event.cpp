/*
 * Maps each OS sound event to its fixed properties through one constant table, and derives names,
 * lookups and the playback policy from it. An event carries just an index, so its accessors read
 * the matching table row and cannot fail on a valid event. Outside text enters through the
 * wire-name lookup, which uses a hash built from the same table and throws on an unknown name. The
 * enum name arrays and the table share one rule: a position is the identity, so their order must
 * follow the enums and event indexes.
 */
#include "app/sounds/orvo_os_sound_event.h"

#include <QtCore/QHash>

#include "app/common/orvo_error.h"

namespace {

using C = OrvoOsSoundChannel;
using K = OrvoOsSoundCategory;
using P = OrvoOsSoundPriority;

// One table row. The aggregate is filled by position, so a new field must be added at the same
// place in each row.
struct EventRow {
  const char* wireName;
  C channel;
  K category;
  P priority;
  int variationCount;
};

// The array position is the event index, so inserting or moving a row renumbers the events after
// it. Too many rows fail to compile, but a short table would be padded with rows whose wire name
// is null, so kCount and the rows have to change together.
constexpr EventRow kEvents[OrvoOsSoundEvent::kCount] = {
    {"boot_ready", C::notification, K::lifecycle, P::status, 1},
    {"session_unlocked", C::interface, K::lifecycle, P::feedback, 1},
    {"session_locked", C::interface, K::lifecycle, P::feedback, 1},
    {"system_wake", C::notification, K::lifecycle, P::status, 1},
    {"system_sleep", C::notification, K::lifecycle, P::status, 1},
    {"system_shutdown", C::notification, K::lifecycle, P::attention, 1},
    {"sound_theme_changed", C::interface, K::system, P::feedback, 1},
    {"portal_entered", C::interface, K::navigation, P::status, 3},
    {"doorway_entered", C::interface, K::navigation, P::status, 3},
    {"route_ready", C::notification, K::navigation, P::status, 1},
    {"route_opened", C::interface, K::navigation, P::feedback, 3},
    {"route_closed", C::interface, K::navigation, P::feedback, 2},
    {"navigation_back", C::interface, K::navigation, P::feedback, 2},
    {"navigation_forward", C::interface, K::navigation, P::feedback, 2},
    {"navigation_switched", C::interface, K::navigation, P::feedback, 2},
    {"content_revealed", C::interface, K::navigation, P::feedback, 1},
    {"content_dismissed", C::interface, K::navigation, P::feedback, 1},
    {"primary_press", C::interface, K::interaction, P::feedback, 3},
    {"secondary_press", C::interface, K::interaction, P::feedback, 2},
    {"selection_changed", C::interface, K::interaction, P::feedback, 3},
    {"toggle_enabled", C::interface, K::interaction, P::feedback, 2},
    {"toggle_disabled", C::interface, K::interaction, P::feedback, 2},
    {"slider_tick", C::interface, K::interaction, P::feedback, 2},
    {"drag_started", C::interface, K::interaction, P::feedback, 1},
    {"drop_accepted", C::interface, K::interaction, P::feedback, 2},
    {"boundary_reached", C::interface, K::interaction, P::feedback, 1},
    {"commit_succeeded", C::interface, K::outcome, P::status, 3},
    {"undo_succeeded", C::interface, K::outcome, P::status, 2},
    {"validation_blocked", C::interface, K::outcome, P::attention, 1},
    {"operation_failed", C::notification, K::outcome, P::attention, 1},
    {"action_cancelled", C::interface, K::outcome, P::feedback, 1},
    {"content_saved", C::interface, K::outcome, P::status, 1},
    {"content_copied", C::interface, K::outcome, P::feedback, 1},
    {"content_moved", C::interface, K::outcome, P::feedback, 1},
    {"content_deleted", C::notification, K::outcome, P::attention, 1},
    {"content_restored", C::notification, K::outcome, P::status, 1},
    {"message_sent", C::interface, K::communication, P::feedback, 3},
    {"message_received", C::notification, K::communication, P::status, 3},
    {"call_incoming", C::call, K::communication, P::critical, 1},
    {"call_connected", C::call, K::communication, P::status, 1},
    {"call_ended", C::call, K::communication, P::status, 1},
    {"voicemail_received", C::notification, K::communication, P::attention, 1},
    {"person_joined", C::notification, K::communication, P::status, 1},
    {"person_left", C::notification, K::communication, P::status, 1},
    {"notification_arrived", C::notification, K::notification, P::attention, 3},
    {"notice", C::notification, K::notification, P::status, 1},
    {"reminder", C::notification, K::notification, P::attention, 1},
    {"timer_elapsed", C::alarm, K::notification, P::critical, 1},
    {"alarm", C::alarm, K::notification, P::critical, 1},
    {"warning", C::notification, K::attention, P::attention, 1},
    {"permission_denied", C::notification, K::attention, P::attention, 1},
    {"destructive_confirmation", C::notification, K::attention, P::attention, 1},
    {"critical_alert", C::alarm, K::attention, P::critical, 1},
    {"charging_connected", C::notification, K::device, P::status, 1},
    {"charging_disconnected", C::notification, K::device, P::status, 1},
    {"battery_low", C::notification, K::device, P::attention, 1},
    {"battery_critical", C::alarm, K::device, P::critical, 1},
    {"network_connected", C::notification, K::device, P::status, 1},
    {"network_lost", C::notification, K::device, P::attention, 1},
    {"bluetooth_connected", C::notification, K::device, P::status, 1},
    {"bluetooth_lost", C::notification, K::device, P::attention, 1},
    {"storage_low", C::notification, K::device, P::attention, 1},
    {"update_ready", C::notification, K::device, P::status, 1},
    {"update_completed", C::notification, K::device, P::status, 1},
    {"authentication_succeeded", C::interface, K::privacy, P::status, 1},
    {"authentication_failed", C::notification, K::privacy, P::attention, 1},
    {"permission_requested", C::notification, K::privacy, P::attention, 1},
    {"microphone_active", C::notification, K::privacy, P::status, 1},
    {"camera_active", C::notification, K::privacy, P::status, 1},
    {"privacy_blocked", C::notification, K::privacy, P::attention, 1},
    {"photo_captured", C::interface, K::capture, P::feedback, 1},
    {"recording_started", C::notification, K::capture, P::status, 1},
    {"recording_stopped", C::notification, K::capture, P::status, 1},
    {"file_transfer_completed", C::notification, K::transfer, P::status, 1},
    {"app_install_completed", C::notification, K::transfer, P::attention, 1},
    {"download_revealed", C::notification, K::transfer, P::status, 1},
    {"session_completed", C::notification, K::achievement, P::status, 3},
    {"milestone_reached", C::notification, K::achievement, P::status, 3},
    {"ring_earned", C::notification, K::achievement, P::status, 3},
    {"purchase_completed", C::notification, K::achievement, P::status, 2},
    {"offering_completed", C::notification, K::achievement, P::status, 2},
    {"prayer_completed", C::notification, K::achievement, P::status, 1},
    {"trinity_ready", C::notification, K::signature, P::status, 1},
    {"prayer_opened", C::interface, K::signature, P::status, 1},
    {"bible_opened", C::interface, K::signature, P::status, 1},
    {"temple_entered", C::interface, K::signature, P::status, 1},
    {"speaker_test", C::interface, K::diagnostic, P::feedback, 1},
    {"channel_check", C::interface, K::diagnostic, P::feedback, 1},
    {"essential_test_started", C::interface, K::diagnostic, P::feedback, 1},
    {"essential_test_completed", C::interface, K::diagnostic, P::status, 1},
};

// These arrays are indexed by the enum's integer value, with no range check. Reordering an enum
// without its array silently changes the names; for example, alarm is value 3 and reads the fourth
// string.
const char* const kChannelNames[] = {"interface", "notification", "call", "alarm"};
// The library parser compares manifest text with these channel, category and priority names, so
// changing a spelling here also changes which manifests are accepted.
const char* const kCategoryNames[] = {"lifecycle",     "system",       "navigation", "interaction", "outcome",
                                      "communication", "notification", "attention",  "device",      "privacy",
                                      "capture",       "transfer",     "achievement", "signature",  "diagnostic"};
const char* const kPriorityNames[] = {"ambient", "feedback", "status", "attention", "critical"};
const char* const kRoleNames[] = {"decorative", "informative", "critical"};
// Lower-case form used for lookups and manifest keys; the capitalised labels below are for text
// shown in messages. Both follow the theme enum's order.
const char* const kThemeWireNames[] = {"awake", "lucid", "dreaming", "smooth", "luminous"};
const char* const kThemeLabels[] = {"Awake", "Lucid", "Dreaming", "Smooth", "Luminous"};

// Joins the two parts with a dot, so "OrvoOsSoundTheme" and "lucid" give "OrvoOsSoundTheme.lucid".
QString text(const char* enumName, const char* member) {
  return QString::fromLatin1(enumName) + QLatin1Char('.') + QString::fromLatin1(member);
}

// Built once, on the first lookup, in index order.
const QHash<QString, int>& wireNameIndex() {
  // A function-local static is initialised once even when several threads arrive together, and
  // afterwards the map is only read.
  static const QHash<QString, int> index = [] {
    QHash<QString, int> map;
    // A later insert replaces an earlier one with the same key, so two rows with one wire name
    // would leave the first unreachable by name. Wire names must stay unique.
    for (int i = 0; i < OrvoOsSoundEvent::kCount; ++i) map.insert(QString::fromLatin1(kEvents[i].wireName), i);
    return map;
  }();
  return index;
}

}  // namespace

// The name overloads return the bare member name, while the text overloads below put the enum's
// name in front of it.
QString orvoOsSoundName(OrvoOsSoundChannel value) { return QString::fromLatin1(kChannelNames[int(value)]); }
QString orvoOsSoundName(OrvoOsSoundCategory value) { return QString::fromLatin1(kCategoryNames[int(value)]); }
QString orvoOsSoundName(OrvoOsSoundPriority value) { return QString::fromLatin1(kPriorityNames[int(value)]); }
QString orvoOsSoundName(OrvoOsSoundAccessibilityRole value) { return QString::fromLatin1(kRoleNames[int(value)]); }
QString orvoOsSoundText(OrvoOsSoundChannel value) { return text("OrvoOsSoundChannel", kChannelNames[int(value)]); }
QString orvoOsSoundText(OrvoOsSoundCategory value) {
  return text("OrvoOsSoundCategory", kCategoryNames[int(value)]);
}
QString orvoOsSoundText(OrvoOsSoundPriority value) {
  return text("OrvoOsSoundPriority", kPriorityNames[int(value)]);
}
QString orvoOsSoundText(OrvoOsSoundAccessibilityRole value) {
  return text("OrvoOsSoundAccessibilityRole", kRoleNames[int(value)]);
}
QString orvoOsSoundText(OrvoOsSoundTheme value) { return text("OrvoOsSoundTheme", kThemeWireNames[int(value)]); }

namespace OrvoOsSoundThemes {

QString wireName(OrvoOsSoundTheme theme) { return QString::fromLatin1(kThemeWireNames[int(theme)]); }
QString label(OrvoOsSoundTheme theme) { return QString::fromLatin1(kThemeLabels[int(theme)]); }
// Must agree with packaged() below: this test steers the choice of playback sounds, while that
// list drives the reading of manifest themes.
bool isPackaged(OrvoOsSoundTheme theme) {
  return theme == OrvoOsSoundTheme::awake || theme == OrvoOsSoundTheme::lucid || theme == OrvoOsSoundTheme::dreaming;
}

// The static list is shared by all callers, and the returned reference stays valid until static
// destruction at exit.
const QList<OrvoOsSoundTheme>& all() {
  static const QList<OrvoOsSoundTheme> themes{OrvoOsSoundTheme::awake, OrvoOsSoundTheme::lucid,
                                              OrvoOsSoundTheme::dreaming, OrvoOsSoundTheme::smooth,
                                              OrvoOsSoundTheme::luminous};
  return themes;
}

const QList<OrvoOsSoundTheme>& packaged() {
  static const QList<OrvoOsSoundTheme> themes{OrvoOsSoundTheme::awake, OrvoOsSoundTheme::lucid,
                                              OrvoOsSoundTheme::dreaming};
  return themes;
}

// Walks the five themes and compares wire names, so "Lucid" does not match "lucid". On failure the
// output is left untouched and the caller must rely on the return value.
bool fromWireName(const QString& name, OrvoOsSoundTheme* theme) {
  for (OrvoOsSoundTheme candidate : all()) {
    if (wireName(candidate) == name) {
      // A null pointer is accepted, which lets a caller ask just whether the name exists.
      if (theme) *theme = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace OrvoOsSoundThemes

OrvoOsSoundEvent OrvoOsSoundEvent::at(int index) {
  // The assertion is active in debug builds only. The accessors index the table without a check of
  // their own, so the caller has to keep the index within 0 to kCount - 1.
  Q_ASSERT(index >= 0 && index < kCount);
  return OrvoOsSoundEvent(index);
}

// The route for names that come from outside: the hash turns the name into a table index, so the
// cost does not grow with the number of events.
OrvoOsSoundEvent OrvoOsSoundEvent::fromWireName(const QString& name) {
  const auto& index = wireNameIndex();
  auto found = index.constFind(name);
  // The rejected name goes into the message, so the error tells which entry was wrong.
  if (found == index.constEnd()) throw OrvoFormatError(QStringLiteral("Unknown ORVO OS sound event: ") + name);
  return OrvoOsSoundEvent(found.value());
}

// Built on first use through the private constructor. The list position equals the event's
// index(), which lets callers fill index-based arrays while they loop.
const QList<OrvoOsSoundEvent>& OrvoOsSoundEvent::values() {
  static const QList<OrvoOsSoundEvent> events = [] {
    QList<OrvoOsSoundEvent> list;
    for (int i = 0; i < kCount; ++i) list.append(OrvoOsSoundEvent(i));
    return list;
  }();
  return events;
}

QString OrvoOsSoundEvent::wireName() const { return QString::fromLatin1(kEvents[index_].wireName); }

// Derived from the wire name, not stored: the first word stays as it is and each later one gets a
// capital, so "call_incoming" becomes "callIncoming" and "alarm" stays "alarm".
QString OrvoOsSoundEvent::name() const {
  const QStringList words = wireName().split(QLatin1Char('_'));
  QString result = words.first();
  for (qsizetype i = 1; i < words.size(); ++i) {
    // A doubled or trailing underscore yields an empty word, which adds nothing to the result.
    if (words[i].isEmpty()) continue;
    result += words[i].left(1).toUpper() + words[i].mid(1);
  }
  return result;
}

OrvoOsSoundChannel OrvoOsSoundEvent::channel() const { return kEvents[index_].channel; }
OrvoOsSoundCategory OrvoOsSoundEvent::category() const { return kEvents[index_].category; }
OrvoOsSoundPriority OrvoOsSoundEvent::priority() const { return kEvents[index_].priority; }
// The base number of variations. The library may require more for some events in a version 2
// manifest.
int OrvoOsSoundEvent::variationCount() const { return kEvents[index_].variationCount; }

// Computes the policy anew on each call from the table row. Channel, category, priority and
// variation count are copied, and the remaining fields follow from the priority's rank or are
// constant.
OrvoOsSoundPolicy OrvoOsSoundEvent::policy() const {
  using namespace std::chrono_literals;
  const EventRow& row = kEvents[index_];
  // The enum order is the rank: ambient 0, feedback 1, status 2, attention 3, critical 4. Changing
  // that order would shift all the thresholds below.
  const int rank = int(row.priority);
  // The lowest and the highest rank share the long cooldown.
  std::chrono::milliseconds cooldown = 1000ms;
  if (rank == 1) cooldown = 100ms;
  if (rank == 2) cooldown = 300ms;
  if (rank == 3) cooldown = 500ms;
  // Ranks 0 and 1 keep the decorative role. For example, battery_low has rank 3 and gets 500 ms,
  // the informative role and the right to interrupt, but is not allowed in quiet mode.
  OrvoOsSoundAccessibilityRole role = OrvoOsSoundAccessibilityRole::decorative;
  if (rank == 2 || rank == 3) role = OrvoOsSoundAccessibilityRole::informative;
  if (rank == 4) role = OrvoOsSoundAccessibilityRole::critical;
  // Filled by position in the struct's declaration order. Three bools stand side by side, so a
  // swap would still compile: they are interrupts, allowedInQuietMode and allowedDuringCall. Gain
  // offset 0.0 and false for calls apply to every event.
  return OrvoOsSoundPolicy{
      row.channel,
      row.category,
      row.priority,
      0.0,
      cooldown,
      rank >= 3,
      role == OrvoOsSoundAccessibilityRole::critical,
      false,
      row.variationCount,
      role,
  };
}

namespace OrvoOsSoundEvents {
// Shorthand for code that names an event by a literal. It does the same hash lookup on each call,
// so a misspelt literal throws at run time.
OrvoOsSoundEvent byWireName(const char* wireName) {
  return OrvoOsSoundEvent::fromWireName(QString::fromLatin1(wireName));
}
}  // namespace OrvoOsSoundEvents
