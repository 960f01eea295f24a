// How long the user has meditated on each local calendar day, kept on the device only, and the
// four totals the meditation page shows. One log serves the application (shared()).
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

inline const QString kOrvoMeditationTimeKey = QStringLiteral("orvo_meditation_time_v1");

class OrvoMeditationLog : public QObject {
  Q_OBJECT
 public:
  // The stored text or none; throws when the store cannot be read.
  using Reader = std::function<std::optional<QString>()>;
  // Stores the text or throws.
  using Writer = std::function<QCoro::Task<void>(QString text)>;

  static const QString kOpenFailure;  // "Meditation history could not be opened."
  static const QString kSaveFailure;  // "Meditation time could not be saved."

  // Over the application's preference store.
  OrvoMeditationLog();
  OrvoMeditationLog(Reader reader, Writer writer);
  ~OrvoMeditationLog() override;

  static OrvoMeditationLog& shared();

  // The one load: started by the first call, shared by every later one; never fails.
  QCoro::Task<void> load();
  // Adds the span that began at `start` (taken in local time) and lasted `durationMicros`, split
  // at local midnights. Runs after every earlier record; completes when its save has ended.
  QCoro::Task<void> record(QDateTime start, qint64 durationMicros);
  // "Today", "This week", "This month", "All time", in milliseconds, for the local time of `now`.
  QList<std::pair<QString, qint64>> totals(const QDateTime& now) const;
  // The sentence of the last failure, empty when the last save succeeded.
  const QString& error() const { return error_; }

  // The stored days in insertion order (the tests' view).
  const QList<std::pair<QString, qint64>>& days() const { return days_; }

  // "2026-03-07": the year in plain digits, month and day in two.
  static QString dayKey(const QDate& date);
  // The date of a key that writes itself back exactly, or none.
  static std::optional<QDate> dateOfKey(const QString& key);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> runLoad();
  QCoro::Task<void> runRecord(OrvoCompletion<void> previous, QDateTime start, qint64 durationMicros);
  void add(const QString& key, qint64 millis);
  QString encode() const;

  Reader reader_;
  Writer writer_;
  std::optional<OrvoCompletion<void>> loading_;
  OrvoCompletion<void> writes_ = OrvoCompletion<void>::completed();
  QList<std::pair<QString, qint64>> days_;
  QHash<QString, qsizetype> index_;
  QString error_;
};
