/*
 * Keeps the calendar in memory and moves it to and from its JSON file. load() finds the path,
 * reads the bytes and hands them to decode(), which accepts the whole file or throws; persist()
 * goes the other way through encode() and replaces the whole file. Days and slots are kept in
 * lists beside the lookups, so order survives a round trip. A new appointment field has to be
 * added to both decode() and encode(), or it is lost at the next write.
 */
#include "app/personal/orvo_calendar_store.h"

#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

// Far above any real calendar; a bigger file is refused like a damaged one.
constexpr qint64 kCalendarMaxBytes = 32 * 1024 * 1024;

// Reads a slot name as a number from 0 to 5. "3", "+3" and "03" all give 3; "6", "-1", an empty
// name and a lone sign give none, as does a number too large for an int.
std::optional<int> slotIndex(const std::string& name) {
  bool ok = false;
  const QString text = QString::fromStdString(name);
  // Only a sign and digits: QString::toInt would also take blanks around the number.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'+' || c == u'-'))) return std::nullopt;
  }
  const int value = text.toInt(&ok);
  if (!ok || value < 0 || value > 5) return std::nullopt;
  return value;
}

// A value of the wrong type reads as absent, unlike in requiredText(), where it makes the whole
// file unreadable.
std::optional<QString> optionalText(const OrvoJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return orvoJsonToQString(it->get<std::string>());
}

QString requiredText(const OrvoJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) throw OrvoFormatError(OrvoCalendarFile::unreadableSentence(), QString::fromLatin1(key));
  return orvoJsonToQString(it->get<std::string>());
}

}  // namespace

bool OrvoCalendarAppointment::isReceived() const {
  return sourceRequestId && !orvoTrim(*sourceRequestId).isEmpty();
}

// The pointer leads into the list, so it holds just until the slots are next changed. A free slot
// gives null.
const OrvoCalendarAppointment* OrvoCalendarSlots::find(int slot) const {
  for (const auto& [index, appointment] : entries_) {
    if (index == slot) return &appointment;
  }
  return nullptr;
}

// Keeps at most one entry per slot. The index is not checked here, and decode() refuses a file
// with one outside 0 to 5, so callers must keep to that range.
void OrvoCalendarSlots::put(int slot, OrvoCalendarAppointment appointment) {
  for (auto& entry : entries_) {
    if (entry.first == slot) {
      entry.second = std::move(appointment);
      return;
    }
  }
  entries_.append({slot, std::move(appointment)});
}

const OrvoCalendarSlots* OrvoCalendarDays::find(const QString& key) const {
  const auto it = days_.constFind(key);
  return it == days_.constEnd() ? nullptr : &*it;
}

// The order list and the hash must gain a key together, since encode() looks up every listed key
// without a null check. Use the reference before adding another day, because a growing hash may
// move its values.
OrvoCalendarSlots& OrvoCalendarDays::at(const QString& key) {
  auto it = days_.find(key);
  if (it == days_.end()) {
    order_.append(key);
    it = days_.insert(key, OrvoCalendarSlots());
  }
  return *it;
}

void OrvoCalendarDays::clear() {
  order_.clear();
  days_.clear();
}

// The keys are compared as text, so padding the numbers would no longer find days already saved:
// "2025-03-07" is not "2025-3-7".
QString OrvoCalendarFile::keyFor(const QDate& date) {
  return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

std::optional<QString> OrvoCalendarFile::pathFor(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> home = OrvoFolders(orvoDesktopEnvironment(environment)).home();
  if (!home) return std::nullopt;
  return *home + QStringLiteral("/.local/share/orvo/calendar.json");
}

OrvoCalendarDays OrvoCalendarFile::decode(const QByteArray& bytes) {
  const OrvoJson root = orvoJsonParseObject(bytes, unreadableSentence());
  const auto version = root.find("version");
  // 1 and 1.0 are the same number to the format.
  if (version == root.end() || !version->is_number() || version->get<double>() != 1.0) {
    throw OrvoFormatError(unreadableSentence(), QStringLiteral("version"));
  }
  const auto days = root.find("days");
  if (days == root.end() || !days->is_object()) throw OrvoFormatError(unreadableSentence(), QStringLiteral("days"));
  OrvoCalendarDays result;
  for (const auto& [key, day] : days->items()) {
    if (!day.is_object()) throw OrvoFormatError(unreadableSentence(), QStringLiteral("days"));
    // The day is added before its slots are read, so a day with no slots keeps its place in the
    // order.
    OrvoCalendarSlots& slots = result.at(orvoJsonToQString(key));
    for (const auto& [name, slot] : day.items()) {
      const std::optional<int> index = slotIndex(name);
      if (!index || !slot.is_object()) throw OrvoFormatError(unreadableSentence(), QStringLiteral("slot"));
      OrvoCalendarAppointment appointment;
      appointment.title = requiredText(slot, "title");
      appointment.time = requiredText(slot, "time");
      appointment.contingency = requiredText(slot, "contingency");
      appointment.sourceRequestId = optionalText(slot, "sourceRequestId");
      appointment.fromName = optionalText(slot, "fromName");
      // Two names for the same slot, such as "3" and "+3", end as one entry: the later appointment
      // in the earlier one's place.
      slots.put(*index, std::move(appointment));
    }
  }
  return result;
}

QByteArray OrvoCalendarFile::encode(const OrvoCalendarDays& days) {
  OrvoJson dayObjects = OrvoJson::object();
  for (const QString& key : days.keys()) {
    OrvoJson day = OrvoJson::object();
    for (const auto& [index, appointment] : days.find(key)->entries()) {
      OrvoJson slot = {{"title", orvoJsonText(appointment.title)},
                       {"time", orvoJsonText(appointment.time)},
                       {"contingency", orvoJsonText(appointment.contingency)}};
      // An absent value is left out rather than written as null.
      if (appointment.sourceRequestId) slot["sourceRequestId"] = orvoJsonText(*appointment.sourceRequestId);
      if (appointment.fromName) slot["fromName"] = orvoJsonText(*appointment.fromName);
      day[std::to_string(index)] = std::move(slot);
    }
    dayObjects[key.toStdString()] = std::move(day);
  }
  const OrvoJson root = {{"version", 1}, {"days", std::move(dayObjects)}};
  return orvoJsonEncodeBytes(root);
}

// There are three outcomes without a calendar to show: no home folder gives a message and no file,
// a missing file counts as loaded and empty, and a file that cannot be used gives a message with
// loaded still false. Callers should check loaded before they persist, or they would replace a
// file that was never read.
OrvoCalendarFile::Load OrvoCalendarFile::load(const OrvoEnvironmentMap& environment) {
  Load result;
  result.file = pathFor(environment);
  if (!result.file) {
    result.message = unavailableSentence();
    return result;
  }
  const OrvoFileRead read = orvoReadFile(*result.file, kCalendarMaxBytes);
  if (read.status == OrvoFileRead::Status::Missing) {
    result.loaded = true;
    return result;
  }
  try {
    // A failed read, including a file over the size limit, takes the same way out as damaged
    // content.
    if (!read.ok()) throw OrvoFormatError(unreadableSentence());
    result.days = decode(read.bytes);
    result.loaded = true;
  } catch (const OrvoError&) {
    result.days.clear();
    result.message = unreadableSentence();
  }
  return result;
}

void OrvoCalendarFile::persist(const QString& file, const OrvoCalendarDays& days) {
  // Encoding comes first, so a failure there leaves the disk untouched. The folder must exist
  // before the temporary file can be written beside the real one.
  const QByteArray bytes = encode(days);
  orvoEnsurePrivateDirectory(QFileInfo(file).absolutePath());
  orvoAtomicWriteFile(file, bytes, OrvoFileMode::Private, QStringLiteral(".tmp"));
}
