// The local calendar: appointments in six slots a day, kept in one JSON file under the home
// folder (".local/share/orvo/calendar.json"). Days and slots keep the order they were read or
// added in, so a rewrite leaves the file's order as it was.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>
#include <utility>

#include "app/common/orvo_environment.h"

struct OrvoCalendarAppointment {
  QString title;
  QString time;
  QString contingency;
  std::optional<QString> sourceRequestId;  // the friend's request it came from
  std::optional<QString> fromName;         // the friend who asked

  // Came from a friend's request (a request id that is not blank).
  bool isReceived() const;
  bool operator==(const OrvoCalendarAppointment&) const = default;
};

// Slot index (0 to 5) to appointment, in insertion order.
class OrvoCalendarSlots {
 public:
  const OrvoCalendarAppointment* find(int slot) const;
  // Replaces the slot's appointment in place, or adds it at the end.
  void put(int slot, OrvoCalendarAppointment appointment);
  int size() const { return int(entries_.size()); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const QList<std::pair<int, OrvoCalendarAppointment>>& entries() const { return entries_; }
  bool operator==(const OrvoCalendarSlots&) const = default;

 private:
  QList<std::pair<int, OrvoCalendarAppointment>> entries_;
};

// Local day key ("2025-3-7") to slots, in insertion order.
class OrvoCalendarDays {
 public:
  const OrvoCalendarSlots* find(const QString& key) const;
  // The day's slots, added empty at the end when the day is new.
  OrvoCalendarSlots& at(const QString& key);
  QStringList keys() const { return order_; }
  int size() const { return int(order_.size()); }
  bool isEmpty() const { return order_.isEmpty(); }
  void clear();
  bool operator==(const OrvoCalendarDays& other) const { return order_ == other.order_ && days_ == other.days_; }

 private:
  QStringList order_;
  QHash<QString, OrvoCalendarSlots> days_;
};

class OrvoCalendarFile {
 public:
  // The year, month and day without leading zeros, joined by "-".
  static QString keyFor(const QDate& date);
  // HOME (through the desktop environment rules) + "/.local/share/orvo/calendar.json"; none
  // without a usable (absolute) HOME.
  static std::optional<QString> pathFor(const OrvoEnvironmentMap& environment);

  struct Load {
    bool loaded = false;
    std::optional<QString> file;     // set whenever there is a home folder
    std::optional<QString> message;  // the sentence of a fault
    OrvoCalendarDays days;
  };
  // Reads the file once; a missing file is an empty calendar, a bad one is reported and left alone.
  static Load load(const OrvoEnvironmentMap& environment);
  // The whole file's content; throws OrvoFormatError for anything the format does not accept.
  static OrvoCalendarDays decode(const QByteArray& bytes);
  static QByteArray encode(const OrvoCalendarDays& days);
  // Writes the whole calendar through "<file>.tmp" and a rename; the folder is made private when
  // missing. Throws OrvoIoError; the old file stays on any failure.
  static void persist(const QString& file, const OrvoCalendarDays& days);

  static QString unavailableSentence() { return QStringLiteral("Calendar storage is unavailable."); }
  static QString unreadableSentence() {
    return QStringLiteral("Your saved calendar could not be opened. Nothing has been overwritten.");
  }
};
