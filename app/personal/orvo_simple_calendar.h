// The calendar program: one month as a scrolling list of days with six appointment slots each, a
// day's agenda of six cards, and an editor for one slot. Without a collaboration service it is a
// local calendar over calendar.json; with one, the online calendar joins at the marked hooks.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/personal/orvo_calendar_store.h"
#include "app/toolkit/orvo_route.h"

class OrvoButton;
class OrvoCalendarDayRequests;
class OrvoClock;
class OrvoScrollView;
class OrvoSocialCollaboration;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class QVBoxLayout;

struct OrvoSimpleCalendarOptions {
  OrvoClock* clock = nullptr;                      // today; null: the system clock
  std::optional<OrvoEnvironmentMap> environment;   // HOME; none: the process environment
};

class OrvoSimpleCalendar : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  using Options = OrvoSimpleCalendarOptions;

  OrvoSimpleCalendar(std::function<void()> onBack, OrvoSocialCollaboration* collaboration = nullptr,
                     Options options = {}, QWidget* parent = nullptr);
  ~OrvoSimpleCalendar() override;

  // Days in a month of the Gregorian calendar.
  static int daysIn(int year, int month);
  static QString monthName(int month);

  // The state the views show.
  QDate month() const { return month_; }
  std::optional<QDate> selectedDay() const { return selectedDay_; }
  std::optional<int> slot() const { return slot_; }
  const std::optional<QString>& message() const { return message_; }
  bool isLoaded() const { return loaded_; }
  const OrvoCalendarDays& days() const { return days_; }
  const std::optional<QString>& file() const { return file_; }
  const OrvoCalendarDays& localDays() const { return localDays_; }
  bool isOnline() const { return online_; }
  bool isBusy() const { return busy_; }
  bool isReady() const { return ready_; }
  bool needsRefresh() const { return needsRefresh_; }
  // Online day key to the revision last read (0 for a day never read).
  qint64 revision(const QString& onlineDayKey) const { return revisions_.value(onlineDayKey, 0); }
  // Some local appointment of the shown month is not shown as it is (the import is offered).
  bool hasLocalMonth() const;
  QString title() const;
  QDate today() const;
  // Passes of today's centring since it was last scheduled.
  int centerAttempts() const { return centerAttempts_; }

  // The slots of a date's local day (empty when it has none).
  OrvoCalendarSlots appointments(const QDate& date) const;
  void edit(const QDate& day, int slot);
  void save();
  void back();
  void changeMonth(int delta);

  bool pageWillPop() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool serviceCurrent() const;
  bool monthIsCurrent() const;
  void rebuild();
  void updateBar();
  QWidget* monthList();
  QWidget* agenda();
  QWidget* editor();
  QWidget* dayRow(int day, bool refined);
  OrvoButton* slotButton(const QDate& day, int slot, bool refined);
  QWidget* agendaCard(const QDate& day, int slot);
  void about();
  void scheduleTodayCenter();
  void queueCenter();
  void centerPass();
  void surroundingsChanged();

  // The private online calendar.
  using Json = nlohmann::ordered_json;
  void startOnlineCheck();
  QCoro::Task<void> initializeSharing();
  QCoro::Task<void> refreshCloud();
  // Loads the shown month from the online calendar; throws when it could not be loaded.
  QCoro::Task<void> loadConnectedMonth();
  // A month load whose failure becomes the given sentence.
  QCoro::Task<void> reloadMonth(QString failureSentence);
  QCoro::Task<void> saveOnline(OrvoCalendarDays copy, QDate day);
  // Copies the shown month's days (from the local original or from what is shown) into the
  // online calendar, day after day; throws at the first failure or occupied slot.
  QCoro::Task<void> publishVisibleMonth(bool importLocal);
  QCoro::Task<void> importLocalMonth();
  QCoro::Task<void> sharing();
  QCoro::Task<void> receivedAppointmentAccepted();
  void reloadAfterEditor();
  void accountChanged();
  // The page is still there and its account has not been lost since.
  bool stillUsable(const QPointer<OrvoSimpleCalendar>& self) const;
  Json request(const char* operation) const;

  std::function<void()> onBack_;
  QPointer<OrvoSocialCollaboration> collaboration_;
  bool hasCollaboration_ = false;
  OrvoClock* clock_;
  QDate month_;
  std::optional<QDate> selectedDay_;
  std::optional<int> slot_;
  OrvoCalendarDays days_, localDays_;
  std::optional<QString> file_;
  QString titleText_, timeText_, contingencyText_;
  std::optional<QString> message_;
  bool loaded_ = false;
  bool online_ = false;
  bool busy_ = false;
  bool ready_ = true;
  bool needsRefresh_ = false;
  bool accountLost_ = false;
  quint64 generation_ = 0;
  QHash<QString, qint64> revisions_;
  bool centerQueued_ = false;
  int centerAttempts_ = 0;
  QSize lastSize_;
  // The refined and wide presentation the views were last built for; the page is built before
  // it is placed under its scopes.
  std::pair<bool, bool> builtLook_{false, false};
  QMetaObject::Connection listening_, gone_;

  OrvoText* barTitle_ = nullptr;
  OrvoButton* backButton_ = nullptr;
  OrvoButton* refreshButton_ = nullptr;
  OrvoButton* sharingButton_ = nullptr;
  OrvoButton* aboutButton_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  OrvoTamberloResponsiveChrome* body_ = nullptr;
  QWidget* content_ = nullptr;
  QList<QPointer<QWidget>> dayRows_;  // rows of days 1 to 31 while the month list shows
  // Kept across rebuilds: the same service and day must not load again.
  QPointer<OrvoCalendarDayRequests> dayRequests_;
};
