// The closed vocabulary of OS sounds: 90 events, their themes and the playback policy each follows.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <chrono>

enum class OrvoOsSoundChannel { interface, notification, call, alarm };

enum class OrvoOsSoundCategory {
  lifecycle,
  system,
  navigation,
  interaction,
  outcome,
  communication,
  notification,
  attention,
  device,
  privacy,
  capture,
  transfer,
  achievement,
  signature,
  diagnostic,
};

// The index is the rank: a higher priority outranks a lower one.
enum class OrvoOsSoundPriority { ambient, feedback, status, attention, critical };

enum class OrvoOsSoundAccessibilityRole { decorative, informative, critical };

enum class OrvoOsSoundTheme { awake, lucid, dreaming, smooth, luminous };

// Member names ("interface") and text forms ("OrvoOsSoundChannel.interface").
QString orvoOsSoundName(OrvoOsSoundChannel value);
QString orvoOsSoundName(OrvoOsSoundCategory value);
QString orvoOsSoundName(OrvoOsSoundPriority value);
QString orvoOsSoundName(OrvoOsSoundAccessibilityRole value);
QString orvoOsSoundText(OrvoOsSoundChannel value);
QString orvoOsSoundText(OrvoOsSoundCategory value);
QString orvoOsSoundText(OrvoOsSoundPriority value);
QString orvoOsSoundText(OrvoOsSoundAccessibilityRole value);
QString orvoOsSoundText(OrvoOsSoundTheme value);

namespace OrvoOsSoundThemes {
QString wireName(OrvoOsSoundTheme theme);
QString label(OrvoOsSoundTheme theme);
bool isPackaged(OrvoOsSoundTheme theme);
// All five, in order.
const QList<OrvoOsSoundTheme>& all();
// awake, lucid, dreaming: the order every visit of the packaged themes uses.
const QList<OrvoOsSoundTheme>& packaged();
// The theme with that wire name, compared exactly; false when there is none.
bool fromWireName(const QString& name, OrvoOsSoundTheme* theme);
}  // namespace OrvoOsSoundThemes

struct OrvoOsSoundPolicy {
  OrvoOsSoundChannel channel;
  OrvoOsSoundCategory category;
  OrvoOsSoundPriority priority;
  double gainOffsetDb;
  std::chrono::milliseconds cooldown;
  bool interrupts;
  bool allowedInQuietMode;
  bool allowedDuringCall;
  int variationCount;
  OrvoOsSoundAccessibilityRole accessibilityRole;
};

// One of the 90 events; a cheap value (its index) with the fixed fields looked up in a table.
class OrvoOsSoundEvent {
 public:
  static constexpr int kCount = 90;

  // The event at an index 0..89.
  static OrvoOsSoundEvent at(int index);
  // Exact, case-sensitive wire-name lookup; an unknown name is a format error.
  static OrvoOsSoundEvent fromWireName(const QString& name);
  // Every event in index order.
  static const QList<OrvoOsSoundEvent>& values();

  int index() const { return index_; }
  QString wireName() const;
  // Lower camel case of the wire name ("primaryPress").
  QString name() const;
  OrvoOsSoundChannel channel() const;
  OrvoOsSoundCategory category() const;
  OrvoOsSoundPriority priority() const;
  int variationCount() const;
  OrvoOsSoundPolicy policy() const;

  friend bool operator==(OrvoOsSoundEvent a, OrvoOsSoundEvent b) { return a.index_ == b.index_; }
  friend bool operator<(OrvoOsSoundEvent a, OrvoOsSoundEvent b) { return a.index_ < b.index_; }

 private:
  explicit OrvoOsSoundEvent(int index) : index_(index) {}
  int index_;
};

inline size_t qHash(OrvoOsSoundEvent event, size_t seed = 0) { return ::qHash(event.index(), seed); }

// Named constants for the events the system emits by itself.
namespace OrvoOsSoundEvents {
OrvoOsSoundEvent byWireName(const char* wireName);
}
