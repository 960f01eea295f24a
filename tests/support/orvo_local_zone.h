// Runs a test in a given local time zone (TZ), restoring the process's zone afterwards; for rules
// that follow local midnights and clock changes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace orvo::test {

class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = QByteArray(old);
    qputenv("TZ", zone);
    tzset();
  }
  ~LocalZone() {
    if (saved_) {
      qputenv("TZ", *saved_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<QByteArray> saved_;
};

// Microseconds since the epoch of a local date-time.
inline qint64 localMicros(int year, int month, int day, int hour, int minute, int second = 0, int millisecond = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

}  // namespace orvo::test
